#include "domain/usecases/detach_node_use_case.h"

#include <exception>
#include <utility>
#include <vector>

#include "domain/entities/errors.h"
#include "domain/usecases/delete_node_use_case.h"

namespace kelvra {

DetachNodeUseCase::DetachNodeUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                                     std::shared_ptr<GraphRepository> graphRepository, TimeSource& time)
    : nodeRepository_(std::move(nodeRepository)),
      graphRepository_(std::move(graphRepository)),
      time_(&time) {}

KnowledgeGraphInfo DetachNodeUseCase::execute(const Uuid& nodeId, std::stop_token stop) const {
    const std::optional<NodeInfo> node = nodeRepository_->fetch(nodeId);
    if (!node) throw NodeLifecycleError::nodeNotFound(nodeId);
    if (!node->parentId) throw NodeLifecycleError::cannotDetachRoot(nodeId);
    const std::int64_t shift = -node->depth;

    // The whole subtree, also past its first 2,000 nodes, so that every moved node is renumbered.
    std::vector<NodeInfo> subtree = fetchWholeSubtree(*nodeRepository_, nodeId, stop);
    throwIfCancelled(stop);

    const TimePoint now = time_->now();
    const KnowledgeGraphInfo graph = KnowledgeGraphInfo::makeNew(nodeId, node->title, now);
    graphRepository_->createGraph(graph);

    // The detached node first: this one write moves the whole subtree to the new board.
    NodeInfo cut = subtree.empty() ? *node : subtree.front();
    if (cut.id != nodeId) cut = *node;
    cut.parentId.reset();
    cut.depth += shift;
    try {
        nodeRepository_->update(cut);
    } catch (...) {
        try {
            graphRepository_->deleteGraph(graph.id);
        } catch (const std::exception&) {
            // The record stays; it points at a node that still belongs to its old board.
        }
        throw;
    }

    for (auto& n : subtree) {
        if (n.id == nodeId) continue;
        n.depth += shift;
        nodeRepository_->update(n);
    }
    return graph;
}

}  // namespace kelvra
