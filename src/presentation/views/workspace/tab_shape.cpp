/*
 * Builds a tab's silhouette: path() takes the open curve from topOutline() and adds the straight
 * bottom edge by closing it.
 */
#include "presentation/views/workspace/tab_shape.h"

#include <algorithm>

namespace kelvra {

QPainterPath TabShape::topOutline(const QRectF& rect) const {
    const qreal w = rect.width(), h = rect.height();
    // Half the width caps r so the two curves cannot cross: a 12-wide tab gets 6, not 10.
    const qreal r = std::min({cornerRadius, h / 2, w / 2});
    const QPointF o = rect.topLeft();
    QPainterPath outline(o + QPointF(0, h));
    outline.cubicTo(o + QPointF(0, h - r), o + QPointF(0, 0), o + QPointF(r, 0));
    outline.lineTo(o + QPointF(w - r, 0));
    outline.cubicTo(o + QPointF(w, 0), o + QPointF(w, h - r), o + QPointF(w, h));
    return outline;
}

QPainterPath TabShape::path(const QRectF& rect) const {
    QPainterPath shape;
    shape.addPath(topOutline(rect));
    shape.closeSubpath();
    return shape;
}

}  // namespace kelvra
