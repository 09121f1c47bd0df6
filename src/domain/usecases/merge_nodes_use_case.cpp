/*
 * Folds one node into another: the target takes over the source's text and its descendants, and
 * the source is then deleted with its chat, note, versions and quiz. Checks come first, so a
 * refused merge writes nothing. The writes then follow a fixed order: a version of the target, the
 * moved descendants, the combined target, and last the removal of the source.
 */
#include "domain/usecases/merge_nodes_use_case.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "domain/entities/errors.h"
#include "domain/usecases/delete_node_use_case.h"
#include "shared/text.h"

namespace kelvra {

MergeNodesUseCase::MergeNodesUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                                     std::shared_ptr<ChatRepository> chatRepository,
                                     std::shared_ptr<NoteRepository> noteRepository,
                                     std::shared_ptr<NodeVersionRepository> versionRepository,
                                     std::shared_ptr<QuizRepository> quizRepository,
                                     std::shared_ptr<const NodeVersioningUseCase> versioning,
                                     TimeSource& time)
    : nodeRepository_(std::move(nodeRepository)),
      chatRepository_(std::move(chatRepository)),
      noteRepository_(std::move(noteRepository)),
      versionRepository_(std::move(versionRepository)),
      quizRepository_(std::move(quizRepository)),
      versioning_(std::move(versioning)),
      time_(&time) {}

NodeInfo MergeNodesUseCase::execute(const Uuid& sourceId, const Uuid& targetId, std::stop_token stop) const {
    if (sourceId == targetId) throw NodeLifecycleError::cannotMergeNodeWithItself(sourceId);
    const std::optional<NodeInfo> source = nodeRepository_->fetch(sourceId);
    if (!source) throw NodeLifecycleError::nodeNotFound(sourceId);
    std::optional<NodeInfo> target = nodeRepository_->fetch(targetId);
    if (!target) throw NodeLifecycleError::nodeNotFound(targetId);

    // Removing a board's root would leave the board without its root; moving the source's
    // subtree under a node of that same subtree would cut it off from every board in a loop of
    // parent links. Both are refused before anything is written.
    if (!source->parentId) throw NodeLifecycleError::cannotDeleteRoot(sourceId);
    std::vector<NodeInfo> subtree = fetchWholeSubtree(*nodeRepository_, sourceId, stop);
    const bool targetInside =
        std::any_of(subtree.begin(), subtree.end(), [&](const NodeInfo& n) { return n.id == targetId; });
    if (targetInside) throw NodeLifecycleError::cannotMergeNodeWithItself(sourceId);
    // The last look at the stop token in this method; from here the writes are not cut short by a
    // cancellation check.
    throwIfCancelled(stop);

    // Must come before the target's content changes, so that the version holds the text from
    // before the merge.
    versioning_->recordVersion(*target, ChangeReason::mergeFrom);

    // Keeps depths in step with the new place. With the target at depth 1 and the source at 3 the
    // shift is -2: a child goes from 4 to 2, a grandchild from 5 to 3.
    const std::int64_t shift = target->depth - source->depth;
    for (auto& n : subtree) {
        if (n.id == sourceId) continue;
        n.depth += shift;
        // Only direct children get a new parent link; deeper nodes keep theirs and move along with
        // them.
        if (n.parentId == sourceId) n.parentId = targetId;
        nodeRepository_->update(n);
    }

    target->content = combine(target->content, source->content);
    target->updatedAt = time_->now();
    nodeRepository_->update(*target);

    chatRepository_->deleteMessages(sourceId);
    noteRepository_->deleteNote(sourceId);
    versionRepository_->deleteVersions(sourceId);
    // The quiz goes too: no rows stay behind for a concept that no longer exists.
    quizRepository_->deleteQuizzes({sourceId});
    // Comes after the descendants have moved, so none of them is left linked to a deleted parent.
    nodeRepository_->deleteNode(sourceId);
    return *target;
}

// Joins two texts trimmed, with a blank line between: "A " and " B" give "A\n\nB". When just one
// side has text it is returned untrimmed, and when neither has, the target's value stays, whether
// blank or absent.
std::optional<std::string> MergeNodesUseCase::combine(const std::optional<std::string>& target,
                                                      const std::optional<std::string>& source) {
    const std::string t = target ? text::trimmed(*target) : std::string();
    const std::string s = source ? text::trimmed(*source) : std::string();
    if (!t.empty() && !s.empty()) return t + "\n\n" + s;
    if (!t.empty()) return target;
    if (!s.empty()) return source;
    return target;
}

}  // namespace kelvra
