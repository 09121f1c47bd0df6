/*
 * Paints the backdrop behind the canvas as either a still grid or a particle field whose picture
 * follows from the clock's time and the view's size. Changes of setting, theme or reduce-motion
 * meet in refresh(), which picks the background, shows or hides a particles-only view and starts
 * or stops the frame timer. A tick runs advanceFrame(), which repaints where the particles were
 * and where they now are. The repaint region and the painting both work from frameSeconds_, so the
 * cached region has to be dropped whenever the time, size or background changes.
 */
#include "presentation/views/canvas/canvas_background_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/canvas/canvas_view_support.h"
#include "shared/task.h"

namespace kelvra {

namespace {

// The grid's lines: black at 5 % opacity, one point wide.
constexpr int kGridLineAlpha = 13;

// The grid line's colour laid over `background` once, so that the lines are filled as opaque
// one-point rectangles: the straight memory fill, where thin translucent lines would be blended
// span by span (each vertical line a span per row).
QColor gridLineOver(const QColor& background) {
    // Black adds nothing to a channel, so only the background's share is left: 200 becomes 200 *
    // 242 / 255 = 189.
    const auto mix = [](int channel) { return channel * (255 - kGridLineAlpha) / 255; };
    return QColor(mix(background.red()), mix(background.green()), mix(background.blue()));
}

constexpr double kParticleLineWidth = 0.6;

CanvasSize sizeOf(const QWidget* widget) {
    return {static_cast<double>(widget->width()), static_cast<double>(widget->height())};
}

QRectF lineBox(const CanvasPoint& a, const CanvasPoint& b) {
    // The ends come in either order, and normalized() keeps width and height from being negative.
    // A level or upright line still has a box without area, which intersects nothing, so the
    // callers widen it by a point on each side.
    return QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
}

}  // namespace

void ParticleSettings::set(bool particlesEnabled, bool reduceAnimations) {
    if (particlesEnabled == particlesEnabled_ && reduceAnimations == reduceAnimations_) return;
    // Both values are stored before the signal goes out, so a follower reading them in its slot
    // sees the new pair.
    particlesEnabled_ = particlesEnabled;
    reduceAnimations_ = reduceAnimations;
    emit changed();
}

CanvasBackgroundView::CanvasBackgroundView(const DesignEnvironment& design, const TimeSource& clock,
                                           ParticleField field, QWidget* parent)
    : QWidget(parent), design_(design), clock_(clock), field_(field) {
    setObjectName(QStringLiteral("canvas-background"));
    // Qt no longer clears the widget before painting, so paintEvent() has to cover the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    frames_.setInterval(kFrameIntervalMs);
    frames_.setTimerType(Qt::PreciseTimer);
    connect(&frames_, &QTimer::timeout, this, &CanvasBackgroundView::advanceFrame);
    frameSeconds_ = toReferenceSeconds(clock_.now());
    followDesignEnvironment(design_, this, [this] { refresh(); });
}

void CanvasBackgroundView::setParticleSettings(bool particlesEnabled, bool reduceAnimations) {
    particlesEnabled_ = particlesEnabled;
    reduceAnimations_ = reduceAnimations;
    refresh();
}

void CanvasBackgroundView::follow(const ParticleSettings& settings) {
    const auto take = [this, &settings] {
        setParticleSettings(settings.particlesEnabled(), settings.reduceAnimations());
    };
    // With this view as the context, the connection ends when either object is destroyed, so the
    // captured reference is used only while the settings exist.
    connect(&settings, &ParticleSettings::changed, this, take);
    take();
}

void CanvasBackgroundView::setParticlesOnly(bool particlesOnly) {
    particlesOnly_ = particlesOnly;
    refresh();
}

void CanvasBackgroundView::refresh() {
    const auto chosen = backgrounds::chooseBackground(
        particlesEnabled_, design_.accessibility().reduceMotion(), reduceAnimations_);
    // Only a real switch of background takes a new time. A theme change alone repaints the
    // particles where they stand.
    if (chosen != background_) {
        background_ = chosen;
        frameSeconds_ = toReferenceSeconds(clock_.now());
        frameRegionKnown_ = false;
    }
    if (particlesOnly_ && parentWidget()) setVisible(background_ == backgrounds::Background::particles);
    runTimerIfShown();
    update(canvasview::visibleArea(this));
}

void CanvasBackgroundView::runTimerIfShown() {
    if (background_ == backgrounds::Background::particles && isVisible()) {
        // Starting a running QTimer would begin its interval again, and frequent refreshes could
        // then hold back the next frame.
        if (!frames_.isActive()) frames_.start();
    } else {
        frames_.stop();
    }
}

void CanvasBackgroundView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    runTimerIfShown();
}

void CanvasBackgroundView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    runTimerIfShown();
}

