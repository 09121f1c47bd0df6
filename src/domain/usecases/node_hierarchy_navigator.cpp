#include "domain/usecases/node_hierarchy_navigator.h"

#include <algorithm>

#include "shared/task.h"

namespace kelvra {

std::vector<NodeInfo> NodeHierarchyNavigator::ancestors(const Uuid& nodeId, std::stop_token stop) const {
    throwIfCancelled(stop);
    std::optional<Uuid> next;
    if (auto node = repository_->fetch(nodeId)) next = node->parentId;

    // Gathered nearest first and turned around at the end, so each step costs O(1).
    std::vector<NodeInfo> nearestFirst;
    int steps = 0;
    while (next) {
        throwIfCancelled(stop);
        auto ancestor = repository_->fetch(*next);
        if (!ancestor) break;  // a dangling parent link ends the walk quietly
        next = ancestor->parentId;
        nearestFirst.push_back(std::move(*ancestor));
        if (++steps >= kMaxSteps) break;
    }
    std::reverse(nearestFirst.begin(), nearestFirst.end());
    return nearestFirst;
}

}  // namespace kelvra
