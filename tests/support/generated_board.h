#pragma once

// Generated boards for tests and benchmarks of the canvas: nodes as the store hands them over, with
// identifiers that follow from their place in the list.

#include <cstdint>
#include <string>
#include <vector>

#include "domain/entities/node_info.h"
#include "shared/uuid.h"

namespace kelvra::test {

// The same index always gives the same identifier.
inline Uuid boardNodeId(std::uint32_t index) {
    Uuid::Bytes b{};
    b[0] = 0xCA;
    for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(index >> (8 * (3 - i)));
    return Uuid(b);
}

// Rows by depth: node i > 0 has parent (i − 1) / branching; titles come round from `titles`
// ("Concept i" without them).
inline std::vector<NodeInfo> generatedBoard(int size, int branching,
                                            const std::vector<std::string>& titles = {}) {
    std::vector<NodeInfo> nodes;
    nodes.reserve(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        NodeInfo n;
        n.id = boardNodeId(static_cast<std::uint32_t>(i));
        n.title = titles.empty() ? "Concept " + std::to_string(i)
                                 : titles[static_cast<std::size_t>(i) % titles.size()];
        if (i > 0) {
            const NodeInfo& parent = nodes[static_cast<std::size_t>((i - 1) / branching)];
            n.parentId = parent.id;
            n.depth = parent.depth + 1;
        }
        nodes.push_back(std::move(n));
    }
    return nodes;
}

}  // namespace kelvra::test