void CanvasBackgroundView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frameRegionKnown_ = false;
    // Particles sit where the time puts them modulo the size: all of them move.
    update(canvasview::visibleArea(this));
}

void CanvasBackgroundView::advanceFrame() {
    if (background_ != backgrounds::Background::particles) return;
    const QRect visible = canvasview::visibleArea(this);
    if (visible.isEmpty()) return;  // nothing of the field on screen: no work, no repaint
    // The old region has to be read before the time moves on. Taken afterwards, it would miss the
    // places the particles have left, and their old picture would stay on screen.
    QRegion dirty = particleRegion();
    frameSeconds_ = toReferenceSeconds(clock_.now());
    frameRegionKnown_ = false;
    dirty += particleRegion();
    update(dirty & visible);
}

QRegion CanvasBackgroundView::particleRegion() {
    if (frameRegionKnown_) return frameRegion_;
    const auto points = backgrounds::particlePositions(field_.count, frameSeconds_, sizeOf(this));
    // The extra point leaves room for the smoothed edge: a radius of 1.8 gives a pad of 2.8 and a
    // box 5.6 points wide before it is aligned outward to whole pixels.
    const double pad = field_.dotRadius + 1;
    QRegion region;
    for (const CanvasPoint& p : points) {
        region += QRectF(p.x - pad, p.y - pad, 2 * pad, 2 * pad).toAlignedRect();
    }
    for (const auto& [i, j] : backgrounds::particleConnections(points, field_.connectionDistance)) {
        region += lineBox(points[i], points[j]).adjusted(-1, -1, 1, 1).toAlignedRect();
    }
    frameRegion_ = region;
    frameRegionKnown_ = true;
    return region;
}

void CanvasBackgroundView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, design_.theme().solvarineBackground);
    if (background_ == backgrounds::Background::particles) {
        paintParticles(painter, area);
    } else {
        paintGrid(painter, area);
    }
}

void CanvasBackgroundView::paintGrid(QPainter& painter, const QRect& area) const {
    const QColor line = gridLineOver(design_.theme().solvarineBackground);
    const QRect shown = area & rect();
    for (double x : backgrounds::gridLines(width(), shown.left(), shown.right())) {
        painter.fillRect(QRect(static_cast<int>(x), shown.top(), 1, shown.height()), line);
    }
    for (double y : backgrounds::gridLines(height(), shown.top(), shown.bottom())) {
        painter.fillRect(QRect(shown.left(), static_cast<int>(y), shown.width(), 1), line);
    }
}

void CanvasBackgroundView::paintParticles(QPainter& painter, const QRect& area) const {
    const auto points = backgrounds::particlePositions(field_.count, frameSeconds_, sizeOf(this));
    if (points.empty()) return;
    const SVTheme& theme = design_.theme();
    const double r = field_.dotRadius;
    // Widened by the radius and a point, so that a dot centred just outside the exposed area still
    // paints the part that reaches into it.
    const QRectF shown = QRectF(area).adjusted(-r - 1, -r - 1, r + 1, r + 1);
    painter.setRenderHint(QPainter::Antialiasing);

    QVector<QLineF> lines;
    for (const auto& [i, j] : backgrounds::particleConnections(points, field_.connectionDistance)) {
        if (!lineBox(points[i], points[j]).adjusted(-1, -1, 1, 1).intersects(shown)) continue;
        lines.push_back(QLineF(points[i].x, points[i].y, points[j].x, points[j].y));
    }
    painter.setPen(QPen(theme.particleLine, kParticleLineWidth));
    painter.drawLines(lines);

    // The dots, filled together. A dot this small is drawn as a 16-sided polygon: the same
    // picture without flattening curves for every dot in every frame.
    static const QPolygonF unitDot = [] {
        QPolygonF polygon;
        constexpr int kSides = 16;
        for (int k = 0; k < kSides; ++k) {
            const double a = 2 * M_PI * k / kSides;
            polygon << QPointF(std::cos(a), std::sin(a));
        }
        return polygon;
    }();
    QPainterPath dots;
    // Dots may overlap. The default odd-even rule would leave a hole where two of them cross,
    // while the winding rule keeps the overlap filled.
    dots.setFillRule(Qt::WindingFill);
    for (const CanvasPoint& p : points) {
        if (!QRectF(p.x - r, p.y - r, 2 * r, 2 * r).intersects(shown)) continue;
        // The transform scales by r and then shifts to the particle: with r = 1.8 and a particle
        // at (50, 20), the unit point (1, 0) lands on (51.8, 20).
        dots.addPolygon(QTransform(r, 0, 0, r, p.x, p.y).map(unitDot));
        dots.closeSubpath();
    }
    painter.fillPath(dots, theme.particleColor);
}

}  // namespace kelvra
