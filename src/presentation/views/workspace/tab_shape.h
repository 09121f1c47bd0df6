#pragma once

#include <QPainterPath>
#include <QRectF>

namespace kelvra {

// The outline of a board tab in its own coordinates (origin top left, size w × h), with
// r = min(cornerRadius, h / 2, w / 2): from the bottom-left corner a curve up to (r, 0) that
// leaves the bottom vertically and meets the top edge level, the top edge to (w − r, 0), and the
// mirrored curve down to the bottom-right corner.
struct TabShape {
    qreal cornerRadius = 10;

    // The open outline: bottom left, left curve, top edge, right curve.
    QPainterPath topOutline(const QRectF& rect) const;
    // The outline closed along the bottom edge.
    QPainterPath path(const QRectF& rect) const;
};

}  // namespace kelvra
