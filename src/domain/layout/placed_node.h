#pragma once

// A node as the edges and the minimap see it: its identity, its parent and the centre of its
// card when it has one. A snapshot of these is made once per layout and shared by every reader.

#include <memory>
#include <optional>
#include <vector>

#include "domain/layout/canvas_geometry.h"
#include "shared/uuid.h"

namespace kelvra {

struct PlacedNode {
    Uuid id;
    std::optional<Uuid> parentId;       // absent for a root
    std::optional<CanvasPoint> centre;  // absent when the node has no position

    friend bool operator==(const PlacedNode&, const PlacedNode&) = default;
};

using PlacedNodes = std::shared_ptr<const std::vector<PlacedNode>>;

// The placed form of `nodes` (anything with an `id` and an optional `parentId`, in order), with
// the centre `positionOf(id)` answers (an optional point).
template <class Range, class PositionOf>
PlacedNodes placeNodes(const Range& nodes, PositionOf positionOf) {
    auto placed = std::make_shared<std::vector<PlacedNode>>();
    for (const auto& node : nodes) placed->push_back({node.id, node.parentId, positionOf(node.id)});
    return placed;
}

}  // namespace kelvra
