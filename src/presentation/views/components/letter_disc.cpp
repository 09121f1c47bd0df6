/*
 * Paints short text in white on an accent-coloured disc of fixed size. The QLabel base holds the
 * text and font, while paintEvent() does all the drawing and reads the theme each time, so a
 * design change needs only a repaint.
 */
#include "presentation/views/components/letter_disc.h"

#include <QPainter>

#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

LetterDisc::LetterDisc(const DesignEnvironment& design, int diameter, int letterPixels,
                       const QString& letters, QWidget* parent)
    : QLabel(parent), design_(design) {
    setTextFormat(Qt::PlainText);
    setText(letters);
    setFixedSize(diameter, diameter);
    setAccessibleName(QString());
    QFont f = font();
    f.setPixelSize(letterPixels);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::white);  // what is drawn, for whoever reads the palette
    setPalette(p);
    followDesignEnvironment(design_, this, [this] { update(); });
}

void LetterDisc::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(design_.theme().accentBlue);
    p.drawEllipse(QRectF(rect()));
    p.setFont(font());
    p.setPen(Qt::white);
    // Leaves 3 pixels free on each side: a disc of 32 gives the letters 26 before they are elided.
    p.drawText(rect(), Qt::AlignCenter, QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width() - 6));
}

}  // namespace kelvra
