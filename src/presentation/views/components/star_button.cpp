/*
 * Draws one star, filled or empty, scaled with the text size. A click doesn't change the star by
 * itself: the owner handles it and calls setFilled().
 */
#include "presentation/views/components/star_button.h"

#include <QPainter>

#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

StarButton::StarButton(const DesignEnvironment& design, int value, Look look, QWidget* parent)
    : QAbstractButton(parent), design_(design), look_(look) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(value == 1 ? QStringLiteral("1 star") : QStringLiteral("%1 stars").arg(value));
    followDesignEnvironment(design_, this, [this] {
        updateGeometry();
        update();
    });
}

QColor StarButton::yellow() {
    return QColor(0xFF, 0xCC, 0x00);
}

void StarButton::setFilled(bool on) {
    if (filled_ == on) return;
    filled_ = on;
    update();
}

int StarButton::side() const {
    // The cast cuts off the fraction: 16 pixels at a text scale of 1.3 give 20, not 21.
    return static_cast<int>(look_.pixels * design_.accessibility().textScale());
}

QSize StarButton::sizeHint() const {
    // Leaves 3 pixels on each side of the star, as paintEvent() centres it and draws the focus
    // ring along the widget's edge.
    return QSize(side() + 6, side() + 6);
}

void StarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const SVTheme& theme = design_.theme();
    const int size = side();
    // look_ names theme members rather than fixed colours, so each paint takes them from the
    // current theme.
    const QColor color = legibleOn(filled_ ? yellow() : theme.*look_.empty, theme.*look_.background, 3.0);
    const QPixmap pixmap = SymbolIcon::pixmap(filled_ ? QStringLiteral("star.fill") : QStringLiteral("star"),
                                              size, color, devicePixelRatioF());
    p.drawPixmap(QPoint((width() - size) / 2, (height() - size) / 2), pixmap);
    if (hasFocus()) paintFocusRing(p, QRectF(rect()), 4, theme);
}

}  // namespace kelvra
