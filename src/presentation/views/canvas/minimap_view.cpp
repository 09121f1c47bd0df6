/*
 * Draws a small map of the board and turns pointer positions on it into requests to centre the
 * canvas. The setters ignore an unchanged value; otherwise they drop the cached picture or, for
 * the visible rectangle, only ask for a repaint, and paintEvent() redraws the picture if needed
 * before laying the frame and border over it. Dots, links, frame and pointer targets go through
 * the same projection of the layout bounds, so they agree. The map never moves the canvas: it
 * emits a signal, and its frame moves once the new visible rectangle is set. The overlay cluster
 * holds the map in its parent's corner.
 */
#include "presentation/views/canvas/minimap_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "domain/layout/uuid_index.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

namespace {

constexpr double kMinimapCornerRadius = 8;
constexpr double kDotRadius = 1.8;
constexpr double kSelectedDotRadius = 2.8;

// A filled antialiased circle of radius `r` on a transparent square; `half` is half the square's
// side in logical pixels, from its corner to the circle's centre.
struct Dot {
    QImage image;
    double half = 0;
};

Dot makeDot(double r, const QColor& colour, double dpr) {
    // The side is in device pixels, half in logical ones. Radius 1.8 at ratio 2 gives ceil(7.2) +
    // 2 = 10 pixels, and half = 10 / 4 = 2.5.
    const int side = static_cast<int>(std::ceil(2 * r * dpr)) + 2;  // room for the soft rim
    Dot dot{QImage(side, side, QImage::Format_ARGB32_Premultiplied), side / (2 * dpr)};
    // Set before the painter opens, so that the circle below is given in logical pixels.
    dot.image.setDevicePixelRatio(dpr);
    dot.image.fill(Qt::transparent);
    QPainter painter(&dot.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(dot.half, dot.half), r, r);
    return dot;
}

// Listing and running the action compare this one string, so both have to take it from here.
const QString& recenterAction() {
    static const QString name = QStringLiteral("Recenter on selection");
    return name;
}

// The minimap as assistive technology sees it: one element that is interacted with directly,
// with the recentring action.
class MiniMapAccessible : public QAccessibleWidget {
public:
    explicit MiniMapAccessible(MiniMapView* view) : QAccessibleWidget(view, QAccessible::Canvas) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {recenterAction()}; }
    void doAction(const QString& name) override {
        if (name == recenterAction()) static_cast<MiniMapView*>(widget())->recenterOnSelection();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt passes the class name with its namespace, so the literal must change if the class is renamed
// or moved. A null result leaves the object to other factories.
QAccessibleInterface* miniMapAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("kelvra::MiniMapView") && object && object->isWidgetType()) {
        return new MiniMapAccessible(static_cast<MiniMapView*>(object));
    }
    return nullptr;
}

QPainterPath panelShape(const QRectF& rect) {
    QPainterPath shape;
    shape.addRoundedRect(rect, kMinimapCornerRadius, kMinimapCornerRadius);
    return shape;
}

// A NaN or infinite coordinate fails here, and the callers then skip that point.
bool finitePoint(const CanvasPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

MiniMapView::MiniMapView(const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent), design_(design) {
    // The static makes the first minimap install the factory and later ones reuse it, so it is not
    // registered once per widget.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(miniMapAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("minimap"));
    setAccessibleName(QStringLiteral("Minimap"));
    setAccessibleDescription(
        QStringLiteral("Overview of the whole concept map. Drag to reposition the canvas."));
    setFixedSize(kWidth, kHeight);
    // The corners outside the rounded panel stay unpainted, so what lies behind must show through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The cached picture holds theme colours and a pen width that depends on contrast, so a new
    // look must drop it; a plain repaint would copy the old one.
    followDesignEnvironment(design_, this, [this] { invalidate(); });
}

void MiniMapView::setNodes(PlacedNodes nodes) {
    if (nodes == nodes_) return;
    nodes_ = std::move(nodes);
    invalidate();
}

void MiniMapView::setLayoutBounds(const CanvasRect& bounds) {
    if (sameRect(bounds, layoutBounds_)) return;
    layoutBounds_ = bounds;
    invalidate();
}

void MiniMapView::setSelectedNodeId(const std::optional<Uuid>& id) {
    if (id == selected_) return;
    selected_ = id;
    invalidate();
}

void MiniMapView::setVisibleCanvasRect(const CanvasRect& rect) {
    if (sameRect(rect, visible_)) return;
    visible_ = rect;
    update();
}

MiniMapProjection MiniMapView::projection() const {
    return MiniMapProjection(layoutBounds_, {static_cast<double>(kWidth), static_cast<double>(kHeight)});
}

// The first node with the selected id decides; if it has no finite centre, nothing is emitted. A
// centre of (500, 300) with a visible size of 400 by 200 asks for a rectangle at (300, 200) of
// that same size.
void MiniMapView::recenterOnSelection() {
    if (!selected_ || !nodes_) return;
    for (const PlacedNode& node : *nodes_) {
        if (node.id != *selected_) continue;
        if (!node.centre || !finitePoint(*node.centre)) return;
        emit centringRequested({node.centre->x - visible_.width * 0.5, node.centre->y - visible_.height * 0.5,
                                visible_.width, visible_.height});
        return;
    }
}

void MiniMapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    requestAt(event->position());
}

void MiniMapView::mouseMoveEvent(QMouseEvent* event) {
    // A move event reports no single button, so the held ones are tested; this is what makes a
    // drag recentre continuously.
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    requestAt(event->position());
}

void MiniMapView::requestAt(const QPointF& point) {
    // Without a target, as when the projection can't give one, the pointer has no effect.
    if (const auto target = projection().centringTarget({point.x(), point.y()}, visible_)) {
        emit centringRequested(*target);
    }
}

