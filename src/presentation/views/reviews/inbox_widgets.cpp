/*
 * Small themed widgets: a label, a tinted chip built on it, a framed card and a capsule-shaped tab
 * button. Labels and chips hold their font and colours as functions that are called again when the
 * design changes, while cards and tabs read the theme each time they paint. Each registers with
 * followDesignEnvironment in its constructor, and the card and tab keep a reference to the design
 * environment, which has to outlive them.
 */
#include "presentation/views/reviews/inbox_widgets.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {

InboxLabel::InboxLabel(const DesignEnvironment& design, const QString& text, Font font, Color color,
                       QWidget* parent)
    : QLabel(parent), font_(std::move(font)), color_(std::move(color)) {
    // Set before the text so that content resembling markup is shown literally.
    setTextFormat(Qt::PlainText);
    setText(text);
    followDesignEnvironment(design, this, [this] { refresh(); });
}

void InboxLabel::setColor(Color color) {
    color_ = std::move(color);
    refresh();
}

// Calls the stored functions again instead of keeping their results, which is how a theme or text
// scale change reaches the label. Both palette roles get the colour, so the text looks the same
// whichever one is used to draw it.
void InboxLabel::refresh() {
    setFont(font_());
    QPalette p = palette();
    const QColor c = color_();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

InboxChip::InboxChip(const DesignEnvironment& design, const QString& text, Font font, Color textColor,
                     Color tone, qreal fillOpacity, QMargins padding, QWidget* parent)
    : InboxLabel(design, text, std::move(font), std::move(textColor), parent),
      tone_(std::move(tone)),
      fillOpacity_(fillOpacity) {
    // The padding is made of contents margins, which QLabel adds to its size hint; with the fixed
    // policy the chip stays exactly as large as its text and padding.
    setContentsMargins(padding);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The inner block ends the painter before QLabel opens its own, as a widget cannot have two active
// painters at once. The fill goes first so that the text lies on top.
void InboxChip::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = tone_();
        fill.setAlphaF(static_cast<float>(fillOpacity_));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 3, 3);
        p.fillPath(path, fill);
    }
    QLabel::paintEvent(event);
}

InboxCard::InboxCard(const DesignEnvironment& design, Style style, QWidget* parent)
    : QWidget(parent), design_(design), style_(style) {
    followDesignEnvironment(design_, this, [this] { update(); });
}

// Both styles use translucent fills, so the surface behind the card shows through: the plain one
// at half opacity without a border, the other as a 6 % accent tint with a 25 % accent border.
void InboxCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SVTheme& theme = design_.theme();
    if (style_ == Style::plain) {
        QColor fill = theme.inputBackground;
        fill.setAlphaF(0.5f);
        paintFramedRoundedRect(p, QRectF(rect()), 8, fill, QColor(Qt::transparent), 0);
    } else {
        QColor fill = theme.accentBlue, border = theme.accentBlue;
        fill.setAlphaF(0.06f);
        border.setAlphaF(0.25f);
        paintFramedRoundedRect(p, QRectF(rect()), 8, fill, border, 1);
    }
}

InboxTab::InboxTab(const DesignEnvironment& design, QWidget* parent)
    : QAbstractButton(parent), design_(design) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followDesignEnvironment(design_, this, [this] {
        setFont(Typography::system(11 * design_.accessibility().textScale(), QFont::DemiBold));
        // The size policy is fixed, so the layout has to ask for the size hint again after the
        // font changes.
        updateGeometry();
        update();
    });
}

void InboxTab::setCurrent(bool on) {
    if (current_ == on) return;
    current_ = on;
    update();
}

// Leaves 8 on each side of the text plus the 1 pixel by which the capsule is inset. Text 40 wide
// and 14 high gives 58 by 22, and a capsule of 56 by 20 with a radius of 10.
QSize InboxTab::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 16 + 2, metrics.height() + 8);
}

void InboxTab::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}

void InboxTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SVTheme& theme = design_.theme();
    // The inset leaves a rim for the focus ring, which follows the full rectangle with a radius
    // larger by 1.
    const QRectF capsule = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    p.fillPath(path, current_ ? theme.accentBlue : theme.inputBackground);
    p.setFont(font());
    p.setPen(current_ ? QColor(Qt::white) : legibleOn(theme.textSecondary, theme.inputBackground));
    p.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, text());
    // On the current tab the ring is white, because an accent ring would merge with the accent
    // fill.
    if (hasFocus())
        paintFocusRing(p, QRectF(rect()), radius + 1, current_ ? QColor(Qt::white) : theme.accentBlue);
}

}  // namespace kelvra
