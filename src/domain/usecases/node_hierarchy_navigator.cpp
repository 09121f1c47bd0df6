/*
 * Hands the upward walk to the repository, capped at kMaxSteps parent links.
 */
#include "domain/usecases/node_hierarchy_navigator.h"

namespace kelvra {

std::vector<NodeInfo> NodeHierarchyNavigator::ancestors(const Uuid& nodeId, std::stop_token stop) const {
    return repository_->fetchAncestors(nodeId, kMaxSteps, std::move(stop));
}

}  // namespace kelvra
