#pragma once

// The tidy-tree layout of a board: the root on top, one row per stored depth, siblings left to
// right in list order, every parent centred above its first and last child, and each subtree
// pushed right only as far as it takes to keep 10 points between cards of one row. The result
// is an immutable value: the card centre of every node of the tree and the rectangle around
// all cards.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "domain/layout/canvas_geometry.h"
#include "domain/layout/layout_input.h"
#include "domain/layout/uuid_index.h"
#include "shared/uuid.h"

namespace kelvra {

struct PositionedNode {
    Uuid id;
    CanvasPoint centre;

    friend bool operator==(const PositionedNode&, const PositionedNode&) = default;
};

class TreeLayout {
public:
    // Free space between two cards of one row, distance between the centres of two rows, and the
    // free space left of the leftmost card and above the top row.
    static constexpr double kHorizontalGap = 10;
    static constexpr double kRowPitch = 76;
    static constexpr double kOuterMargin = 100;

    // Lays out the tree that LayoutTree finds in `nodes`. Nodes outside that tree get no
    // position; without a parentless node the layout is empty. Linear in the number of nodes for
    // the packing (contours are merged, never walked again), without recursion.
    static TreeLayout compute(std::span<const LayoutInput> nodes);

    // Every positioned node, in pre-order of the tree (the root first).
    const std::vector<PositionedNode>& nodes() const { return nodes_; }
    // The union of all card rectangles; the zero rectangle when nothing is laid out.
    const CanvasRect& bounds() const { return bounds_; }
    std::optional<CanvasPoint> position(const Uuid& id) const;
    bool empty() const { return nodes_.empty(); }
    std::size_t size() const { return nodes_.size(); }

    // The same identifiers with the same centres, whatever the order.
    bool samePositions(const TreeLayout& other) const;

private:
    std::vector<PositionedNode> nodes_;
    UuidIndex index_;
    CanvasRect bounds_;
};

}  // namespace kelvra
