#pragma once

#include <QPointF>
#include <QScrollArea>
#include <optional>
#include <vector>

#include "domain/layout/canvas_geometry.h"

class QVariantAnimation;

namespace kelvra {

class DesignEnvironment;

enum class CentringMotion { animated, immediate };

// The scrolling host of the canvas plane. It holds one content layer as large as the document, in
// canvas points with the canvas origin at its top-left corner (y downward, scale 1, never zoomed):
// layers that fill the plane (background, edges) are added with addFillingLayer(); cards and
// other content are made children of contentLayer() and placed at their canvas rectangles, above
// the filling layers.
//
// The document is at least as large as the laid-out cards plus a margin of 100 points, at least
// 1600 × 1000 points, and at least as large as the visible area; it follows the layout bounds
// and the window. Every change of the visible rectangle is reported once through
// visibleRectChanged(). centreOn() brings a rectangle's centre to the middle of the view, at once
// or with a 0.4 s ease-out scroll (at once while reduce motion is on). The scroll bars keep the
// view inside the document.
//
// The pointer moves the view too: dragging the empty plane (a press no card or control takes)
// pans it, and a press released without dragging is a click on the background; Shift with the
// wheel scrolls sideways.
class CanvasScrollHost : public QScrollArea {
    Q_OBJECT
public:
    explicit CanvasScrollHost(const DesignEnvironment& design, QWidget* parent = nullptr);
    ~CanvasScrollHost() override;

    // The canvas plane; its children are placed in canvas points.
    QWidget* contentLayer() const { return content_; }
    // Makes `layer` a child of the content layer that always fills it, beneath every other child;
    // a layer added later lies above those added before.
    void addFillingLayer(QWidget* layer);

    // The rectangle around all laid-out cards; the document grows or shrinks to suit it.
    void setLayoutBounds(const CanvasRect& bounds);
    const CanvasRect& layoutBounds() const { return layoutBounds_; }

    // The visible part of the document, in canvas points.
    CanvasRect visibleRect() const;

    // Scrolls so that the centre of `target` comes to the centre of the visible area. A target
    // holding a number that is not finite is ignored. A new request replaces a running one.
    void centreOn(const CanvasRect& target, CentringMotion motion);
    // Shows the document from `origin` (its top-left corner) at once, within the scroll bars' range.
    void scrollToOrigin(const CanvasPoint& origin);
    // The running animated centring, or nullptr.
    const QVariantAnimation* centringAnimation() const { return centring_; }

signals:
    void visibleRectChanged(const kelvra::CanvasRect& rect);
    // A left click on the empty plane (pressed and released without dragging it).
    void backgroundClicked();

protected:
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void resizeDocument();
    void pushVisibleRect();
    void scrollTo(const QPointF& origin);
    void stopCentring();

    const DesignEnvironment& design_;
    QWidget* content_;
    std::vector<QWidget*> fillingLayers_;
    CanvasRect layoutBounds_;
    std::optional<CanvasRect> lastPushedRect_;
    QVariantAnimation* centring_ = nullptr;
    // A left press on the empty plane: where it was (global), where the last pan step was, and
    // whether it has become a drag.
    std::optional<QPointF> pressedAt_;
    QPointF lastPanAt_;
    bool panning_ = false;
};

}  // namespace kelvra
