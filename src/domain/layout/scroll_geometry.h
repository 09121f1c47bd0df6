#pragma once

// How large the scrolling canvas document is and where it scrolls to centre on a rectangle.
// The document's top-left corner is the canvas origin; it reaches 100 points beyond the right and
// bottom edges of the laid-out cards, is never smaller than 1600 × 1000 points, and never smaller
// than the visible area, so it grows and shrinks with the board and the window.

#include <optional>

#include "domain/layout/canvas_geometry.h"

namespace kelvra::scrolling {

inline constexpr double kDocumentMargin = 100;
inline constexpr double kMinDocumentWidth = 1600;
inline constexpr double kMinDocumentHeight = 1000;
// The largest document side the window system can show (a widget is at most 2^24 − 1 points);
// a board reaching further is cut there rather than wrapping round.
inline constexpr double kMaxDocumentExtent = 16'777'215;

// The document size for the cards' bounding rectangle and the visible area's size: each side the
// largest of the cards' far edge plus the margin, the visible side and the minimum, capped at the
// largest extent. Numbers that are not finite count as absent (a bound of NaN adds nothing).
CanvasSize documentSize(const CanvasRect& layoutBounds, const CanvasSize& visible);

// The scroll origin that brings the centre of `target` to the centre of the visible rectangle
// `visible` (both in document points): the target's centre less half the visible size. Nothing
// when the target or the visible rectangle holds a number that is not finite.
std::optional<CanvasPoint> centringOrigin(const CanvasRect& target, const CanvasRect& visible);

// The least scroll that brings `wanted` wholly into `visible`: the origin to scroll to, or nothing
// when it lies inside already (or a rectangle is empty). A side of `wanted` larger than the view
// shows its leading edge (left, top).
std::optional<CanvasPoint> revealOrigin(const CanvasRect& wanted, const CanvasRect& visible);

}  // namespace kelvra::scrolling
