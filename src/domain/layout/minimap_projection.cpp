/*
 * Fits the canvas bounds into the panel with one scale and one offset, both settled in the
 * constructor and only read afterwards. A scale left at 0 marks bounds or a panel that cannot be
 * used, and the methods returning an optional then give nothing. toMap makes no such check.
 */
#include "domain/layout/minimap_projection.h"

#include <algorithm>
#include <cmath>

namespace kelvra {

namespace {

bool finiteRect(const CanvasRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

}  // namespace

MiniMapProjection::MiniMapProjection(const CanvasRect& canvasBounds, const CanvasSize& mapSize,
                                     double padding)
    : bounds_(canvasBounds) {
    const double w = mapSize.width, h = mapSize.height;
    // Both axes must have room, or the padding is dropped on both: a 100 × 16 panel with padding 8
    // fails 16 < 16 and is used whole.
    area_ = (2 * padding < w && 2 * padding < h)
                ? CanvasRect{padding, padding, w - 2 * padding, h - 2 * padding}
                : CanvasRect{0, 0, w, h};
    if (!finiteRect(bounds_) || !finiteRect(area_) || !(bounds_.width > 0) || !(bounds_.height > 0)) return;
    scale_ = std::min(area_.width / bounds_.width, area_.height / bounds_.height);
    // An empty panel gives 0 here, and extremely small bounds can overflow the division to
    // infinity.
    if (!(scale_ > 0) || !std::isfinite(scale_)) {
        scale_ = 0;
        return;
    }
    // The axis with room to spare is centred: 400 × 400 bounds in a 200 × 100 area get scale 0.25,
    // fill 100 of the width and start 50 in.
    offset_ = {area_.x + (area_.width - scale_ * bounds_.width) * 0.5,
               area_.y + (area_.height - scale_ * bounds_.height) * 0.5};
}

bool MiniMapProjection::canDraw() const {
    return bounds_.width > 1 && bounds_.height > 1 && scale_ > 0;
}

CanvasPoint MiniMapProjection::toMap(const CanvasPoint& canvas) const {
    return {offset_.x + scale_ * (canvas.x - bounds_.x), offset_.y + scale_ * (canvas.y - bounds_.y)};
}

std::optional<CanvasPoint> MiniMapProjection::toCanvas(const CanvasPoint& map) const {
    if (!(scale_ > 0)) return std::nullopt;
    return CanvasPoint{(map.x - offset_.x) / scale_ + bounds_.x, (map.y - offset_.y) / scale_ + bounds_.y};
}

std::optional<CanvasRect> MiniMapProjection::mapRect(const CanvasRect& viewport) const {
    if (!(scale_ > 0)) return std::nullopt;
    const CanvasPoint origin = toMap({viewport.x, viewport.y});
    const CanvasRect r{origin.x, origin.y, viewport.width * scale_, viewport.height * scale_};
    const double left = std::max(r.x, area_.x), top = std::max(r.y, area_.y);
    const double right = std::min(r.maxX(), area_.maxX()), bottom = std::min(r.maxY(), area_.maxY());
    // Without overlap the right edge falls short of the left, or the bottom of the top, making a
    // side negative.
    const CanvasRect cut{left, top, right - left, bottom - top};
    if (cut.isEmpty()) return std::nullopt;
    return cut;
}

std::optional<CanvasRect> MiniMapProjection::centringTarget(const CanvasPoint& map,
                                                            const CanvasRect& visible) const {
    if (!canDraw()) return std::nullopt;
    const std::optional<CanvasPoint> c = toCanvas(map);
    // Dividing by a tiny scale can overflow even for a finite panel point.
    if (!c || !std::isfinite(c->x) || !std::isfinite(c->y)) return std::nullopt;
    return CanvasRect{c->x - visible.width * 0.5, c->y - visible.height * 0.5, visible.width, visible.height};
}

}  // namespace kelvra
