#pragma once

// Small conversions the canvas views share.

#include <QRect>
#include <QWidget>

#include "domain/layout/canvas_geometry.h"

namespace kelvra::canvasview {

inline CanvasRect toCanvas(const QRect& r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}

// The part of `widget` that its ancestors up to the window let show, in the widget's own points:
// for a layer of the canvas plane, the visible part of the canvas.
inline QRect visibleArea(const QWidget* widget) {
    QRect area = widget->rect();
    QPoint offset;  // the origin of the ancestor reached so far, in the widget's points
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset -= w->pos();
        area &= QRect(offset, w->parentWidget()->size());
    }
    return area;
}

}  // namespace kelvra::canvasview
