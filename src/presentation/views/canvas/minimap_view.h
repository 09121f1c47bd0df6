#pragma once

#include <QPixmap>
#include <QWidget>
#include <optional>

#include "domain/layout/minimap_projection.h"
#include "domain/layout/placed_node.h"
#include "shared/uuid.h"

namespace kelvra {

class DesignEnvironment;

// A small overview of the whole board that floats over the canvas: every laid-out node as a dot
// (the selected one larger, in the accent colour), the parent–child links as thin straight
// lines, and the visible part of the canvas as a frame. Pressing or dragging in the panel asks the
// canvas to centre on the board point under the pointer, at once; nothing happens while the board
// has no area. The accessibility action "Recenter on selection" centres on the selected node.
//
// The board (links and dots) is drawn into a cached picture when the nodes, the bounds, the
// selection or the look change; a scroll only moves the frame.
class MiniMapView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 180;
    static constexpr int kHeight = 120;

    explicit MiniMapView(const DesignEnvironment& design, QWidget* parent = nullptr);

    void setNodes(PlacedNodes nodes);
    void setLayoutBounds(const CanvasRect& bounds);
    void setSelectedNodeId(const std::optional<Uuid>& id);
    void setVisibleCanvasRect(const CanvasRect& rect);

    // The projection of the current layout bounds into this panel.
    MiniMapProjection projection() const;

    QSize sizeHint() const override { return {kWidth, kHeight}; }

public slots:
    // Asks the canvas to centre on the selected node, keeping the visible size; nothing without a
    // selection or when the selected node has no position.
    void recenterOnSelection();

signals:
    // A request to centre the canvas on `target` at once (the canvas model's pending centring
    // target with its immediate flag).
    void centringRequested(const kelvra::CanvasRect& target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void requestAt(const QPointF& point);
    void invalidate();
    void renderBoard();

    const DesignEnvironment& design_;
    PlacedNodes nodes_;
    CanvasRect layoutBounds_;
    std::optional<Uuid> selected_;
    CanvasRect visible_;
    QPixmap board_;
    bool boardValid_ = false;
};

// What floats over the canvas: the minimap, shown only while the board has nodes. Placed as a
// child of the widget it floats over (the canvas, so that it hides with it), it shows itself and
// keeps 16 points in from that widget's trailing and bottom edges. While the board has no nodes it shows
// nothing and lets the pointer through.
class CanvasOverlayCluster : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 16;

    CanvasOverlayCluster(const DesignEnvironment& design, QWidget* canvasArea);

    MiniMapView* miniMap() const { return miniMap_; }
    // Whether the board has any node (its allNodes is not empty).
    void setHasNodes(bool hasNodes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    MiniMapView* miniMap_;
};

}  // namespace kelvra
