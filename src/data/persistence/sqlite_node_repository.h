#pragma once

#include <cstdint>
#include <memory>

#include "data/persistence/node_write_observer.h"
#include "data/persistence/persistence_controller.h"
#include "domain/repositories/node_repository.h"

namespace kelvra {

// Nodes in the store's "Node" table. The subtree operations walk `parentId` links level by
// level through the parent index, with a visited set so that a cycle of parent links ends the
// walk. The store keeps its text index beside the table, and tells the observer it was made with
// (the concept search) of each write of the table.
class SqliteNodeRepository final : public NodeRepository {
public:
    explicit SqliteNodeRepository(std::shared_ptr<PersistenceController> controller,
                                  std::shared_ptr<NodeWriteObserver> observer = nullptr);

    void create(const NodeInfo& node) override;
    void bulkCreateNodes(const std::vector<NodeInfo>& nodes) override;
    std::optional<NodeInfo> fetch(const Uuid& nodeId) override;
    // In one unit of work.
    std::vector<std::optional<NodeInfo>> fetchEach(const std::vector<Uuid>& nodeIds) override;
    std::vector<NodeInfo> fetchChildren(const Uuid& parentId) override;
    std::int64_t countNodes(const Uuid& rootId) override;
    std::vector<NodeInfo> fetchNodes(const Uuid& rootId, std::int64_t offset, std::int64_t limit) override;
    // Follows the parent links in one recursive query.
    std::vector<NodeInfo> fetchAncestors(const Uuid& nodeId, int maxSteps,
                                         std::stop_token stop = {}) override;
    std::vector<NodeInfo> fetchAllNodes() override;
    // A node keeps its flag when its media data is a JSON object.
    bool anyKeepsCourseFlag(const std::vector<Uuid>& nodeIds) override;
    // Every address once, from the store's index of the nodes' video addresses alone (never the
    // rows), kVideoAddressPage addresses in their order per unit of work: however many nodes the
    // store holds, and other store work runs between the pages.
    std::vector<std::string> fetchVideoAddresses() override;
    // Both addresses of every row whose media text is JSON, in one statement (one pass over the
    // rows, one unit of work); a media text that is no JSON, or an address that is no text, holds
    // none.
    std::vector<std::string> fetchMediaAddresses() override;
    // The same statement; the rows of `nodeIds` are passed over.
    std::vector<std::string> fetchMediaAddressesExcept(const std::vector<Uuid>& nodeIds) override;
    // Through the store's index of the nodes whose video is being made.
    std::vector<NodeInfo> fetchNodesMakingVideos() override;
    void update(const NodeInfo& node) override;
    // The read and the write in one unit of work.
    bool modify(const Uuid& nodeId, const std::function<void(NodeInfo&)>& change) override;
    std::int64_t deleteNode(const Uuid& nodeId) override;
    // The rows go in one statement with the text index's trigger held; the index then drops them
    // in one statement too, or, when more rows go than stay, is made again from the rows that stay.
    std::int64_t deleteSubtrees(const std::vector<Uuid>& rootIds, std::stop_token stop = {}) override;

    // How many addresses fetchVideoAddresses() reads per unit of work.
    static constexpr std::int64_t kVideoAddressPage = 4096;
    // The most rows fetchChildren() returns.
    static constexpr std::int64_t kChildrenLimit = 20;

private:
    // Inside a unit of work, before a write of the node table: the write as the observer is to
    // hear of it, its change count read when there is an observer.
    NodeTableWrite startWrite(StoreContext& ctx) const;
    // Inside a unit of work: whether the observer follows the rows a write touches.
    bool followsWrites() const;
    // Inside a unit of work: tells the observer of a write.
    void written(StoreContext& ctx, const NodeTableWrite& write) const;

    std::shared_ptr<PersistenceController> controller_;
    std::shared_ptr<NodeWriteObserver> observer_;
};

}  // namespace kelvra
