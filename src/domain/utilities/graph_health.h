#pragma once

// The board-size health check behind the main window's size banner.

#include <cstdint>
#include <optional>
#include <string>

namespace kelvra {

struct GraphHealthWarning {
    std::string message;
    bool isCritical = false;  // the board is close to the size limit

    friend bool operator==(const GraphHealthWarning&, const GraphHealthWarning&) = default;
};

namespace GraphHealth {

// The most concepts a board is read with.
inline constexpr std::int64_t kMaxNodes = 2000;

// Nothing up to 1,500 nodes; a plain warning up to 1,800; a critical one from 1,801 on. A board
// with `beyondLimit` nodes past the ones loaded (a board made larger by an import or a restore)
// gets a critical warning that says how many are not shown.
std::optional<GraphHealthWarning> check(std::int64_t totalNodes, std::int64_t beyondLimit = 0);

}  // namespace GraphHealth

}  // namespace kelvra
