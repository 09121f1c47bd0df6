#include "domain/layout/layout_tree.h"

#include "domain/layout/uuid_index.h"

namespace kelvra {

LayoutTree LayoutTree::build(std::span<const LayoutInput> nodes) {
    LayoutTree tree;
    const auto count = static_cast<std::uint32_t>(nodes.size());
    tree.childStart_.assign(static_cast<std::size_t>(count) + 1, 0);

    UuidIndex first(count);
    std::vector<std::uint32_t> parentOf(count, none);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!first.insert(nodes[i].id, i)) continue;  // a repeated identifier: the first one counts
        if (!nodes[i].parentId) {
            if (tree.root_ == none) tree.root_ = i;
        }
    }
    // Parents are resolved once every identifier is known, so a child listed before its parent
    // still belongs to it.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!nodes[i].parentId || first.find(nodes[i].id) != i) continue;
        const std::uint32_t parent = first.find(*nodes[i].parentId);
        if (parent == UuidIndex::npos || parent == i) continue;
        parentOf[i] = parent;
        ++tree.childStart_[parent + 1];
    }
    for (std::uint32_t i = 0; i < count; ++i) tree.childStart_[i + 1] += tree.childStart_[i];
    tree.children_.resize(tree.childStart_[count]);
    std::vector<std::uint32_t> fill(tree.childStart_.begin(), tree.childStart_.end() - 1);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (parentOf[i] != none) tree.children_[fill[parentOf[i]]++] = i;
    }
    return tree;
}

}  // namespace kelvra
