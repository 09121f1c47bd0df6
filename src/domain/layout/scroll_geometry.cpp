/*
 * Sizes the scrolling document and works out scroll origins by plain arithmetic, with no state
 * kept. Origins are not limited to the document here, so they can be negative: centring on x = 100
 * in a view 800 wide gives −300.
 */
#include "domain/layout/scroll_geometry.h"

#include <algorithm>
#include <cmath>

namespace kelvra::scrolling {

namespace {

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

double side(double farEdge, double visible, double minimum) {
    // Non-finite values are replaced before std::max, whose result would otherwise depend on where
    // a NaN stands. An infinite far edge therefore counts as 0 and does not reach the cap.
    const double wanted = std::max({finiteOr(farEdge + kDocumentMargin, 0), finiteOr(visible, 0), minimum});
    return std::min(wanted, kMaxDocumentExtent);
}

}  // namespace

CanvasSize documentSize(const CanvasRect& layoutBounds, const CanvasSize& visible) {
    return {side(layoutBounds.maxX(), visible.width, kMinDocumentWidth),
            side(layoutBounds.maxY(), visible.height, kMinDocumentHeight)};
}

std::optional<CanvasPoint> centringOrigin(const CanvasRect& target, const CanvasRect& visible) {
    const CanvasPoint origin{target.midX() - visible.width * 0.5, target.midY() - visible.height * 0.5};
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return std::nullopt;
    return origin;
}

namespace {

// The start of the view along one axis once [low, high) is in it.
double revealAlong(double low, double high, double start, double extent) {
    // The size test comes first, since aligning the far edge of an oversized span would hide its
    // start.
    if (high - low > extent || low < start) return low;
    // For a span 900 to 1100 in a view from 0 to 1000, the start becomes 100.
    if (high > start + extent) return high - extent;
    return start;
}

}  // namespace

std::optional<CanvasPoint> revealOrigin(const CanvasRect& wanted, const CanvasRect& visible) {
    if (wanted.isEmpty() || visible.isEmpty()) return std::nullopt;
    const CanvasPoint origin{revealAlong(wanted.x, wanted.maxX(), visible.x, visible.width),
                             revealAlong(wanted.y, wanted.maxY(), visible.y, visible.height)};
    if (origin.x == visible.x && origin.y == visible.y) return std::nullopt;
    return origin;
}

}  // namespace kelvra::scrolling
