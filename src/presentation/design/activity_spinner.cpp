/*
 * Draws a ring of fading spokes and turns it with a timer. Each tick moves the phase on by one
 * spoke and asks for a repaint; painting works out a spoke's opacity from how far it lies behind
 * the phase. Showing and hiding the widget start and stop the timer, so a hidden spinner keeps its
 * phase and goes on from there.
 */
#include "presentation/design/activity_spinner.h"

#include <QPainter>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {
namespace {

constexpr int kSpokes = 12;

}  // namespace

ActivitySpinner::ActivitySpinner(const DesignEnvironment& design, int pixelSize, QWidget* parent)
    : QWidget(parent), design_(design), pixelSize_(pixelSize) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Loading"));
    // Integer division gives 1000 / 12 = 83 ms a step, so a full turn takes 996 ms.
    timer_.setInterval(1000 / kSpokes);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % kSpokes;
        update();
    });
    followDesignEnvironment(design_, this, [this] { update(); });
}

void ActivitySpinner::showEvent(QShowEvent*) {
    timer_.start();
}

void ActivitySpinner::hideEvent(QHideEvent*) {
    timer_.stop();
}

void ActivitySpinner::setTint(std::optional<QColor> tint) {
    tint_ = std::move(tint);
    update();
}

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    const qreal thickness = std::max(1.5, side / 11.0);
    p.translate(width() / 2.0, height() / 2.0);
    QColor colour = tint_.value_or(design_.theme().textSecondary);
    for (int i = 0; i < kSpokes; ++i) {
        // The newest spoke is drawn fully, the ones behind it fade out.
        const int age = (phase_ - i + kSpokes) % kSpokes;
        // Ages run from 0 to 11, so the alpha falls from 1.0 to 0.23; it replaces any alpha the
        // tint had.
        colour.setAlphaF(1.0 - 0.07 * age);
        p.setPen(QPen(colour, thickness, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * M_PI * i / kSpokes;
        // Angle 0 points up, since y grows downwards, and the spokes go clockwise: i = 3 gives (1,
        // 0).
        const QPointF dir(std::sin(angle), -std::cos(angle));
        // The round cap reaches half a thickness past the line's end, so the line stops that much
        // short of the edge.
        p.drawLine(dir * inner, dir * (outer - thickness / 2));
    }
}

}  // namespace kelvra
