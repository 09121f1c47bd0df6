/*
 * Builds the compound node operations from the virtual primitives fetch, fetchAllNodes, update and
 * deleteNode, so a store works without overriding them. No state is held between calls. The
 * address reads share one rule: a full read that reaches the node limit throws rather than passing
 * off a possibly cut list as complete.
 */
#include "domain/repositories/node_repository.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "domain/entities/errors.h"
#include "shared/task.h"

namespace kelvra {

std::vector<NodeInfo> NodeRepository::fetchAncestors(const Uuid& nodeId, int maxSteps, std::stop_token stop) {
    throwIfCancelled(stop);
    std::optional<Uuid> next;
    if (auto node = fetch(nodeId)) next = node->parentId;

    // Gathered nearest first and turned around at the end, so each step costs O(1).
    std::vector<NodeInfo> nearestFirst;
    int steps = 0;
    // With a chain A, B, C, D from the root, a walk from D with maxSteps 2 gathers C, then B, and
    // returns B, C.
    while (next && steps < maxSteps) {
        throwIfCancelled(stop);
        auto ancestor = fetch(*next);
        if (!ancestor) break;  // a dangling parent link ends the walk quietly
        // Taken before the move below, which may empty the ancestor.
        next = ancestor->parentId;
        nearestFirst.push_back(std::move(*ancestor));
        ++steps;
    }
    std::reverse(nearestFirst.begin(), nearestFirst.end());
    return nearestFirst;
}

std::vector<std::string> NodeRepository::fetchVideoAddresses() {
    std::vector<NodeInfo> nodes = fetchAllNodes();
    // A read of exactly 100000 nodes looks the same as a cut one, so it throws; 99999 passes.
    if (nodes.size() >= kAllNodesLimit)
        throw RepositoryError::boundedFetchExceeded("Node", static_cast<std::int64_t>(kAllNodesLimit));
    std::vector<std::string> addresses;
    for (NodeInfo& n : nodes) {
        if (n.videoTutorialURL) addresses.push_back(std::move(*n.videoTutorialURL));
    }
    return addresses;
}

namespace {

// The video and narration addresses of `nodes` (a read of every node), those of `left` passed over.
std::vector<std::string> mediaAddressesOf(std::vector<NodeInfo> nodes, const std::vector<Uuid>& left) {
    if (nodes.size() >= NodeRepository::kAllNodesLimit)
        throw RepositoryError::boundedFetchExceeded(
            "Node", static_cast<std::int64_t>(NodeRepository::kAllNodesLimit));
    const std::unordered_set<Uuid> passedOver(left.begin(), left.end());
    std::set<std::string> addresses;
    for (NodeInfo& n : nodes) {
        // Skipping goes by node, not address: an address also held by a remaining node is still
        // returned.
        if (passedOver.contains(n.id)) continue;
        if (n.videoTutorialURL) addresses.insert(std::move(*n.videoTutorialURL));
        if (n.audioNarrationURL) addresses.insert(std::move(*n.audioNarrationURL));
    }
    return {addresses.begin(), addresses.end()};
}

}  // namespace

std::vector<std::string> NodeRepository::fetchMediaAddresses() {
    return mediaAddressesOf(fetchAllNodes(), {});
}

std::vector<std::string> NodeRepository::fetchMediaAddressesExcept(const std::vector<Uuid>& nodeIds) {
    return mediaAddressesOf(fetchAllNodes(), nodeIds);
}

bool NodeRepository::modify(const Uuid& nodeId, const std::function<void(NodeInfo&)>& change) {
    std::optional<NodeInfo> node = fetch(nodeId);
    if (!node) return false;
    // If the change throws, update is not reached and the stored node stays as it was.
    change(*node);
    update(*node);
    return true;
}

std::int64_t NodeRepository::deleteSubtrees(const std::vector<Uuid>& rootIds, std::stop_token stop) {
    std::int64_t total = 0;
    for (const Uuid& root : rootIds) {
        throwIfCancelled(stop);
        // A root lying under an earlier one is already gone and adds 0, so no node is counted
        // twice.
        total += deleteNode(root);
    }
    return total;
}

}  // namespace kelvra
