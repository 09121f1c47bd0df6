/*
 * Adds a sibling next to an existing concept. The source is fetched and checked, and only then is
 * a new record built and stored, so a refused call writes nothing.
 */
#include "domain/usecases/duplicate_node_use_case.h"

#include <utility>

#include "domain/entities/errors.h"

namespace kelvra {

DuplicateNodeUseCase::DuplicateNodeUseCase(std::shared_ptr<NodeRepository> nodeRepository, TimeSource& time)
    : nodeRepository_(std::move(nodeRepository)), time_(&time) {}

NodeInfo DuplicateNodeUseCase::execute(const Uuid& nodeId) const {
    const std::optional<NodeInfo> node = nodeRepository_->fetch(nodeId);
    if (!node) throw NodeLifecycleError::nodeNotFound(nodeId);
    if (!node->parentId) throw NodeLifecycleError::cannotDuplicateRoot(nodeId);
    // The count includes the concept being copied: with 19 children under the parent the copy
    // becomes the 20th, with 20 it is refused.
    if (static_cast<std::int64_t>(nodeRepository_->fetchChildren(*node->parentId).size()) >= kMaxChildren) {
        throw NodeLifecycleError::expansionDenied(DenialReason::nodeHasMaxChildren(kMaxChildren));
    }
    NodeInfo copy = NodeInfo::makeNew(node->title + " (Copy)", node->parentId, node->depth, time_->now());
    nodeRepository_->create(copy);
    return copy;
}

}  // namespace kelvra
