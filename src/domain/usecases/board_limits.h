#pragma once

#include <cstdint>

namespace kelvra {

// The fixed limits of a board's growth. Reads of a node's children return at most
// kMaxChildrenPerNode rows and subtree reads at most kMaxNodesPerBoard, so a board grown past
// these limits would have nodes that the canvas, export, search and deletion never see.
struct BoardLimits {
    // Every node of the board, the root included.
    static constexpr std::int64_t kMaxNodesPerBoard = 2000;
    static constexpr std::int64_t kMaxChildrenPerNode = 20;
    // A root has depth 0; nodes at this depth or deeper are not grown further.
    static constexpr std::int64_t kMaxDepth = 200;
};

}  // namespace kelvra
