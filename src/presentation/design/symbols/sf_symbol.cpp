/*
 * Answers name lookups by binary search in a sorted list that is built once, on first use.
 */
#include "presentation/design/symbols/sf_symbol.h"

#include <algorithm>

namespace kelvra {
namespace detail {
const std::vector<std::string_view>& bundledSymbolNames();
}

const std::vector<std::string_view>& SFSymbol::allNames() {
    static const std::vector<std::string_view> sorted = [] {
        // A copy is sorted, leaving the bundled list in its own order.
        auto names = detail::bundledSymbolNames();
        std::sort(names.begin(), names.end());
        return names;
    }();
    return sorted;
}

bool SFSymbol::isValid(std::string_view name) {
    if (name.empty()) return false;
    const auto& names = allNames();
    return std::binary_search(names.begin(), names.end(), name);
}

bool SFSymbol::isValid(const std::optional<std::string>& name) {
    // The explicit string_view selects the other overload; a plain std::string would convert to
    // either.
    return name.has_value() && isValid(std::string_view(*name));
}

}  // namespace kelvra
