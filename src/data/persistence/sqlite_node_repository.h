#pragma once

#include <memory>
#include <mutex>

#include "data/persistence/persistence_controller.h"
#include "domain/repositories/node_repository.h"

namespace kelvra {

// Nodes in the store's "Node" table. The subtree operations walk `parentId` links level by
// level through the parent index, with a visited set so that a cycle of parent links ends the
// walk. The concept search reads through the text index the store keeps beside the table.
class SqliteNodeRepository final : public NodeRepository {
public:
    explicit SqliteNodeRepository(std::shared_ptr<PersistenceController> controller);

    void create(const NodeInfo& node) override;
    void bulkCreateNodes(const std::vector<NodeInfo>& nodes) override;
    std::optional<NodeInfo> fetch(const Uuid& nodeId) override;
    std::vector<NodeInfo> fetchChildren(const Uuid& parentId) override;
    std::int64_t countNodes(const Uuid& rootId) override;
    std::vector<NodeInfo> fetchNodes(const Uuid& rootId, std::int64_t offset, std::int64_t limit) override;
    std::vector<NodeSearchRow> fetchSearchRows(const Uuid& rootId, std::int64_t limit) override;
    std::vector<std::vector<NodeSearchRow>> fetchSearchRowsOfBoards(const std::vector<Uuid>& rootIds,
                                                                    std::int64_t limit) override;
    // Follows the parent links in one recursive query.
    std::vector<NodeInfo> fetchAncestors(const Uuid& nodeId, int maxSteps,
                                         std::stop_token stop = {}) override;
    // Through the store's text index when the needle has at least 3 characters (code points);
    // shorter needles, and needles found in most rows, read every row.
    std::vector<std::vector<NodeSearchRow>> fetchSearchCandidatesOfBoards(const std::vector<Uuid>& rootIds,
                                                                          std::int64_t limit,
                                                                          const std::string& loweredNeedle) override;
    std::vector<NodeInfo> fetchAllNodes() override;
    void update(const NodeInfo& node) override;
    // The read and the write in one unit of work.
    bool modify(const Uuid& nodeId, const std::function<void(NodeInfo&)>& change) override;
    std::int64_t deleteNode(const Uuid& nodeId) override;

    // The most rows fetchAllNodes() returns.
    static constexpr std::int64_t kFetchAllLimit = 100000;
    // The most rows fetchChildren() returns.
    static constexpr std::int64_t kChildrenLimit = 20;

    // The shortest needle the text index answers (it is cut into trigrams).
    static constexpr std::size_t kIndexedNeedleLength = 3;

    struct SearchLayout;

private:
    std::shared_ptr<PersistenceController> controller_;
    // The boards' pages of the last indexed search, kept while the node table's shape is the same.
    std::mutex layoutMutex_;
    std::shared_ptr<const SearchLayout> layout_;
};

}  // namespace kelvra
