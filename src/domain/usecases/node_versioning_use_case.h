#pragma once

#include <memory>
#include <optional>

#include "domain/entities/enums.h"
#include "domain/entities/node_info.h"
#include "domain/entities/node_version_info.h"
#include "domain/repositories/node_repository.h"
#include "domain/repositories/node_version_repository.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// The saved versions of a node's title and content: numbered per node from 1, at most 20 kept
// per node except the first and pinned ones. Holds no mutable state; every step is its own
// store call and nothing is undone when a later step fails. Callers save the versions of one
// node one at a time (two overlapping saves could pick the same number).
class NodeVersioningUseCase {
public:
    // The most versions a node keeps when enough of them are unprotected.
    static constexpr std::size_t kMaxVersions = 20;

    NodeVersioningUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                          std::shared_ptr<NodeVersionRepository> versionRepository,
                          TimeSource& time = SystemTimeSource::shared());

    // Saves the node's current title and content as the next version (highest number + 1, or
    // 1), unpinned and dated now, then applies the cap, which never removes this new version.
    // Returns the saved version.
    NodeVersionInfo recordVersion(const NodeInfo& node, ChangeReason reason) const;

    // Sets the pin flag of one version; RepositoryError::notFound("NodeVersion") when none.
    void setPinned(const Uuid& versionId, bool pinned) const;

    // Puts the version's title (when it has one) and content (also when absent) back on the
    // node, stores it, then saves the restored state as a new version with reason `restore`.
    // NodeLifecycleError::nodeNotFound, RepositoryError::notFound("NodeVersion").
    NodeInfo restore(const Uuid& nodeId, const Uuid& versionId) const;

    // Deletes the oldest unprotected versions (not number 1, not pinned, not `keep`) until the
    // node has at most 20, lowest number first.
    void prune(const Uuid& nodeId, const std::optional<Uuid>& keep = std::nullopt) const;

    const std::shared_ptr<NodeVersionRepository>& versionRepository() const { return versionRepository_; }

private:
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<NodeVersionRepository> versionRepository_;
    TimeSource* time_;
};

}  // namespace kelvra
