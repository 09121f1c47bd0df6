/*
 * Draws a check box by hand from theme colours, while QCheckBox keeps the state and the clicks.
 * boxSize is the shared measure: the size hint, the box, the check mark and the start of the text
 * all derive from it, so they scale together.
 */
#include "presentation/design/themed_check_box.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

ThemedCheckBox::ThemedCheckBox(const DesignEnvironment& design, const QString& text, Font font,
                               ThemeColor textColor, QWidget* parent)
    : QCheckBox(text, parent), design_(design), font_(std::move(font)), textColor_(textColor) {
    setCursor(Qt::PointingHandCursor);
    // Runs once now and again on each change; without a font function the widget keeps the font it
    // has.
    followDesignEnvironment(design_, this, [this] {
        if (font_) setFont(font_());
        updateGeometry();
        update();
    });
}

int ThemedCheckBox::boxSize() const {
    // Rounds to whole pixels: a text scale of 1.25 gives 17.5, hence 18.
    return static_cast<int>(std::lround(kBox * design_.accessibility().textScale()));
}

QSize ThemedCheckBox::sizeHint() const {
    const int box = boxSize();
    // A box without text (its words stand beside it in a label of their own) is the box alone.
    if (text().isEmpty()) return QSize(box + 4, box + 4);
    const QFontMetrics fm(font());
    return QSize(box + kGap + fm.horizontalAdvance(text()) + 4, std::max(box, fm.height()) + 4);
}

void ThemedCheckBox::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = boxSize();
    // The half-pixel offsets let the 1-pixel edge cover whole pixels. With side 14 and height 20
    // the box starts at 1.5, 3.5 and is 13 square.
    const QRectF box(1.5, (height() - side) / 2.0 + 0.5, side - 1, side - 1);
    const qreal radius = 3 * design_.accessibility().textScale();
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    if (isChecked()) {
        p.fillPath(shape, isEnabled() ? t.accentBlue : t.textTertiary);
        // The mark is centred in the box: at side 14 it is 10 wide, leaving 1.5 on each side.
        const int mark = side - 4;
        p.drawPixmap(
            QPointF(box.left() + (box.width() - mark) / 2.0, box.top() + (box.height() - mark) / 2.0),
            SymbolIcon::pixmap(QStringLiteral("checkmark"), mark, Qt::white, devicePixelRatioF()));
    } else {
        p.fillPath(shape, t.inputBackground);
        // The edge keeps a contrast of 3 to 1 with the box (non-text contrast), also on a dark sheet.
        p.setPen(QPen(legibleOn(t.textTertiary, t.inputBackground, 3.0), 1));
        p.drawPath(shape);
    }
    if (hasFocus()) {
        // The ring lies outside the box, as it has the same accent colour as a checked box's fill.
        p.setPen(QPen(t.accentBlue, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1, radius + 1);
    }
    p.setFont(font());
    p.setPen(isEnabled() ? t.*textColor_ : t.textTertiary);
    // The text starts at side + kGap, 20 at scale 1, matching the width sizeHint reserves before
    // it.
    p.drawText(QRect(side + kGap, 0, width() - side - kGap, height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

}  // namespace kelvra
