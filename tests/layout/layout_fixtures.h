#pragma once

// Small boards for the layout tests: nodes named by short texts, with identifiers made from the
// names so that failures print readable names.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/layout/canvas_geometry.h"
#include "domain/layout/layout_input.h"
#include "domain/layout/tree_layout.h"
#include "shared/uuid.h"
#include "support/canvas_print.h"

namespace kelvra::test {

// Coordinates no geometry may pass through unchecked.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The same name always gives the same identifier; different names give different ones.
inline Uuid nodeId(const std::string& name) {
    Uuid::Bytes b{};
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(h >> (8 * i));
    for (std::size_t i = 0; i < 8 && i < name.size(); ++i) b[8 + i] = static_cast<std::uint8_t>(name[i]);
    return Uuid(b);
}

struct Named {
    std::string name;
    std::optional<std::string> parent;
    std::int64_t depth = 0;
};

inline std::vector<LayoutInput> inputs(const std::vector<Named>& nodes) {
    std::vector<LayoutInput> out;
    for (const Named& n : nodes) {
        out.push_back(
            {nodeId(n.name), n.parent ? std::optional<Uuid>(nodeId(*n.parent)) : std::nullopt, n.depth});
    }
    return out;
}

// Centres by name, for the names that have one.
inline std::map<std::string, CanvasPoint> centresByName(const TreeLayout& layout,
                                                        const std::vector<Named>& nodes) {
    std::map<std::string, CanvasPoint> out;
    for (const Named& n : nodes) {
        if (auto p = layout.position(nodeId(n.name))) out[n.name] = *p;
    }
    return out;
}

}  // namespace kelvra::test
