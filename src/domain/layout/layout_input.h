#pragma once

// What the layout reads of one node: its identity, its parent and its stored depth.

#include <cstdint>
#include <optional>

#include "domain/entities/node_info.h"
#include "shared/uuid.h"

namespace kelvra {

struct LayoutInput {
    Uuid id;
    std::optional<Uuid> parentId;  // absent for a root
    std::int64_t depth = 0;        // the depth stored with the node; picks the card's row

    template <LayoutNode N>
    static LayoutInput of(const N& node) {
        return {node.id, node.parentId, static_cast<std::int64_t>(node.depth)};
    }

    friend bool operator==(const LayoutInput&, const LayoutInput&) = default;
    friend auto operator<=>(const LayoutInput&, const LayoutInput&) = default;
};

}  // namespace kelvra
