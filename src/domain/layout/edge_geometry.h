#pragma once

// The parent–child links of a board as orthogonal "bus" lines: a short vertical trunk below the
// parent's card, one horizontal bus across its children, and a vertical drop to the top of each
// child's card. The chain from the root to the selected node is drawn a second time as highlight
// lines. Only links near the visible part of the canvas are produced. Pure functions of values.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "domain/entities/node_info.h"
#include "domain/layout/canvas_geometry.h"
#include "domain/layout/placed_node.h"
#include "shared/uuid.h"

namespace kelvra::edges {

// Links are kept while the parent's or the child's card meets the visible rectangle grown by this
// much on every side.
inline constexpr double kCullBuffer = 900;

struct EdgeSegment {
    CanvasPoint from;
    CanvasPoint to;
    bool isHighlighted = false;  // the line belongs to the path from the root to the selected node

    double length() const;
    friend bool operator==(const EdgeSegment&, const EdgeSegment&) = default;
};

// The selected node followed by its ancestors as far as `nodes` holds them, nearest first; empty
// without a selection. The selected identifier is always there, even when no node has it. A walk
// that comes back to an identifier it has passed (parent links forming a loop) stops there.
// With repeated identifiers the first node of each counts.
std::vector<Uuid> pathNodeIds(const std::optional<Uuid>& selected, std::span<const PlacedNode> nodes);
// The same over node records (the cards shown).
std::vector<Uuid> pathNodeIds(const std::optional<Uuid>& selected, std::span<const NodeInfo> nodes);
// The same over the addresses of node records.
std::vector<Uuid> pathNodeIds(const std::optional<Uuid>& selected, std::span<const NodeInfo* const> nodes);

// One straight segment from parent centre to child centre per drawable link, in node order: the
// node has a parent, both have a finite centre, the two centres differ, and the parent's or the
// child's card meets `viewport` grown by `buffer`. A segment is highlighted when its child is on
// `path`.
std::vector<EdgeSegment> segments(std::span<const PlacedNode> nodes, std::span<const Uuid> path,
                                  const CanvasRect& viewport, double buffer = kCullBuffer);

// The straight segments turned into bus lines. Segments sharing a start point (compared exactly)
// form one group, in the order the groups first appear. Per group: the trunk from the parent
// card's bottom edge down to the bus (halfway to the first child's top edge), the bus across the
// children when they span some width, and a drop per child, all plain; then, for the first
// highlighted child, the trunk, the bus piece between parent and child and that child's drop
// again, highlighted.
std::vector<EdgeSegment> orthogonalBusLines(std::span<const EdgeSegment> straight);

// An axis-parallel line cut to `bounds` (inclusive edges); nothing when no part of it lies inside
// or a number is not finite. Other lines are kept whole when their box meets `bounds`.
std::optional<EdgeSegment> clipped(const EdgeSegment& line, const CanvasRect& bounds);

// The first `fraction` (0…1) of the lines' total length, line after line in order; the line where
// the fraction ends is cut short. At 1 or more, all lines; at 0 or less (or NaN), none.
std::vector<EdgeSegment> trimmed(std::span<const EdgeSegment> lines, double fraction);

}  // namespace kelvra::edges
