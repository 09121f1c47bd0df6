/*
 * Paints the memory badge and runs its pulse and its popover. A status change from the monitor
 * updates the texts and size, then decides whether the pulse starts; the animation only moves
 * pulseProgress_, which painting turns into scale and opacity. Whether the dot or the triangle
 * shows is asked afresh from the monitor's status each time, so size, pulse and drawing agree. A
 * click builds a new popover or closes the open one.
 */
#include "presentation/views/shell/memory_indicator.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVariantAnimation>

#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/shell/memory_pressure_monitor.h"
#include "presentation/viewmodels/shell/memory_status_texts.h"
#include "presentation/views/shell/memory_indicator_popover.h"

namespace kelvra {
namespace {

constexpr int kBadgeInset = 6;
constexpr int kDot = 10;
constexpr int kTriangle = 14;
constexpr int kPulseMillis = 900;
// At full swell the 14 pixel triangle is 17.5 wide, still inside the 26 that sizeHint() gives it.
constexpr qreal kPulseScale = 1.25;
constexpr qreal kPulseOpacity = 0.7;
// Swells when a warning appears; afterwards the triangle stays still.
constexpr int kPulses = 3;

}  // namespace

MemoryIndicator::MemoryIndicator(const DesignEnvironment& design, MemoryPressureMonitor& monitor,
                                 QWidget* parent)
    : QAbstractButton(parent),
      design_(design),
      monitor_(monitor),
      pulseAnimation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("memory-indicator"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);

    // One swell and fade takes 0.9 s, eased at both ends; the way back as long.
    pulseAnimation_->setStartValue(0.0);
    pulseAnimation_->setEndValue(1.0);
    // One loop covers both ways, 1800 ms, so three loops last 5.4 s.
    pulseAnimation_->setDuration(2 * kPulseMillis);
    pulseAnimation_->setLoopCount(kPulses);
    connect(pulseAnimation_, &QAbstractAnimation::finished, this, &MemoryIndicator::pulseEnded);
    connect(pulseAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toDouble();
        // Folds the loop into out and back: t = 0.25 gives 0.5, 0.5 gives 1, 0.75 gives 0.5 again,
        // so each loop ends at rest.
        const qreal leg = t < 0.5 ? t * 2 : (1 - t) * 2;
        pulseProgress_ = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(leg);
        update();
    });

    connect(this, &QAbstractButton::clicked, this, &MemoryIndicator::togglePopover);
    connect(&monitor_, &MemoryPressureMonitor::statusChanged, this, &MemoryIndicator::statusChanged);
    followDesignEnvironment(design_, this, [this] {
        startPulseIfNeeded();
        update();
    });
    statusChanged();
}

MemoryIndicator::~MemoryIndicator() {
    // The popover has no parent, so nothing else would delete it with the badge. The pointer is
    // already null if it closed and deleted itself.
    if (popover_) delete popover_.data();
}

QColor MemoryIndicator::levelColor(MemoryManager::Indicator level, const DesignEnvironment& design) {
    const SVTheme& t = design.theme();
    switch (level) {
        case MemoryManager::Indicator::green:
            return t.successGreen;
        case MemoryManager::Indicator::yellow:
            return t.warningYellow;
        case MemoryManager::Indicator::orange:
            // The desktop's usual orange, a little deeper on light backgrounds to stand out.
            return design.darkAppearance() ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xD9, 0x6E, 0x00);
        case MemoryManager::Indicator::red:
            return t.errorRed;
    }
    return t.successGreen;
}

bool MemoryIndicator::showsTriangle() const {
    return MemoryStatusTexts::isHighLevel(monitor_.status());
}

QSize MemoryIndicator::sizeHint() const {
    const int glyph = showsTriangle() ? kTriangle : kDot;
    return QSize(glyph + 2 * kBadgeInset, glyph + 2 * kBadgeInset);
}

