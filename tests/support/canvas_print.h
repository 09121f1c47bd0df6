#pragma once

// Readable failure messages for canvas points and rectangles.

#include <optional>
#include <ostream>

#include "domain/layout/canvas_geometry.h"

namespace kelvra {
inline void PrintTo(const CanvasPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
inline void PrintTo(const CanvasRect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
}  // namespace kelvra
