/*
 * Declares the node version repository that runs on a shared PersistenceController.
 */
#pragma once

#include <memory>

#include "data/persistence/persistence_controller.h"
#include "domain/repositories/node_version_repository.h"

namespace kelvra {

// Saved versions in the store's "NodeVersion" table.
class SqliteNodeVersionRepository final : public NodeVersionRepository {
public:
    explicit SqliteNodeVersionRepository(std::shared_ptr<PersistenceController> controller);

    void create(const NodeVersionInfo& version) override;
    std::optional<NodeVersionInfo> fetchVersion(const Uuid& versionId) override;
    std::vector<NodeVersionInfo> fetchVersions(const Uuid& nodeId) override;
    // Returns how many rows were removed, 0 when the node has no versions.
    std::int64_t deleteVersions(const Uuid& nodeId) override;
    std::int64_t deleteVersions(const std::vector<Uuid>& nodeIds) override;
    // Replaces every column of the row with this id; throws notFound when there is none.
    void update(const NodeVersionInfo& version) override;
    void deleteVersion(const Uuid& versionId) override;

private:
    // Shared ownership keeps the controller alive as long as this repository.
    std::shared_ptr<PersistenceController> controller_;
};

}  // namespace kelvra
