/*
 * Tests canvas rectangles for emptiness, overlap, containment and sameness, with NaN and infinity
 * given defined answers.
 */
#include "domain/layout/canvas_geometry.h"

#include <cmath>

namespace kelvra {

bool CanvasRect::isEmpty() const {
    return !(std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) &&
             width > 0 && height > 0);
}

bool CanvasRect::intersects(const CanvasRect& other) const {
    if (isEmpty() || other.isEmpty()) return false;
    // Strict comparisons leave out touching edges: cards spanning 0 to 180 and 180 to 360 do not
    // meet.
    return x < other.maxX() && other.x < maxX() && y < other.maxY() && other.y < maxY();
}

bool CanvasRect::contains(const CanvasRect& other) const {
    if (isEmpty()) return false;
    // `other` is not tested for emptiness: a zero-sized rectangle inside counts as contained,
    // while a NaN in it fails a comparison.
    return other.x >= x && other.y >= y && other.maxX() <= maxX() && other.maxY() <= maxY();
}

bool sameRect(const CanvasRect& a, const CanvasRect& b) {
    const auto same = [](double p, double q) { return p == q || (std::isnan(p) && std::isnan(q)); };
    return same(a.x, b.x) && same(a.y, b.y) && same(a.width, b.width) && same(a.height, b.height);
}

}  // namespace kelvra
