#pragma once

#include <memory>

#include "domain/repositories/chat_repository.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/media_cleanup_service.h"
#include "domain/repositories/node_repository.h"
#include "domain/repositories/node_version_repository.h"
#include "domain/repositories/note_repository.h"
#include "domain/repositories/quiz_repository.h"
#include "shared/uuid.h"

namespace kelvra {

// Deletes a whole board: the media files of its nodes, their chat turns, notes, versions and
// quizzes, the nodes, and last the board record (so a deletion that failed halfway can be run
// again). Takes no snapshot. Holds no mutable state.
class DeleteBoardUseCase {
public:
    DeleteBoardUseCase(std::shared_ptr<GraphRepository> graphRepository,
                       std::shared_ptr<NodeRepository> nodeRepository,
                       std::shared_ptr<ChatRepository> chatRepository,
                       std::shared_ptr<NoteRepository> noteRepository,
                       std::shared_ptr<NodeVersionRepository> versionRepository,
                       std::shared_ptr<QuizRepository> quizRepository,
                       std::shared_ptr<MediaCleanupService> mediaCleanup);

    // False when no such board exists (nothing touched); otherwise whether the board record was
    // still there when it was deleted. Storage errors pass on; nothing is rolled back.
    bool execute(const Uuid& graphId) const;

private:
    std::shared_ptr<GraphRepository> graphRepository_;
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<ChatRepository> chatRepository_;
    std::shared_ptr<NoteRepository> noteRepository_;
    std::shared_ptr<NodeVersionRepository> versionRepository_;
    std::shared_ptr<QuizRepository> quizRepository_;
    std::shared_ptr<MediaCleanupService> mediaCleanup_;
};

}  // namespace kelvra
