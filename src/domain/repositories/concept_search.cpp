/*
 * Turns the store's full nodes into the slimmer search rows and counts what the limit cuts off,
 * one store call per board.
 */
#include "domain/repositories/concept_search.h"

#include <utility>

namespace kelvra {

std::vector<NodeSearchRow> NodeStoreScan::fetchSearchRows(const Uuid& rootId, std::int64_t limit) {
    std::vector<NodeInfo> nodes = nodes_->fetchNodes(rootId, 0, limit);
    std::vector<NodeSearchRow> rows;
    rows.reserve(nodes.size());
    // The node list is local, so its texts are moved out rather than copied.
    for (auto& n : nodes)
        rows.push_back({n.id, n.parentId, std::move(n.title), std::move(n.content), n.state});
    return rows;
}

std::int64_t NodeStoreScan::countNodesBeyond(const std::vector<Uuid>& rootIds, std::int64_t limit) {
    std::int64_t beyond = 0;
    for (const Uuid& root : rootIds) {
        const std::int64_t count = nodes_->countNodes(root);
        // A smaller board must not offset a larger one: with limit 2000, counts 2500 and 300 give
        // 500.
        if (count > limit) beyond += count - limit;
    }
    return beyond;
}

}  // namespace kelvra
