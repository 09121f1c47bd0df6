#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "domain/layout/placed_node.h"
#include "shared/uuid.h"

class QVariantAnimation;

namespace kelvra {

class DesignEnvironment;

// The parent–child links of the board as bus lines under the cards, with the chain from the root
// to the selected node drawn again on top, thicker, in the highlight colour and (with standard
// contrast) with a soft glow. Fills the canvas plane (a filling layer of the scroll host), so its
// points are canvas points; it takes no pointer input.
//
// The lines near the visible area are worked out and drawn into a cached image that covers the
// visible area with a margin round it; painting copies from that image, so scrolling within the
// margin works nothing out again. New nodes, a new selection, a change of appearance or contrast,
// or a view that has left the image draws the image afresh.
//
// Each time it is shown the lines draw themselves in over 0.3 s (ease-out), drawn straight onto
// the layer frame by frame, the image made only once they stand; while reduce motion is on they
// are there at once.
class EdgeLayerView : public QWidget {
    Q_OBJECT
public:
    // How far the cached image reaches beyond the visible area on every side.
    static constexpr int kImageMargin = 256;

    // How the lines are stroked for a contrast setting.
    struct Stroke {
        double baseWidth;
        double highlightWidth;
        double glowRadius;  // 0: no glow
        bool baseInHighlightColour;
    };
    static Stroke strokeFor(bool increasedContrast);

    explicit EdgeLayerView(const DesignEnvironment& design, QWidget* parent = nullptr);

    // The nodes to link, with their card centres (the laid-out nodes, not those hidden under a
    // collapsed node).
    void setNodes(PlacedNodes nodes);
    void setSelectedNodeId(const std::optional<Uuid>& id);

    // How much of the lines' length is drawn, 0…1 (the draw-in).
    double trim() const { return trim_; }
    // How many times the cached image has been drawn.
    std::uint64_t imageRenders() const { return imageRenders_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void invalidate();
    // A new point of the draw-in: a paint only when there are lines it changes (the animation
    // starts at the first show, usually before a board has arrived).
    void setTrim(double trim);
    // The part of this layer its ancestors let show, in its own points.
    QRect visibleArea() const;
    // Works out the lines for `view` and draws those within `area` (both in canvas points).
    void drawLines(QPainter& painter, const QRect& view, const QRect& area) const;
    void renderImage(const QRect& view);

    const DesignEnvironment& design_;
    PlacedNodes nodes_;
    std::optional<Uuid> selected_;
    double trim_ = 0;
    QVariantAnimation* drawIn_ = nullptr;

    QImage image_;
    QRect imageRect_;
    bool imageValid_ = false;
    std::uint64_t imageRenders_ = 0;
};

}  // namespace kelvra
