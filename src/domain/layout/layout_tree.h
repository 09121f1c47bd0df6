#pragma once

// The tree the layout works on, found in a flat list of nodes: the root is the first node without
// a parent; a node belongs to the tree when its parent does; children keep the order of the list.
// Only the first node of each identifier counts (a later one with the same identifier is left
// out), so the tree is a true tree whatever the list holds: duplicates, cycles among nodes that
// the root does not reach, nodes whose parent is missing or other parentless nodes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "domain/layout/layout_input.h"

namespace kelvra {

class LayoutTree {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    // Builds the index in time linear in the list; no recursion.
    static LayoutTree build(std::span<const LayoutInput> nodes);

    // Position in the list of the root, or none when no node lacks a parent.
    std::uint32_t root() const { return root_; }
    // Positions in the list of the node's children, in list order.
    std::span<const std::uint32_t> children(std::uint32_t node) const {
        return {children_.data() + childStart_[node], children_.data() + childStart_[node + 1]};
    }
    // Positions of the nodes the root reaches, in pre-order (a node, then each child's subtree in
    // order). A node for which `stopBelow` answers true keeps its place but hides its subtree.
    template <class StopBelow>
    std::vector<std::uint32_t> preorder(StopBelow stopBelow) const;
    std::vector<std::uint32_t> preorder() const {
        return preorder([](std::uint32_t) { return false; });
    }

private:
    std::uint32_t root_ = none;
    std::vector<std::uint32_t>
        childStart_;  // children of node i: children_[childStart_[i] .. childStart_[i+1])
    std::vector<std::uint32_t> children_;
};

template <class StopBelow>
std::vector<std::uint32_t> LayoutTree::preorder(StopBelow stopBelow) const {
    std::vector<std::uint32_t> order;
    if (root_ == none) return order;
    std::vector<std::uint32_t> stack{root_};
    while (!stack.empty()) {
        const std::uint32_t node = stack.back();
        stack.pop_back();
        order.push_back(node);
        if (stopBelow(node)) continue;
        const auto kids = children(node);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return order;
}

}  // namespace kelvra
