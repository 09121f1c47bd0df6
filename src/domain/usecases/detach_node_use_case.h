#pragma once

#include <memory>
#include <stop_token>

#include "domain/entities/knowledge_graph_info.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// Cuts a concept with its whole subtree out of its board and makes it the root of a new board
// (no board configuration, not a purchased course). The moved nodes keep every field but their
// depth (and the detached node its parent). The old board's record is not touched.
class DetachNodeUseCase {
public:
    DetachNodeUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                      std::shared_ptr<GraphRepository> graphRepository,
                      TimeSource& time = SystemTimeSource::shared());

    // Returns the new board as stored. NodeLifecycleError::nodeNotFound or cannotDetachRoot
    // before anything changes. The new board record is written before the node leaves its old
    // board, so a failure never leaves the subtree outside every board: when the detached node
    // itself cannot be cut loose, the new record is taken away again and the error passes on.
    // A failure while renumbering the descendants passes on with the subtree already in the new
    // board. The stop token is honoured before anything is written.
    KnowledgeGraphInfo execute(const Uuid& nodeId, std::stop_token stop = {}) const;

private:
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<GraphRepository> graphRepository_;
    TimeSource* time_;
};

}  // namespace kelvra
