#pragma once

// The minimap's geometry: the board's layout bounds fitted into the panel's drawing area (the
// panel inset by the padding) at one uniform scale, centred, and the mappings between canvas
// points and panel points. Panel points are measured from the panel's top-left corner.

#include <optional>

#include "domain/layout/canvas_geometry.h"

namespace kelvra {

class MiniMapProjection {
public:
    static constexpr double kPadding = 8;

    MiniMapProjection(const CanvasRect& canvasBounds, const CanvasSize& mapSize, double padding = kPadding);

    // The panel inset by the padding, or the whole panel when the padding leaves no room.
    const CanvasRect& drawingArea() const { return area_; }
    // Canvas points to panel points; 0 when the bounds have no area (or are not finite).
    double scale() const { return scale_; }
    // Whether there is a board to draw and to drag over: bounds more than one point wide and
    // high, and a scale above zero.
    bool canDraw() const;

    CanvasPoint toMap(const CanvasPoint& canvas) const;
    // The canvas point under a panel point; nothing while the scale is 0.
    std::optional<CanvasPoint> toCanvas(const CanvasPoint& map) const;
    // A canvas rectangle in panel points, cut to the drawing area; nothing when no part of it
    // lies inside.
    std::optional<CanvasRect> mapRect(const CanvasRect& viewport) const;

    // The rectangle of `visible`'s size centred on the canvas point under the panel point: where
    // a press or drag at `map` asks the canvas to centre. Nothing unless canDraw().
    std::optional<CanvasRect> centringTarget(const CanvasPoint& map, const CanvasRect& visible) const;

private:
    CanvasRect bounds_;
    CanvasRect area_;
    double scale_ = 0;
    CanvasPoint offset_;  // the panel position of the bounds' top-left corner
};

}  // namespace kelvra
