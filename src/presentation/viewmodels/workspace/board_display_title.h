#pragma once

#include <optional>
#include <string>

namespace kelvra {

// The text under which a board is listed in its tab and in the library: the one-line form of
// its root concept's title when that is not empty, else of the board's own title when that is
// not empty, else "Untitled".
std::string boardDisplayTitle(const std::optional<std::string>& rootTitle, const std::string& boardTitle);

inline constexpr const char* kUntitledBoard = "Untitled";

}  // namespace kelvra
