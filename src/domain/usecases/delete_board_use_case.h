#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/repositories/chat_repository.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/media_cleanup_service.h"
#include "domain/repositories/node_repository.h"
#include "domain/repositories/node_version_repository.h"
#include "domain/repositories/note_repository.h"
#include "domain/repositories/quiz_repository.h"
#include "domain/repositories/unit_of_work.h"
#include "shared/uuid.h"

namespace kelvra {

class DiagnosticLog;

// Deletes a whole board: the chat turns, notes, versions and quizzes of its nodes, the nodes, the
// board record, and then the media files of its nodes that no stored concept points at (when the
// stored addresses cannot be read, none: that is logged). Takes no snapshot. Holds no mutable
// state.
class DeleteBoardUseCase {
public:
    DeleteBoardUseCase(
        std::shared_ptr<GraphRepository> graphRepository, std::shared_ptr<NodeRepository> nodeRepository,
        std::shared_ptr<ChatRepository> chatRepository, std::shared_ptr<NoteRepository> noteRepository,
        std::shared_ptr<NodeVersionRepository> versionRepository,
        std::shared_ptr<QuizRepository> quizRepository, std::shared_ptr<MediaCleanupService> mediaCleanup,
        std::shared_ptr<UnitOfWork> unitOfWork = nullptr, std::shared_ptr<DiagnosticLog> logger = nullptr);

    // False when no such board exists (nothing touched); otherwise whether the board record was
    // still there when it was deleted. A failing removal is logged. With a unit of work the
    // removals are one unit: a failure at any of them leaves the whole board stored, its media
    // files included, and the deletion is refused with DeletionRefusedError::boardRemovalFailed
    // naming the removal. Without one its storage error passes on and what went before it stays
    // removed (the board record goes last, so the deletion can be run again).
    bool execute(const Uuid& graphId) const;

    // Deletes many boards (an import's, a restore's) as one unit of store work: every one of them
    // or, on a failure or a stop, none, the store as it was before. The nodes of all of them
    // leave the store in one step (NodeRepository::deleteSubtrees, which a stop ends at once;
    // elsewhere it is seen between boards), and their media files go once the store has kept
    // the deletion. `progress` (when given) hears after each board how many are done. Boards not
    // stored are passed over. Returns how many boards were deleted. Without a unit of work each
    // board is deleted on its own (execute), and one that fails stays while the others still go.
    std::size_t executeAll(const std::vector<Uuid>& graphIds, std::stop_token stop = {},
                           const std::function<void(std::size_t done)>& progress = {}) const;

private:
    // The media files of `nodes`, removed with the boards `subject` names, but for those a stored
    // concept points at.
    void deleteMedia(const std::vector<NodeInfo>& nodes, const std::string& subject) const;

    std::shared_ptr<GraphRepository> graphRepository_;
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<ChatRepository> chatRepository_;
    std::shared_ptr<NoteRepository> noteRepository_;
    std::shared_ptr<NodeVersionRepository> versionRepository_;
    std::shared_ptr<QuizRepository> quizRepository_;
    std::shared_ptr<MediaCleanupService> mediaCleanup_;
    std::shared_ptr<UnitOfWork> unitOfWork_;
    std::shared_ptr<DiagnosticLog> logger_;  // none: a failed deletion goes unrecorded
};

}  // namespace kelvra
