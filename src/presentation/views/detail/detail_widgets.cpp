/*
 * Supplies the painting and layout basics that the detail views build on: a rounded box, text held
 * to a number of lines, the look of input fields, and delayed deletion of widgets. The two widget
 * classes look up colours and fonts when they paint or measure instead of storing them, so a
 * repaint or a new measurement is enough to pick up a design change. They and the callback in
 * styleInputField hold the design environment by reference, so it has to outlive them. In
 * LineLimitedText, measuring and painting both go through linesAt, which keeps the reserved height
 * and the drawn lines in agreement.
 */
#include "presentation/views/detail/detail_widgets.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

#include "presentation/design/animated_value.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

RoundedBox::RoundedBox(const DesignEnvironment& design, Look look, QWidget* parent)
    : QWidget(parent), design_(design), look_(look) {
    followDesignEnvironment(design_, this, [this] { update(); });
}

void RoundedBox::setLook(Look look) {
    look_ = look;
    update();
}

void RoundedBox::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Fill and border are optional pointers to SVTheme members, resolved against the current theme
    // at each paint; an unset one becomes transparent, and an unset border also gets width 0.
    const QColor fill =
        look_.fill ? withOpacity(t.*(*look_.fill), look_.fillOpacity) : QColor(Qt::transparent);
    const QColor border = look_.border ? t.*(*look_.border) : QColor(Qt::transparent);
    paintFramedRoundedRect(p, QRectF(rect()), 8, fill, border, look_.border ? look_.borderWidth : 0);
}

LineLimitedText::LineLimitedText(const DesignEnvironment& design, const QString& text, TypographyToken token,
                                 ThemeColor color, int maxLines, QWidget* parent,
                                 std::optional<QFont::Weight> weight)
    : QWidget(parent),
      design_(design),
      text_(text),
      token_(token),
      color_(color),
      maxLines_(maxLines),
      weight_(weight) {
    setAccessibleName(text_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A new font can change both wrapping and line height, so the layout has to measure again; a
    // repaint alone would draw into the old height.
    followDesignEnvironment(design_, this, [this] {
        updateGeometry();
        update();
    });
}

void LineLimitedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

QFont LineLimitedText::font() const {
    QFont f = design_.font(token_);
    if (weight_) f.setWeight(*weight_);
    return f;
}

QStringList LineLimitedText::linesAt(int width) const {
    QStringList lines;
    const QFont f = font();
    QTextLayout layout(text_, f);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(width, 1));
        // With maxLines_ at 2 this holds on the second pass, when one line is stored: everything
        // from that line's start is joined into one string and elided, or kept whole if it fits.
        // maxLines_ has to be at least 1 for the limit to apply.
        if (lines.size() == maxLines_ - 1) {
            // The last line allowed takes the rest of the text, elided.
            const QString rest = text_.mid(line.textStart()).simplified();
            lines << QFontMetrics(f).elidedText(rest, Qt::ElideRight, std::max(width, 1));
            break;
        }
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int LineLimitedText::heightForWidth(int width) const {
    // Empty text still takes one line of height. Rounding up comes after multiplying, so 3 lines
    // at 17.4 make 52.2 and then 53 pixels, and the last line is not cut.
    const int lines = std::max<int>(1, static_cast<int>(linesAt(width).size()));
    return static_cast<int>(std::ceil(lines * QFontMetricsF(font()).lineSpacing()));
}

QSize LineLimitedText::sizeHint() const {
    const QFontMetricsF fm(font());
    const int oneLine = static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 1;
    // Short text asks for its full width plus a spare pixel; longer text asks for 400 and the
    // height it needs when wrapped there.
    const int width = std::min(oneLine, 400);
    return QSize(width, heightForWidth(width));
}

QSize LineLimitedText::minimumSizeHint() const {
    return QSize(40, static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing())));
}

void LineLimitedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(design_.theme().*color_);
    const qreal lineSpacing = QFontMetricsF(font()).lineSpacing();
    qreal y = 0;
    for (const QString& line : linesAt(width())) {
        p.drawText(QRectF(0, y, width(), lineSpacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineSpacing;
    }
    if (hasFocus() && keyboardFocus_)
        paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 4, design_.theme());
}

void LineLimitedText::focusInEvent(QFocusEvent* event) {
    // Every focus but a click's shows the ring (the keyboard, a window coming back, a closed
    // editor handing focus back).
    keyboardFocus_ = event->reason() != Qt::MouseFocusReason;
    QWidget::focusInEvent(event);
}

void styleInputField(const DesignEnvironment& design, QWidget* field, TypographyToken token, int radius,
                     QSize padding) {
    // Padding of 11 across becomes 10 in focus, so 1 + 11 and 2 + 10 both start the text 12 pixels
    // in. The reduced value stops at 0.
    followDesignEnvironment(design, field, [&design, field, token, radius, padding] {
        const SVTheme& t = design.theme();
        field->setFont(design.font(token));
        // Gives, for example, QLineEdit#add-concept-field, which limits the rule to this field.
        // The object name therefore has to be set before this runs.
        const QString selector =
            QString::fromLatin1(field->metaObject()->className()).section(QLatin1String("::"), -1) +
            QLatin1Char('#') + field->objectName();
        // The focus ring is a pixel wider than the border; the padding gives that pixel back.
        field->setStyleSheet(
            QStringLiteral(
                "%1 { background: %2; color: %3; border: 1px solid %4; border-radius: %5px; padding: %6px "
                "%7px; selection-background-color: %8; }"
                "%1:focus { border: 2px solid %9; padding: %10px %11px; }")
                .arg(selector, t.inputBackground.name(QColor::HexArgb), t.textPrimary.name(QColor::HexArgb),
                     t.borderDefault.name(QColor::HexArgb), QString::number(radius),
                     QString::number(padding.height()), QString::number(padding.width()),
                     t.accentBlueLight.name(QColor::HexArgb), t.accentBlue.name(QColor::HexArgb))
                .arg(std::max(padding.height() - 1, 0))
                .arg(std::max(padding.width() - 1, 0)));
    });
}

void discardLater(QWidget* widget) {
    // Null is accepted, so callers can pass a widget they may not have made yet. Once detached,
    // the widget no longer has a parent to delete it, and deleteLater takes over that duty.
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

}  // namespace kelvra
