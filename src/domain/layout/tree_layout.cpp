#include "domain/layout/tree_layout.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "domain/layout/layout_tree.h"

namespace kelvra {

namespace {

// The least (or greatest) card centre per level of one laid-out subtree, level 0 being the
// subtree's own root. Levels are stored deepest first so that a parent adds its own level at the
// back, and every value is stored less `offset`, so that shifting the whole subtree is one
// addition. A parent takes over its tallest child's contour and merges the others into it: each
// value is merged at most once as part of a shorter contour, which keeps the packing linear.
struct Contour {
    std::vector<double> values;
    double offset = 0;

    std::size_t levels() const { return values.size(); }
    double at(std::size_t level) const { return values[values.size() - 1 - level] + offset; }
    void set(std::size_t level, double x) { values[values.size() - 1 - level] = x - offset; }
    void addTopLevel(double x) { values.push_back(x - offset); }
};

template <class Pick>
void mergeInto(Contour& into, Contour&& from, Pick pick) {
    if (from.levels() > into.levels()) std::swap(into, from);
    for (std::size_t level = 0; level < from.levels(); ++level) {
        into.set(level, pick(into.at(level), from.at(level)));
    }
    from = Contour{};
}

}  // namespace

TreeLayout TreeLayout::compute(std::span<const LayoutInput> nodes) {
    TreeLayout result;
    const LayoutTree tree = LayoutTree::build(nodes);
    if (tree.root() == LayoutTree::none) return result;
    const std::vector<std::uint32_t> order = tree.preorder();

    // x: a node's centre relative to its own subtree; shift: how far its subtree was pushed
    // right of where its own layout put it, when its parent packed the children.
    std::vector<double> x(nodes.size(), 0);
    std::vector<double> shift(nodes.size(), 0);
    std::vector<Contour> left(nodes.size());
    std::vector<Contour> right(nodes.size());

    // Reverse pre-order reaches every child before its parent.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const std::uint32_t node = *it;
        const auto kids = tree.children(node);
        if (kids.empty()) {
            left[node].addTopLevel(0);
            right[node].addTopLevel(0);
            continue;
        }
        Contour rightEdge = std::move(right[kids.front()]);
        Contour leftEdge = std::move(left[kids.front()]);
        for (std::size_t i = 1; i < kids.size(); ++i) {
            const std::uint32_t child = kids[i];
            Contour& childLeft = left[child];
            // Only the levels both sides have are compared; a subtree never moves left.
            double push = 0;
            const std::size_t common = std::min(rightEdge.levels(), childLeft.levels());
            for (std::size_t level = 0; level < common; ++level) {
                const double candidate =
                    (rightEdge.at(level) + kCardWidth) + kHorizontalGap - childLeft.at(level);
                if (candidate > push) push = candidate;
            }
            shift[child] = push;
            childLeft.offset += push;
            right[child].offset += push;
            mergeInto(rightEdge, std::move(right[child]), [](double a, double b) { return std::max(a, b); });
            mergeInto(leftEdge, std::move(childLeft), [](double a, double b) { return std::min(a, b); });
        }
        const std::uint32_t first = kids.front();
        const std::uint32_t last = kids.back();
        x[node] = ((x[first] + shift[first]) + (x[last] + shift[last])) * 0.5;
        rightEdge.addTopLevel(x[node]);
        leftEdge.addTopLevel(x[node]);
        right[node] = std::move(rightEdge);
        left[node] = std::move(leftEdge);
    }
    left.clear();
    right.clear();

    // Absolute centres in pre-order: a node's subtree sits at the sum of the pushes of the node and
    // its ancestors. The row comes from the stored depth, not from the distance to the root.
    std::vector<double> pushed(nodes.size(), 0);
    result.nodes_.reserve(order.size());
    double minX = 0, minY = 0;
    for (const std::uint32_t node : order) {
        const CanvasPoint centre{x[node] + pushed[node], static_cast<double>(nodes[node].depth) * kRowPitch};
        if (result.nodes_.empty() || centre.x < minX) minX = centre.x;
        if (result.nodes_.empty() || centre.y < minY) minY = centre.y;
        result.nodes_.push_back({nodes[node].id, centre});
        for (const std::uint32_t child : tree.children(node)) pushed[child] = pushed[node] + shift[child];
    }

    // The leftmost card's left edge and the top row's upper edge come to lie at the outer margin.
    const double toLeft = kOuterMargin + kCardWidth / 2;
    const double toTop = kOuterMargin + kCardHeight / 2;
    double maxX = 0, maxY = 0;
    result.index_ = UuidIndex(result.nodes_.size());
    for (std::size_t i = 0; i < result.nodes_.size(); ++i) {
        CanvasPoint& c = result.nodes_[i].centre;
        c.x = c.x - minX + toLeft;
        c.y = c.y - minY + toTop;
        maxX = std::max(maxX, c.x);
        maxY = std::max(maxY, c.y);
        result.index_.insert(result.nodes_[i].id, static_cast<std::uint32_t>(i));
    }
    result.bounds_ = {kOuterMargin, kOuterMargin, (maxX - toLeft) + kCardWidth, (maxY - toTop) + kCardHeight};
    return result;
}

std::optional<CanvasPoint> TreeLayout::position(const Uuid& id) const {
    const std::uint32_t i = index_.find(id);
    if (i == UuidIndex::npos) return std::nullopt;
    return nodes_[i].centre;
}

bool TreeLayout::samePositions(const TreeLayout& other) const {
    if (nodes_.size() != other.nodes_.size()) return false;
    if (nodes_ == other.nodes_) return true;
    for (const PositionedNode& entry : nodes_) {
        const auto there = other.position(entry.id);
        if (!there || !(*there == entry.centre)) return false;
    }
    return true;
}

}  // namespace kelvra
