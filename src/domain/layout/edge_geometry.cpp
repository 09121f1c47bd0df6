/*
 * Turns placed nodes into the lines drawn between their cards. The path from the selected node up
 * to its root is found first and passed to `segments`, which makes one straight parent-to-child
 * line per edge near the viewport and marks those on the path. These lines can then be regrouped
 * by parent into right-angled ones, clipped to a rectangle, or cut to a fraction of their total
 * length. Positions are card centres throughout, and lookups by id go through an index built for
 * each call.
 */
#include "domain/layout/edge_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "domain/layout/uuid_index.h"

namespace kelvra::edges {

namespace {

bool finite(const CanvasPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// A node held in place or by its address.
template <class Node>
const Node& deref(const Node& node) {
    return node;
}
// This overload lets the same templates run over spans of nodes and spans of node pointers; the
// pointers must not be null.
template <class Node>
const Node& deref(const Node* node) {
    return *node;
}

template <class Node>
UuidIndex indexById(std::span<const Node> nodes) {
    UuidIndex index(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        index.insert(deref(nodes[i]).id, static_cast<std::uint32_t>(i));
    return index;
}

struct PointHash {
    std::size_t operator()(const CanvasPoint& p) const noexcept {
        // +0.0 folds a negative zero into the zero it equals.
        const std::size_t hx = std::hash<double>{}(p.x + 0.0);
        const std::size_t hy = std::hash<double>{}(p.y + 0.0);
        // The multiplication keeps x and y from playing equal parts: a plain XOR would give 0 for
        // every point with x equal to y, and the same hash for (a, b) and (b, a).
        return hx ^ (hy * 0x9E3779B97F4A7C15ull);
    }
};

}  // namespace

double EdgeSegment::length() const {
    return std::hypot(to.x - from.x, to.y - from.y);
}

namespace {

// Follows parent links upward, so the path runs from the selected node to its topmost ancestor:
// for C under B under A it is C, B, A.
template <class Node>
std::vector<Uuid> pathThrough(const std::optional<Uuid>& selected, std::span<const Node> nodes) {
    std::vector<Uuid> path;
    if (!selected) return path;
    const UuidIndex index = indexById(nodes);
    UuidIndex passed;
    std::optional<Uuid> current = selected;
    // An id that was already passed fails to insert, which ends the walk when parent links form a
    // loop.
    while (current && passed.insert(*current, 0)) {
        path.push_back(*current);
        const std::uint32_t at = index.find(*current);
        // An id that is not among the nodes has already joined the path by now; the walk just
        // cannot go on from it.
        current = at == UuidIndex::npos ? std::nullopt : deref(nodes[at]).parentId;
    }
    return path;
}

}  // namespace

std::vector<Uuid> pathNodeIds(const std::optional<Uuid>& selected, std::span<const PlacedNode> nodes) {
    return pathThrough(selected, nodes);
}

std::vector<Uuid> pathNodeIds(const std::optional<Uuid>& selected, std::span<const NodeInfo> nodes) {
    return pathThrough(selected, nodes);
}

std::vector<Uuid> pathNodeIds(const std::optional<Uuid>& selected, std::span<const NodeInfo* const> nodes) {
    return pathThrough(selected, nodes);
}

std::vector<EdgeSegment> segments(std::span<const PlacedNode> nodes, std::span<const Uuid> path,
                                  const CanvasRect& viewport, double buffer) {
    std::vector<EdgeSegment> out;
    // The viewport is grown by the buffer, so edges just outside it are produced as well.
    const CanvasRect cull = viewport.outset(buffer, buffer);
    if (cull.isEmpty()) return out;
    const UuidIndex index = indexById(nodes);
    UuidIndex onPath(path.size());
    for (const Uuid& id : path) onPath.insert(id, 0);

    for (const PlacedNode& node : nodes) {
        if (!node.parentId || !node.centre || !finite(*node.centre)) continue;
        const std::uint32_t parentAt = index.find(*node.parentId);
        if (parentAt == UuidIndex::npos) continue;
        const std::optional<CanvasPoint>& parentCentre = nodes[parentAt].centre;
        // Equal centres would give a line without length or direction; this also drops a node that
        // is its own parent.
        if (!parentCentre || !finite(*parentCentre) || *parentCentre == *node.centre) continue;
        // An edge stays when at least one of its two cards meets the grown viewport.
        if (!cardRect(*parentCentre).intersects(cull) && !cardRect(*node.centre).intersects(cull)) continue;
        // Testing the child alone is enough: in a path from pathNodeIds, a node on it is followed
        // by its parent.
        out.push_back({*parentCentre, *node.centre, onPath.contains(node.id)});
    }
    return out;
}

std::vector<EdgeSegment> orthogonalBusLines(std::span<const EdgeSegment> straight) {
    // Groups of segments by start point, in the order of their first segment.
    std::unordered_map<CanvasPoint, std::size_t, PointHash> groupOf;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < straight.size(); ++i) {
        // try_emplace leaves a known start point's group number alone; a new one gets the next
        // free number, which is the index of the group added below.
        auto [it, added] = groupOf.try_emplace(straight[i].from, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(i);
    }

    std::vector<EdgeSegment> lines;
    // Besides its drops, a group adds at most five lines: stem, bar and three highlighted ones.
    // The reserve therefore covers the whole result.
    lines.reserve(straight.size() * 2 + groups.size() * 5);
    for (const std::vector<std::size_t>& group : groups) {
        const CanvasPoint parent = straight[group.front()].from;
        const double startY = parent.y + kCardHeight / 2;
        // The first child's height serves the whole group, which relies on children of one parent
        // lying on one level. For a parent at y = 0 and children at y = 120, the stem starts at
        // 30, the drops end at 90 and the bar lies at 60.
        const double endY = straight[group.front()].to.y - kCardHeight / 2;
        const double busY = startY * 0.5 + endY * 0.5;

        lines.push_back({{parent.x, startY}, {parent.x, busY}, false});
        if (group.size() >= 2) {
            double minX = straight[group.front()].to.x;
            double maxX = minX;
            for (std::size_t i : group) {
                minX = std::min(minX, straight[i].to.x);
                maxX = std::max(maxX, straight[i].to.x);
            }
            if (minX < maxX) lines.push_back({{minX, busY}, {maxX, busY}, false});
        }
        for (std::size_t i : group)
            lines.push_back({{straight[i].to.x, busY}, {straight[i].to.x, endY}, false});

        // One highlighted child per group is enough, since a path climbs through a single child of
        // each parent.
        const auto highlighted = std::find_if(group.begin(), group.end(),
                                              [&](std::size_t i) { return straight[i].isHighlighted; });
        if (highlighted == group.end()) continue;
        const double cx = straight[*highlighted].to.x;
        // The highlighted lines follow the plain ones they overlap, so drawing the list in order
        // puts them on top.
        lines.push_back({{parent.x, startY}, {parent.x, busY}, true});
        const double lo = std::min(parent.x, cx);
        const double hi = std::max(parent.x, cx);
        // A child straight below its parent needs no sideways piece.
        if (lo < hi) lines.push_back({{lo, busY}, {hi, busY}, true});
        lines.push_back({{cx, busY}, {cx, endY}, true});
    }
    return lines;
}

std::optional<EdgeSegment> clipped(const EdgeSegment& line, const CanvasRect& bounds) {
    if (!finite(line.from) || !finite(line.to) || !std::isfinite(bounds.x) || !std::isfinite(bounds.y) ||
        !std::isfinite(bounds.width) || !std::isfinite(bounds.height)) {
        return std::nullopt;
    }
    const double loX = std::min(line.from.x, line.to.x), hiX = std::max(line.from.x, line.to.x);
    const double loY = std::min(line.from.y, line.to.y), hiY = std::max(line.from.y, line.to.y);
    // Touching the bounds is not outside, so a line running exactly along an edge is kept.
    if (hiX < bounds.x || loX > bounds.maxX() || hiY < bounds.y || loY > bounds.maxY()) return std::nullopt;
    EdgeSegment out = line;
    // Only upright and level lines are shortened: a vertical line from 0 to 1000 in bounds from
    // 200 to 500 becomes 200 to 500. A slanting line comes back whole, as clamping its ends one
    // coordinate at a time would change its direction.
    if (line.from.x == line.to.x) {
        out.from.y = std::clamp(line.from.y, bounds.y, bounds.maxY());
        out.to.y = std::clamp(line.to.y, bounds.y, bounds.maxY());
    } else if (line.from.y == line.to.y) {
        out.from.x = std::clamp(line.from.x, bounds.x, bounds.maxX());
        out.to.x = std::clamp(line.to.x, bounds.x, bounds.maxX());
    }
    return out;
}

std::vector<EdgeSegment> trimmed(std::span<const EdgeSegment> lines, double fraction) {
    // Written as a negation so that NaN gives no lines, just as zero and negative fractions do.
    if (!(fraction > 0)) return {};
    if (fraction >= 1) return {lines.begin(), lines.end()};
    double total = 0;
    for (const EdgeSegment& line : lines) total += line.length();
    // The length still to be spent, used up line by line. With lines of 60 and 40 and a fraction
    // of 0.8 it starts at 80: the first line is kept whole, and the remaining 20 cut the second at
    // half its length.
    double left = total * fraction;
    std::vector<EdgeSegment> out;
    for (const EdgeSegment& line : lines) {
        const double length = line.length();
        if (length <= left) {
            out.push_back(line);
            left -= length;
            continue;
        }
        // When nothing is left, no zero-length stub is added. The division cannot be by zero,
        // since the line is longer than a positive remainder here.
        if (left > 0) {
            const double t = left / length;
            out.push_back(
                {line.from,
                 {line.from.x + (line.to.x - line.from.x) * t, line.from.y + (line.to.y - line.from.y) * t},
                 line.isHighlighted});
        }
        break;
    }
    return out;
}

}  // namespace kelvra::edges
