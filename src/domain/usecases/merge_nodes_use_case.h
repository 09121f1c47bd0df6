#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "domain/entities/node_info.h"
#include "domain/repositories/chat_repository.h"
#include "domain/repositories/node_repository.h"
#include "domain/repositories/node_version_repository.h"
#include "domain/repositories/note_repository.h"
#include "domain/repositories/quiz_repository.h"
#include "domain/usecases/node_versioning_use_case.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// Folds one concept (the source) into another (the target): the target keeps its identity and
// title, gets the source's explanation after its own, and adopts the source's children with
// their subtrees; the source goes with its chat turns, note, versions and quiz. The target's state
// before the merge is saved as a version first. Holds no mutable state.
class MergeNodesUseCase {
public:
    MergeNodesUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                      std::shared_ptr<ChatRepository> chatRepository,
                      std::shared_ptr<NoteRepository> noteRepository,
                      std::shared_ptr<NodeVersionRepository> versionRepository,
                      std::shared_ptr<QuizRepository> quizRepository,
                      std::shared_ptr<const NodeVersioningUseCase> versioning,
                      TimeSource& time = SystemTimeSource::shared());

    // Returns the target as stored after the merge. Refused before anything is written, with
    // NodeLifecycleError: cannotMergeNodeWithItself for the same node, nodeNotFound for a missing
    // source or target, cannotDeleteRoot when the source is a board's root (merging would
    // delete it), and cannotMergeNodeWithItself when the target lies inside the source's own
    // subtree. Later failures pass on; nothing is rolled back.
    NodeInfo execute(const Uuid& sourceId, const Uuid& targetId, std::stop_token stop = {}) const;

    // The target's explanation, a blank line and the source's, both trimmed, when both have
    // text; otherwise the one with text unchanged; otherwise the target's unchanged.
    static std::optional<std::string> combine(const std::optional<std::string>& target,
                                              const std::optional<std::string>& source);

private:
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<ChatRepository> chatRepository_;
    std::shared_ptr<NoteRepository> noteRepository_;
    std::shared_ptr<NodeVersionRepository> versionRepository_;
    std::shared_ptr<QuizRepository> quizRepository_;
    std::shared_ptr<const NodeVersioningUseCase> versioning_;
    TimeSource* time_;
};

}  // namespace kelvra