void MiniMapView::invalidate() {
    boardValid_ = false;
    update();
}

void MiniMapView::renderBoard() {
    const double dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels: 180 by 120 at ratio 1.5 becomes 270 by 180. The ratio
    // set next lets the drawing below stay in logical pixels.
    board_ = QPixmap((QSizeF(size()) * dpr).toSize());
    board_.setDevicePixelRatio(dpr);
    board_.fill(Qt::transparent);
    QPainter painter(&board_);
    painter.setRenderHint(QPainter::Antialiasing);
    const SVTheme& theme = design_.theme();
    // The clip also cuts dots and links that reach into the rounded corners.
    painter.setClipPath(panelShape(rect()));
    painter.fillRect(rect(), theme.inputBackground);
    // Marked valid before the early return below, so an empty board is cached as a plain panel and
    // not redrawn at each paint.
    boardValid_ = true;

    const MiniMapProjection map = projection();
    if (!map.canDraw() || !nodes_) return;
    const bool increased = design_.accessibility().increaseContrast();

    // Links: parent to child, straight.
    const std::vector<PlacedNode>& nodes = *nodes_;
    // Maps ids to list positions, so finding a parent needs no scan of the list for each node.
    UuidIndex index(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) index.insert(nodes[i].id, static_cast<std::uint32_t>(i));
    QPainterPath links;
    for (const PlacedNode& node : nodes) {
        if (!node.parentId || !node.centre) continue;
        const std::uint32_t parentAt = index.find(*node.parentId);
        // A link needs both ends: a parent that is not in the list, or has no centre, leaves its
        // child without a line.
        if (parentAt == UuidIndex::npos || !nodes[parentAt].centre) continue;
        const CanvasPoint a = map.toMap(*nodes[parentAt].centre), b = map.toMap(*node.centre);
        if (!finitePoint(a) || !finitePoint(b)) continue;
        links.moveTo(a.x, a.y);
        links.lineTo(b.x, b.y);
    }
    painter.strokePath(links, QPen(theme.borderDefault, increased ? 1.5 : 0.5));

    // Dots, later ones over earlier ones: copies of one dot drawn once, which costs a fraction of
    // drawing thousands of antialiased ellipses.
    const Dot dot = makeDot(kDotRadius, theme.textSecondary, dpr);
    const Dot selectedDot = makeDot(kSelectedDotRadius, theme.accentBlue, dpr);
    for (const PlacedNode& node : *nodes_) {
        if (!node.centre) continue;
        const CanvasPoint p = map.toMap(*node.centre);
        if (!finitePoint(p)) continue;
        const Dot& d = selected_ && node.id == *selected_ ? selectedDot : dot;
        // Shifts the image so that its centre falls on the point: with half = 3, a dot at (50, 40)
        // is drawn from (47, 37).
        painter.drawImage(QPointF(p.x - d.half, p.y - d.half), d.image);
    }
}

void MiniMapView::paintEvent(QPaintEvent*) {
    // The ratio can change without any setter being called, for instance when the window moves to
    // another screen, so it is compared at each paint.
    if (!boardValid_ || board_.devicePixelRatio() != devicePixelRatioF()) renderBoard();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, board_);

    const SVTheme& theme = design_.theme();
    const bool increased = design_.accessibility().increaseContrast();
    const MiniMapProjection map = projection();
    if (map.canDraw()) {
        if (const auto frame = map.mapRect(visible_)) {
            const QRectF r(frame->x, frame->y, frame->width, frame->height);
            // With increased contrast the faint tint is left out and the frame relies on a thicker
            // line.
            if (!increased) {
                QColor fill = theme.accentBlue;
                fill.setAlphaF(0.08f);
                painter.fillRect(r, fill);
            }
            painter.setPen(QPen(theme.accentBlue, increased ? 1.5 : 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r);
        }
    }
    const double border = increased ? 2 : 1;
    painter.setPen(QPen(theme.borderDefault, border));
    painter.setBrush(Qt::NoBrush);
    // A stroke lies half on each side of its path, so the path moves in by half the width: a
    // border of 2 moves in 1 and covers the outer 2 points exactly.
    const QRectF edge = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.drawRoundedRect(edge, kMinimapCornerRadius, kMinimapCornerRadius);
}

// The area may be null: then no filter is installed and place() does nothing. The cluster starts
// without nodes, so the map stays hidden until setHasNodes(true).
CanvasOverlayCluster::CanvasOverlayCluster(const DesignEnvironment& design, QWidget* canvasArea)
    : QWidget(canvasArea), miniMap_(new MiniMapView(design, this)) {
    setObjectName(QStringLiteral("canvas-overlay"));
    setFixedSize(MiniMapView::kWidth, MiniMapView::kHeight);
    setHasNodes(false);
    if (canvasArea) canvasArea->installEventFilter(this);
    place();
    // A child made after its parent is on screen stays hidden until shown itself.
    show();
}

void CanvasOverlayCluster::setHasNodes(bool hasNodes) {
    miniMap_->setVisible(hasNodes);
    // The cluster itself stays shown on an empty board, so without this it would swallow clicks in
    // its corner of the canvas.
    setAttribute(Qt::WA_TransparentForMouseEvents, !hasNodes);
}

// A resize moves the corner, and a newly added child would be stacked above the cluster, so both
// place and raise it again. The event is still passed on.
bool CanvasOverlayCluster::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void CanvasOverlayCluster::place() {
    const QWidget* area = parentWidget();
    if (!area) return;
    // In an area of 1000 by 700 the cluster lands at 1000 - 16 - 180 = 804 and 700 - 16 - 120 =
    // 564.
    move(area->width() - kInset - width(), area->height() - kInset - height());
    raise();
}

}  // namespace kelvra
