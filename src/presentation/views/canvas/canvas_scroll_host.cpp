/*
 * Scrolls a content widget inside a QScrollArea and reports which part of it is visible. Layout
 * bounds and viewport resizes both feed the document size, and a resize of the content widget in
 * turn stretches the filling layers through the event filter. Panning, centring and jumps to an
 * origin set the two scroll bars, and the bars' movement comes back through scrollContentsBy,
 * which sends out the visible rectangle when it differs from the last one sent. At most one
 * centring animation is current; a new request, a jump, the wheel or a press on the viewport ends
 * it.
 */
#include "presentation/views/canvas/canvas_scroll_host.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "domain/layout/scroll_geometry.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

namespace {

// The scroll that carries out an animated centring.
const Animation& centringAnimationToken() {
    static const Animation token{.curve = Animation::Curve::easeOut, .duration = 0.4};
    return token;
}

// Clamps before the cast so that a huge extent cannot overflow int, and rounds up so that a
// fractional edge is not cut off: 1600.2 becomes 1601.
int toInt(double value) {
    return static_cast<int>(std::ceil(std::clamp(value, 0.0, scrolling::kMaxDocumentExtent)));
}

// A bar value for `value`, kept within the bar's range as the bar itself would keep it (and
// within int, which a huge target would overflow).
int barValue(const QScrollBar* bar, double value) {
    // With a bar range of 0 to 800, 120.5 gives 121 and 1e12 gives 800.
    return static_cast<int>(std::lround(
        std::clamp(value, static_cast<double>(bar->minimum()), static_cast<double>(bar->maximum()))));
}

// Overlay scroll bars: laid over the canvas instead of beside it, thin, shown while the view
// scrolls and faded out after, as the window system's style draws transient bars.
class OverlayScrollBarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ScrollBar_Transient) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

CanvasScrollHost::CanvasScrollHost(const DesignEnvironment& design, QWidget* parent)
    : QScrollArea(parent), design_(design), content_(new QWidget) {
    setObjectName(QStringLiteral("canvas-scroll-host"));
    setAccessibleName(QStringLiteral("Canvas"));
    setFrameShape(QFrame::NoFrame);
    // The host sizes the content itself in resizeDocument; a resizable widget would be fitted to
    // the viewport by QScrollArea instead.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* overlayBars = new OverlayScrollBarStyle;
    // setStyle does not take ownership, so the parent is what deletes the style. A widget's style
    // does not pass to its children either, hence the separate calls for both bars.
    overlayBars->setParent(this);
    setStyle(overlayBars);
    horizontalScrollBar()->setStyle(overlayBars);
    verticalScrollBar()->setStyle(overlayBars);
    // The scroll bars take the theme's colours; the plane paints itself through its layers.
    applyThemePalette(design_, this, &SVTheme::solvarineBackground);
    viewport()->setAutoFillBackground(false);
    content_->setObjectName(QStringLiteral("canvas-content"));
    content_->installEventFilter(this);
    // The visible area counts as zero here; the viewport's Resize event computes the size again
    // with the real one.
    const CanvasSize initial = scrolling::documentSize(layoutBounds_, {0, 0});
    content_->resize(toInt(initial.width), toInt(initial.height));
    setWidget(content_);
}

CanvasScrollHost::~CanvasScrollHost() {
    stopCentring();
    // The layers are children: QWidget's destructor deletes them after this object's members are
    // gone, so their destroyed signal must no longer reach the layer list.
    for (QWidget* layer : fillingLayers_) disconnect(layer, &QObject::destroyed, this, nullptr);
}

void CanvasScrollHost::addFillingLayer(QWidget* layer) {
    layer->setParent(content_);
    // The event filter only reacts to later resizes, so a new layer needs its first geometry here.
    layer->setGeometry(content_->rect());
    fillingLayers_.push_back(layer);
    connect(layer, &QObject::destroyed, this, [this, layer] { std::erase(fillingLayers_, layer); });
    // Lowering from the top layer down leaves the first layer at the bottom.
    for (auto it = fillingLayers_.rbegin(); it != fillingLayers_.rend(); ++it) (*it)->lower();
    // Changing the parent hides a widget, so the layer has to be shown again.
    layer->show();
}

void CanvasScrollHost::setLayoutBounds(const CanvasRect& bounds) {
    if (sameRect(bounds, layoutBounds_)) return;
    layoutBounds_ = bounds;
    resizeDocument();
}

CanvasRect CanvasScrollHost::visibleRect() const {
    // The content sits at the negated scroll offset within the viewport: at (-300, -120) the
    // visible part starts at (300, 120).
    const QPoint offset = -content_->pos();
    return {static_cast<double>(offset.x()), static_cast<double>(offset.y()),
            static_cast<double>(viewport()->width()), static_cast<double>(viewport()->height())};
}