void MemoryIndicator::statusChanged() {
    const auto& status = monitor_.status();
    setToolTip(MemoryStatusTexts::helpText(status));
    setAccessibleName(MemoryStatusTexts::accessibilityLabel(status));
    // The hint changes between 22 pixels for the dot and 26 for the triangle, so the layout has to
    // ask again.
    updateGeometry();
    startPulseIfNeeded();
    update();
}

// Safe to call on any change: it stops, starts or leaves the pulse according to the present level
// and the reduce-motion setting. Under reduce motion the level is not recorded as played.
void MemoryIndicator::startPulseIfNeeded() {
    if (!showsTriangle()) pulsedLevel_.reset();
    if (!showsTriangle() || design_.accessibility().reduceMotion()) {
        pulseAnimation_->stop();
        // Stopping an animation midway does not emit finished(), so the resting state is set by
        // hand.
        pulseEnded();
        return;
    }
    // A warning pulses once as it appears, and again only when it rises.
    const MemoryManager::Indicator level = MemoryStatusTexts::level(monitor_.status());
    // Relies on the enumerators rising with severity. After red, a fall to orange and a return to
    // red stay still; only leaving the warning levels clears the memory.
    if (pulsedLevel_ && *pulsedLevel_ >= level) return;
    pulsedLevel_ = level;
    pulse_ = true;
    // start() does nothing on a running animation, so it is stopped first to begin again from
    // zero.
    pulseAnimation_->stop();
    pulseAnimation_->start();
}

void MemoryIndicator::pulseEnded() {
    // Already at rest: skips a needless repaint.
    if (!pulse_ && pulseProgress_ == 0) return;
    pulse_ = false;
    pulseProgress_ = 0;
    update();
}

void MemoryIndicator::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    if (!monitor_.status()) monitor_.refreshStatus();
    startPulseIfNeeded();
}

void MemoryIndicator::togglePopover() {
    if (popover_ && popover_->isVisible()) {
        popover_->close();
        return;
    }
    // Made anew each time: its reclaim state starts afresh.
    if (popover_) popover_->deleteLater();
    popover_ = new MemoryIndicatorPopover(design_, monitor_);
    popover_->setWindowFlag(Qt::Popup);
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    // The click that closes the popover on the badge must not open it again.
    popover_->setAttribute(Qt::WA_NoMouseReplay);
    // The final size must be known before the position, which uses width and height.
    popover_->adjustSize();
    // Below the badge, centred on it, kept on the screen.
    QPoint at = mapToGlobal(QPoint(width() / 2 - popover_->width() / 2, height() + 4));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // forbids; a popover wider than the screen then sits at the left edge. With an area of 0
        // to 1919 and a width of 240, x stops at 1679.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popover_->width())));
        // No room below, so it goes above the badge with the same gap of 4.
        if (at.y() + popover_->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - popover_->height() - 4);
    }
    popover_->move(at);
    popover_->show();
}

void MemoryIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& status = monitor_.status();
    const QColor color = levelColor(MemoryStatusTexts::level(status), design_);
    const QPointF centre = QRectF(rect()).center();

    // Drawn before the transform below, so the focus ring neither swells nor fades.
    if (hasFocus()) {
        p.setPen(QPen(design_.theme().accentBlue, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }

    const qreal swell = pulse_ ? pulseProgress_ : 0;
    // With the origin at the centre, scaling grows the glyph evenly on all sides. Half a swell
    // gives scale 1.125 and opacity 0.85.
    p.translate(centre);
    p.scale(1 + (kPulseScale - 1) * swell, 1 + (kPulseScale - 1) * swell);
    p.setOpacity(1 - (1 - kPulseOpacity) * swell);

    if (showsTriangle()) {
        const QPixmap glyph = SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), kTriangle,
                                                 color, devicePixelRatioF());
        p.drawPixmap(QPointF(-kTriangle / 2.0, -kTriangle / 2.0), glyph);
        return;
    }
    const QRectF dot(-kDot / 2.0, -kDot / 2.0, kDot, kDot);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(dot);
    // A faint light rim drawn inside the edge.
    QColor rim(Qt::white);
    rim.setAlphaF(0.25);
    p.setPen(QPen(rim, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace kelvra
