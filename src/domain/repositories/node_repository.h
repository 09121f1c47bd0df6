#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/node_info.h"
#include "shared/uuid.h"

namespace kelvra {

// The store of concept nodes. A board is the subtree under its root node, reached by following
// `parentId` from parent to child. Every operation is one unit of store work, may block, and
// throws RepositoryError.
class NodeRepository {
public:
    virtual ~NodeRepository() = default;

    // Inserts the node; duplicateId ("Node") when a node with its id is stored.
    virtual void create(const NodeInfo& node) = 0;
    // Inserts every node in one unit of work, without a duplicate check.
    virtual void bulkCreateNodes(const std::vector<NodeInfo>& nodes) = 0;
    // The node with that id, or nothing.
    virtual std::optional<NodeInfo> fetch(const Uuid& nodeId) = 0;
    // fetch() of each id, in the same order. A store may read them in one unit of work; by
    // default each is a fetch().
    virtual std::vector<std::optional<NodeInfo>> fetchEach(const std::vector<Uuid>& nodeIds) {
        std::vector<std::optional<NodeInfo>> nodes;
        nodes.reserve(nodeIds.size());
        for (const Uuid& id : nodeIds) nodes.push_back(fetch(id));
        return nodes;
    }
    // The children of a node, oldest first, at most 20.
    virtual std::vector<NodeInfo> fetchChildren(const Uuid& parentId) = 0;
    // The size of the subtree under a node, the node included; 0 when it is not stored.
    virtual std::int64_t countNodes(const Uuid& rootId) = 0;
    // The subtree under a node sorted by depth, then creation time (a missing time first),
    // after skipping `offset` entries and keeping at most `limit`.
    virtual std::vector<NodeInfo> fetchNodes(const Uuid& rootId, std::int64_t offset, std::int64_t limit) = 0;
    // The node's ancestors, root first and the direct parent last; the node itself is not in the
    // list. The parent links are followed upward for at most `maxSteps` steps (a cycle of links
    // is walked round until then, so a chain longer than that gives its nearest `maxSteps`
    // ancestors). A root, or an id that names no node, gives none; a parent link to a node that
    // is not stored ends the walk with the ancestors below it. A store may follow the links in
    // one read; by default each step is a fetch(), with `stop` looked at before each
    // (CancellationError).
    virtual std::vector<NodeInfo> fetchAncestors(const Uuid& nodeId, int maxSteps, std::stop_token stop = {});
    // The nodes whose video is being made (videoStatus processing), in no set order. By
    // default they are picked out of fetchAllNodes().
    virtual std::vector<NodeInfo> fetchNodesMakingVideos() {
        std::vector<NodeInfo> nodes = fetchAllNodes();
        std::erase_if(nodes, [](const NodeInfo& n) { return n.videoStatus != MediaStatus::processing; });
        return nodes;
    }
    // Whether any of the nodes has its course flag stored. A node stored before nodes carried the
    // flag (its media data missing or unreadable) reads it as cleared, though nobody cleared it.
    // By default every node keeps its flag.
    virtual bool anyKeepsCourseFlag(const std::vector<Uuid>& nodeIds) { return !nodeIds.empty(); }
    // Every node of the store, at most kAllNodesLimit, in the store's order.
    virtual std::vector<NodeInfo> fetchAllNodes() = 0;
    static constexpr std::size_t kAllNodesLimit = 100000;
    // The video addresses (videoTutorialURL) of the store's nodes, in no set order, at least that
    // of every node that held one when the call began. A store may read them in pages without
    // decoding the rest of each node; by default they are picked out of fetchAllNodes(), and a
    // read that returns kAllNodesLimit nodes (so the store may hold more) throws
    // boundedFetchExceeded.
    virtual std::vector<std::string> fetchVideoAddresses();
    // The video and narration addresses (videoTutorialURL, audioNarrationURL) of the store's
    // nodes, each once, in no set order: at least those of every node that held one when the call
    // began. By default they are picked out of fetchAllNodes(), which may throw
    // boundedFetchExceeded as fetchVideoAddresses() does.
    virtual std::vector<std::string> fetchMediaAddresses();
    // The same of every node but those of `nodeIds`: the addresses that stay pointed at once
    // those nodes are removed. By default picked out of fetchAllNodes() as fetchMediaAddresses().
    virtual std::vector<std::string> fetchMediaAddressesExcept(const std::vector<Uuid>& nodeIds);
    // Rewrites every field of the stored node with the value's id; notFound ("Node") when none.
    virtual void update(const NodeInfo& node) = 0;
    // Reads the node, lets `change` alter it (never its id) and writes it back; false when no node
    // has the id. A store does this in one unit of work, so changes of other fields made at the
    // same time by other callers are kept; by default it is a fetch() and an update().
    virtual bool modify(const Uuid& nodeId, const std::function<void(NodeInfo&)>& change);
    // Deletes the node and every descendant; the number of nodes deleted (0 when not stored).
    virtual std::int64_t deleteNode(const Uuid& nodeId) = 0;
    // Deletes each node of `rootIds` and every descendant, as deleteNode does one after the other,
    // as one step: a store keeps its text index for all the rows in one pass. The number of nodes
    // deleted. A request of `stop` ends it early with CancellationError; inside a unit of work
    // nothing of it is then kept (a store may end the whole unit at once: let the cancellation
    // through). By default deleteNode for each, with `stop` looked at before each.
    virtual std::int64_t deleteSubtrees(const std::vector<Uuid>& rootIds, std::stop_token stop = {});
};

}  // namespace kelvra
