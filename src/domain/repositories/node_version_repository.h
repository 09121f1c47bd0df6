#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "domain/entities/node_version_info.h"
#include "shared/uuid.h"

namespace kelvra {

// The store of saved node versions. It assigns no numbers and prunes nothing: callers do.
// Every operation is one unit of store work, may block, and throws RepositoryError.
class NodeVersionRepository {
public:
    virtual ~NodeVersionRepository() = default;

    // duplicateId ("NodeVersion") when the id is stored.
    virtual void create(const NodeVersionInfo& version) = 0;
    virtual std::optional<NodeVersionInfo> fetchVersion(const Uuid& versionId) = 0;
    // Every version of the node, highest number first.
    virtual std::vector<NodeVersionInfo> fetchVersions(const Uuid& nodeId) = 0;
    // The number of versions deleted.
    virtual std::int64_t deleteVersions(const Uuid& nodeId) = 0;
    virtual std::int64_t deleteVersions(const std::vector<Uuid>& nodeIds) = 0;
    // notFound ("NodeVersion") when the id is not stored.
    virtual void update(const NodeVersionInfo& version) = 0;
    // notFound ("NodeVersion") when the id is not stored; a pinned version is deleted too.
    virtual void deleteVersion(const Uuid& versionId) = 0;
};

}  // namespace kelvra
