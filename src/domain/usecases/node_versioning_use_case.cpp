/*
 * Keeps a numbered history of a node's title and content in the version store. recordVersion reads
 * the existing versions, writes the next one and then calls prune; restore writes an old version
 * back to the node and ends in recordVersion, so the cap applies after a restore too.
 */
#include "domain/usecases/node_versioning_use_case.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "domain/entities/errors.h"

namespace kelvra {

NodeVersioningUseCase::NodeVersioningUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                                             std::shared_ptr<NodeVersionRepository> versionRepository,
                                             TimeSource& time)
    : nodeRepository_(std::move(nodeRepository)),
      versionRepository_(std::move(versionRepository)),
      time_(&time) {}

NodeVersionInfo NodeVersioningUseCase::recordVersion(const NodeInfo& node, ChangeReason reason) const {
    const std::vector<NodeVersionInfo> existing = versionRepository_->fetchVersions(node.id);
    std::int64_t highest = 0;
    // Takes the highest number and not the count, since pruning leaves gaps: with 1, 5 and 6
    // stored the next is 7, where a count would give 4.
    for (const auto& v : existing) highest = std::max(highest, v.versionNumber);

    NodeVersionInfo version;
    version.id = Uuid::random();
    version.nodeId = node.id;
    version.versionNumber = highest + 1;
    version.title = node.title;
    version.content = node.content;
    version.changeReason = reason;
    version.isPinned = false;
    version.createdAt = time_->now();
    versionRepository_->create(version);
    // The version just saved is what the caller asked to keep: the cap takes older ones only.
    prune(node.id, version.id);
    return version;
}

void NodeVersioningUseCase::setPinned(const Uuid& versionId, bool pinned) const {
    std::optional<NodeVersionInfo> version = versionRepository_->fetchVersion(versionId);
    if (!version) throw RepositoryError::notFound("NodeVersion", versionId);
    version->isPinned = pinned;
    versionRepository_->update(*version);
}

NodeInfo NodeVersioningUseCase::restore(const Uuid& nodeId, const Uuid& versionId) const {
    std::optional<NodeInfo> node = nodeRepository_->fetch(nodeId);
    if (!node) throw NodeLifecycleError::nodeNotFound(nodeId);
    std::optional<NodeVersionInfo> version = versionRepository_->fetchVersion(versionId);
    if (!version) throw RepositoryError::notFound("NodeVersion", versionId);

    if (version->title) node->title = *version->title;
    node->content = version->content;
    node->updatedAt = time_->now();
    // The node is stored first, so if recording the version fails, the node is already restored
    // but has no version that marks it.
    nodeRepository_->update(*node);
    recordVersion(*node, ChangeReason::restore);
    return *node;
}

void NodeVersioningUseCase::prune(const Uuid& nodeId, const std::optional<Uuid>& keep) const {
    const std::vector<NodeVersionInfo> versions = versionRepository_->fetchVersions(nodeId);
    if (versions.size() <= kMaxVersions) return;
    // Protected versions count towards the excess but cannot be removed to reduce it: with 23
    // versions the excess is 3, and if just 2 are unprotected, both go and 21 stay.
    std::size_t excess = versions.size() - kMaxVersions;

    std::vector<const NodeVersionInfo*> candidates;
    for (const auto& v : versions) {
        if (v.versionNumber == 1 || v.isPinned) continue;
        if (keep && v.id == *keep) continue;
        // These point into `versions`, which must stay unchanged until the deletions are done.
        candidates.push_back(&v);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const NodeVersionInfo* a, const NodeVersionInfo* b) {
                         return a->versionNumber < b->versionNumber;
                     });
    for (std::size_t i = 0; i < candidates.size() && i < excess; ++i) {
        versionRepository_->deleteVersion(candidates[i]->id);
    }
}

}  // namespace kelvra
