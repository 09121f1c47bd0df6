/*
 * Paints a layered backdrop from nothing but a size and a theme. paint() stacks a vertical base
 * gradient, the wave bands and a radial glow in that order, each blending over what is already
 * there. It is static and takes any painter, and the widget's paintEvent() merely hands it the
 * current size and theme.
 */
#include "presentation/views/accounts/waving_gradient_background.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

namespace {

// Multiplies the alpha instead of replacing it, so a theme colour that is already translucent
// stays so: 0.5 scaled by 0.8 gives 0.4.
QColor scaledAlpha(QColor color, qreal alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

}  // namespace

WavingGradientBackground::WavingGradientBackground(const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent), design_(design) {
    // Clicks pass through to whatever lies beneath the backdrop.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    followDesignEnvironment(design_, this, [this] { update(); });
}

QPainterPath WavingGradientBackground::wavePath(const QSizeF& size, const Wave& wave) {
    const qreal w = size.width(), h = size.height();
    const qreal y0 = wave.baseline * h, amplitude = wave.amplitude * h;
    const qreal segment = w / 4, inset = 0.3 * segment;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(0, y0);
    for (int i = 0; i < 4; ++i) {
        // Smaller y is higher, so even segments rise and odd ones dip. The nudge moves the control
        // points only; the joints stay on y0. A 400 × 200 view with the first wave has y0 = 60 and
        // amplitude 20, so the first segment's control points are (30, 39) and (70, 39). The curve
        // covers three quarters of that distance, peaking at 44.25.
        const qreal y = (i % 2 == 0 ? y0 - amplitude : y0 + amplitude) + wave.nudge;
        path.cubicTo(segment * i + inset, y, segment * (i + 1) - inset, y, segment * (i + 1), y0);
    }
    path.lineTo(w, h);
    path.lineTo(0, h);
    path.closeSubpath();
    return path;
}

void WavingGradientBackground::paint(QPainter& painter, const QSizeF& size, const SVTheme& theme) {
    const qreal w = size.width(), h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    QLinearGradient base(0, 0, 0, h);
    base.setColorAt(0, theme.sidebarBackground);
    base.setColorAt(1, scaledAlpha(theme.sidebarBackground, 0.96));
    painter.fillRect(QRectF(0, 0, w, h), base);

    const QColor purple = QColor::fromRgb(kPurple);
    // One left-to-right colour pair per band, matched to kWaves by index, so a band added there
    // needs a pair here.
    const std::array<std::pair<QColor, QColor>, 3> colours{{
        {theme.accentBlue, purple},
        {purple, theme.accentBlue},
        {scaledAlpha(theme.accentBlue, 0.8), scaledAlpha(purple, 0.8)},
    }};
    for (std::size_t i = 0; i < kWaves.size(); ++i) {
        QLinearGradient fill(0, 0, w, 0);
        fill.setColorAt(0, colours[i].first);
        fill.setColorAt(1, colours[i].second);
        // Each band is one layer: its opacity applies to the band as a whole.
        painter.setOpacity(kWaves[i].opacity);
        painter.fillPath(wavePath(size, kWaves[i]), fill);
    }

    painter.setOpacity(kGlowOpacity);
    const qreal radius = glowRadius(size);
    // An empty size gives radius 0, and the glow is skipped. At 400 × 600 the centre is (200, 72)
    // and the radius 300; past the radius the last, fully transparent colour continues and adds
    // nothing.
    if (radius > 0) {
        QRadialGradient glow(glowCenter(size), radius);
        glow.setColorAt(0, theme.accentBlue);
        glow.setColorAt(1, scaledAlpha(theme.accentBlue, 0));
        painter.fillRect(QRectF(0, 0, w, h), glow);
    }
    // Gives the caller's painter back its own opacity, pen and render hints.
    painter.restore();
}

void WavingGradientBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QSizeF(size()), design_.theme());
}

}  // namespace kelvra
