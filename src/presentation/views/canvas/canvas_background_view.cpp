#include "presentation/views/canvas/canvas_background_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/canvas/canvas_view_support.h"
#include "shared/task.h"

namespace kelvra {

namespace {

// The grid's lines: black at 5 % opacity, one point wide.
const QColor& gridLineColour() {
    static const QColor colour(0, 0, 0, 13);
    return colour;
}

constexpr double kParticleLineWidth = 0.6;

CanvasSize sizeOf(const QWidget* widget) {
    return {static_cast<double>(widget->width()), static_cast<double>(widget->height())};
}

QRectF lineBox(const CanvasPoint& a, const CanvasPoint& b) {
    return QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
}

}  // namespace

CanvasBackgroundView::CanvasBackgroundView(const DesignEnvironment& design, const TimeSource& clock,
                                           ParticleField field, QWidget* parent)
    : QWidget(parent), design_(design), clock_(clock), field_(field) {
    setObjectName(QStringLiteral("canvas-background"));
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

void CanvasBackgroundView::refresh() {
    const auto chosen = backgrounds::chooseBackground(particlesEnabled_, design_.accessibility().reduceMotion(),
                                                      reduceAnimations_);
    if (chosen != background_) {
        background_ = chosen;
        frameSeconds_ = toReferenceSeconds(clock_.now());
    }
    runTimerIfShown();
    update(canvasview::visibleArea(this));
}

void CanvasBackgroundView::runTimerIfShown() {
    if (background_ == backgrounds::Background::particles && isVisible()) {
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
    // Particles sit where the time puts them modulo the size: all of them move.
    update(canvasview::visibleArea(this));
}

void CanvasBackgroundView::advanceFrame() {
    if (background_ != backgrounds::Background::particles) return;
    const QRect visible = canvasview::visibleArea(this);
    if (visible.isEmpty()) return;  // nothing of the field on screen: no work, no repaint
    QRegion dirty = particleRegion();
    frameSeconds_ = toReferenceSeconds(clock_.now());
    dirty += particleRegion();
    update(dirty & visible);
}

QRegion CanvasBackgroundView::particleRegion() const {
    const auto points = backgrounds::particlePositions(field_.count, frameSeconds_, sizeOf(this));
    const double pad = field_.dotRadius + 1;
    QRegion region;
    for (const CanvasPoint& p : points) {
        region += QRectF(p.x - pad, p.y - pad, 2 * pad, 2 * pad).toAlignedRect();
    }
    for (const auto& [i, j] : backgrounds::particleConnections(points, field_.connectionDistance)) {
        region += lineBox(points[i], points[j]).adjusted(-1, -1, 1, 1).toAlignedRect();
    }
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
    QVector<QLineF> lines;
    const double w = width(), h = height();
    for (double x : backgrounds::gridLines(w, area.left(), area.right())) {
        lines.push_back(QLineF(x, std::max(0, area.top()), x, std::min(h, area.bottom() + 1.0)));
    }
    for (double y : backgrounds::gridLines(h, area.top(), area.bottom())) {
        lines.push_back(QLineF(std::max(0, area.left()), y, std::min(w, area.right() + 1.0), y));
    }
    painter.setPen(QPen(gridLineColour(), 1));
    painter.drawLines(lines);
}

void CanvasBackgroundView::paintParticles(QPainter& painter, const QRect& area) const {
    const auto points = backgrounds::particlePositions(field_.count, frameSeconds_, sizeOf(this));
    if (points.empty()) return;
    const SVTheme& theme = design_.theme();
    const QRectF shown = QRectF(area).adjusted(-field_.dotRadius - 1, -field_.dotRadius - 1, field_.dotRadius + 1,
                                               field_.dotRadius + 1);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath lines;
    for (const auto& [i, j] : backgrounds::particleConnections(points, field_.connectionDistance)) {
        if (!lineBox(points[i], points[j]).adjusted(-1, -1, 1, 1).intersects(shown)) continue;
        lines.moveTo(points[i].x, points[i].y);
        lines.lineTo(points[j].x, points[j].y);
    }
    painter.strokePath(lines, QPen(theme.particleLine, kParticleLineWidth));

    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.particleColor);
    const double r = field_.dotRadius;
    for (const CanvasPoint& p : points) {
        const QRectF dot(p.x - r, p.y - r, 2 * r, 2 * r);
        if (dot.intersects(shown)) painter.drawEllipse(dot);
    }
}

}  // namespace kelvra
