#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include "domain/entities/node_info.h"
#include "domain/repositories/node_repository.h"
#include "shared/uuid.h"

namespace kelvra {

// The chain of a node's ancestors, walked upward through the parent links by the repository's
// fetchAncestors (one read in the SQLite store, one read per step by default). Keeps nothing
// between calls; create one on the spot over the node repository at hand.
class NodeHierarchyNavigator {
public:
    // The walk stops after this many steps. It is the only guard against a cycle of parent
    // links: a cycle is collected repeatedly until the cap.
    static constexpr int kMaxSteps = 203;

    explicit NodeHierarchyNavigator(std::shared_ptr<NodeRepository> repository)
        : repository_(std::move(repository)) {}

    // The node's ancestors, root first and the direct parent last; the node itself is not in
    // the list. A root, or an id that names no node, gives an empty list; a missing ancestor ends
    // the walk with the ancestors found below it. For a chain longer than kMaxSteps the result
    // holds the nearest kMaxSteps ancestors. Storage errors pass on unchanged; CancellationError
    // when stopped before (or, step by step, between) the reads.
    std::vector<NodeInfo> ancestors(const Uuid& nodeId, std::stop_token stop = {}) const;

private:
    std::shared_ptr<NodeRepository> repository_;
};

}  // namespace kelvra