void CanvasScrollHost::centreOn(const CanvasRect& target, CentringMotion motion) {
    // Without an origin the request is dropped before stopCentring, so a centring already running
    // goes on.
    const std::optional<CanvasPoint> origin = scrolling::centringOrigin(target, visibleRect());
    if (!origin) return;
    stopCentring();
    // The end is limited to the bars' range beforehand, so the easing runs over the distance that
    // can really be scrolled and does not stall at an edge.
    const QPointF end(barValue(horizontalScrollBar(), origin->x), barValue(verticalScrollBar(), origin->y));
    const std::optional<Animation> animation =
        motion == CentringMotion::animated ? design_.animation(centringAnimationToken()) : std::nullopt;
    const QPointF start(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (!animation || start == end) {
        scrollTo(end);
        return;
    }
    centring_ = new QVariantAnimation(this);
    centring_->setStartValue(start);
    centring_->setEndValue(end);
    centring_->setDuration(animation->durationMs());
    centring_->setEasingCurve(animation->easingCurve());
    connect(centring_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { scrollTo(value.toPointF()); });
    connect(centring_, &QVariantAnimation::finished, this, [this, running = centring_] {
        // A newer centring may have taken the member's place, so it is cleared only if it still
        // points to this animation. Deletion is deferred because the animation is still emitting
        // its signal.
        if (centring_ == running) centring_ = nullptr;
        running->deleteLater();
    });
    centring_->start();
}

void CanvasScrollHost::scrollToOrigin(const CanvasPoint& origin) {
    // Clamping lets NaN through, and rounding it to an integer gives no defined value.
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
    stopCentring();
    scrollTo(QPointF(origin.x, origin.y));
}

void CanvasScrollHost::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QScrollArea::mousePressEvent(event);
    pressedAt_ = event->globalPosition();
    lastPanAt_ = *pressedAt_;
    panning_ = false;
    event->accept();
}

void CanvasScrollHost::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return QScrollArea::mouseMoveEvent(event);
    const QPointF at = event->globalPosition();
    // lastPanAt_ still holds the press position at this point, so the first step makes up the
    // distance covered before the threshold: with a threshold of 10, a move of 12 pans by 12.
    if (!panning_ && (at - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
        panning_ = true;
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    if (panning_) {
        // The plane follows the pointer.
        const QPointF step = at - lastPanAt_;
        // Advances even when the bars are at their limit, so turning back after pushing past an
        // edge moves the plane at once.
        lastPanAt_ = at;
        scrollTo(QPointF(horizontalScrollBar()->value() - step.x(), verticalScrollBar()->value() - step.y()));
    }
    event->accept();
}

void CanvasScrollHost::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressedAt_) return QScrollArea::mouseReleaseEvent(event);
    const bool clicked = !panning_;
    pressedAt_.reset();
    if (panning_) viewport()->unsetCursor();
    panning_ = false;
    event->accept();
    // Emitted last, when the press state is already reset for whatever the receivers do.
    if (clicked) emit backgroundClicked();
}

void CanvasScrollHost::wheelEvent(QWheelEvent* event) {
    // Shift turns the wheel sideways (the scroll bar itself would page with it).
    if (event->modifiers() & Qt::ShiftModifier) {
        const QPoint pixels = event->pixelDelta();
        const QPoint angle = event->angleDelta();
        // Pixel deltas are used as they are; angle deltas count 120 per notch. With a single step
        // of 20 and 3 lines, one notch gives 120 * 20 * 3 / 120 = 60. Dividing last keeps small
        // deltas: 15 gives 7 rather than 0.
        const int along = !pixels.isNull() ? (pixels.y() != 0 ? pixels.y() : pixels.x())
                                           : (angle.y() != 0 ? angle.y() : angle.x()) *
                                                 horizontalScrollBar()->singleStep() *
                                                 QApplication::wheelScrollLines() / 120;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - along);
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

void CanvasScrollHost::scrollContentsBy(int dx, int dy) {
    // The base class moves the content first; visibleRect reads that position.
    QScrollArea::scrollContentsBy(dx, dy);
    pushVisibleRect();
}

bool CanvasScrollHost::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize: {
            const bool handled = QScrollArea::viewportEvent(event);
            resizeDocument();
            // A resize can change the visible size without moving a bar, in which case
            // scrollContentsBy does not run.
            pushVisibleRect();
            return handled;
        }
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
            // The user takes over: a running centring gives way.
            stopCentring();
            break;
        default:
            break;
    }
    return QScrollArea::viewportEvent(event);
}

bool CanvasScrollHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize) {
        for (QWidget* layer : fillingLayers_) layer->setGeometry(content_->rect());
    }
    // The event must be passed on: QScrollArea watches the same widget to update the bars' ranges.
    return QScrollArea::eventFilter(watched, event);
}

void CanvasScrollHost::resizeDocument() {
    const QSize visible = viewport()->size();
    const CanvasSize size = scrolling::documentSize(
        layoutBounds_, {static_cast<double>(visible.width()), static_cast<double>(visible.height())});
    content_->resize(toInt(size.width), toInt(size.height));
}

void CanvasScrollHost::pushVisibleRect() {
    const CanvasRect rect = visibleRect();
    if (lastPushedRect_ && *lastPushedRect_ == rect) return;
    // Stored before emitting, so that a receiver that causes another push is compared with the
    // current rectangle.
    lastPushedRect_ = rect;
    emit visibleRectChanged(rect);
}

void CanvasScrollHost::scrollTo(const QPointF& origin) {
    // Each bar reports by itself, so a diagonal move from (300, 120) to (288, 130) sends (288,
    // 120) and then (288, 130).
    horizontalScrollBar()->setValue(barValue(horizontalScrollBar(), origin.x()));
    verticalScrollBar()->setValue(barValue(verticalScrollBar(), origin.y()));
}

void CanvasScrollHost::stopCentring() {
    if (!centring_) return;
    QVariantAnimation* running = centring_;
    // Cleared before stopping, so that code run by the stop already finds no current centring.
    centring_ = nullptr;
    running->stop();
    running->deleteLater();
}

}  // namespace kelvra
