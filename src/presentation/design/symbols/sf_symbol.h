#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// The symbol names the application can draw: those of the bundled icon set.
class SFSymbol {
public:
    // True when `name` is present, not empty and drawn by the bundled icon set.
    static bool isValid(const std::optional<std::string>& name);
    static bool isValid(std::string_view name);

    // Every bundled symbol name, sorted.
    static const std::vector<std::string_view>& allNames();
};

}  // namespace kelvra
