/*
 * Measures and paints a clickable text with an optional leading symbol. Size hints, wrapping
 * height and painting all start from textFont and symbolRoom, so the space asked for and the space
 * drawn in must change together. Setters store their value and ask for a repaint, and those that
 * affect size also call updateGeometry so that layouts measure again.
 */
#include "presentation/design/text_link_button.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/press_feedback.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

TextLinkButton::TextLinkButton(const DesignEnvironment& design, const QString& text, TypographyToken token,
                               ThemeColor color, QWidget* parent)
    : TextLinkButton(design, text, token, color, nullptr, parent) {}

// A null action, as the shorter constructor passes, connects nothing; callers can still use the
// clicked signal.
TextLinkButton::TextLinkButton(const DesignEnvironment& design, const QString& text, TypographyToken token,
                               ThemeColor color, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), design_(design), token_(token), color_(color) {
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Hover tracking makes Qt repaint when the pointer enters or leaves, which the underline in
    // paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    // The callback also runs at once, so this sets the first font as well as later ones.
    followDesignEnvironment(design_, this, [this] {
        setFont(textFont());
        updateGeometry();
        update();
    });
}

void TextLinkButton::keyPressEvent(QKeyEvent* event) {
    if (!pressOnReturn(this, event)) QAbstractButton::keyPressEvent(event);
}

void TextLinkButton::setLegibleOn(ThemeColor background) {
    background_ = background;
    update();
}

void TextLinkButton::setWeight(QFont::Weight weight) {
    weight_ = weight;
    setFont(textFont());
    updateGeometry();
    update();
}

void TextLinkButton::setTextAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void TextLinkButton::setSymbol(const QString& systemName) {
    if (systemName == symbol_) return;
    symbol_ = systemName;
    updateGeometry();
    update();
}

int TextLinkButton::symbolRoom() const {
    if (symbol_.isEmpty()) return 0;
    const QFontMetricsF fm(textFont());
    // The symbol's side is the ascent rounded up, plus a gap of 4: an ascent of 11.2 gives 12 + 4
    // = 16. paintEvent computes the same side.
    return static_cast<int>(std::ceil(fm.ascent())) + 4;
}

void TextLinkButton::setWordWrap(bool on) {
    if (on == wordWrap_) return;
    wordWrap_ = on;
    // Wrapped, it takes the height its lines need.
    QSizePolicy policy(on ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                       on ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(on);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QSize TextLinkButton::minimumSizeHint() const {
    if (!wordWrap_) return sizeHint();
    // The longest word, as a wrapping text can go no narrower without cutting one.
    const QFontMetricsF fm(textFont());
    qreal longest = 0;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longest = std::max(longest, fm.horizontalAdvance(word));
    // A text of one word gives the same width as sizeHint. The height is that of one line;
    // heightForWidth gives the wrapped height.
    return QSize(std::min(sizeHint().width(), static_cast<int>(std::ceil(longest)) + 8 + symbolRoom()),
                 sizeHint().height());
}

// Takes off the same margins that sizeHint adds. Without a symbol, a width of 108 leaves 100 for
// the text; two lines totalling 30 then need 34. The width is kept at 1 or more for very narrow
// buttons, and an empty text still gets one line's height.
int TextLinkButton::heightForWidth(int width) const {
    if (!wordWrap_) return sizeHint().height();
    const QFontMetricsF fm(textFont());
    const QRectF wrapped = fm.boundingRect(QRectF(0, 0, std::max(1, width - 8 - symbolRoom()), 1e6),
                                           int(Qt::TextWordWrap) | static_cast<int>(alignment_), text());
    return static_cast<int>(std::ceil(std::max(wrapped.height(), fm.height()))) + 4;
}

QFont TextLinkButton::textFont() const {
    QFont f = design_.font(token_);
    if (weight_) f.setWeight(*weight_);
    return f;
}

// Disabled is tested first and skips the legibility adjustment; the normal and pressed colours
// both go through it when a background is set.
QColor TextLinkButton::drawnColor() const {
    const SVTheme& t = design_.theme();
    if (!isEnabled()) return t.textTertiary;
    const QColor colour = isDown() ? t.textPrimary : t.*color_;
    return background_ ? legibleOn(colour, t.*(*background_)) : colour;
}

QSize TextLinkButton::sizeHint() const {
    // Room for the focus ring around the text.
    const QFontMetricsF fm(textFont());
    return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(text()))) + 8 + symbolRoom(),
                 static_cast<int>(std::ceil(fm.height())) + 4);
}

void TextLinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = textFont();
    // The underline goes on the painting font only, so hovering doesn't change the measured size.
    f.setUnderline(isEnabled() && (underMouse() || isDown()));
    p.setFont(f);
    const QColor colour = drawnColor();
    p.setPen(colour);
    // These insets are the 8 pixels of width that sizeHint adds, 4 on each side.
    QRect textRect = rect().adjusted(4, 0, -4, 0);
    Qt::Alignment textAlignment = alignment_;
    if (!symbol_.isEmpty()) {
        // The symbol and the text stand together where the alignment puts the text.
        const QFontMetrics fm(f);
        const int room = symbolRoom();
        const int textWidth = std::min(fm.horizontalAdvance(text()), std::max(0, textRect.width() - room));
        // Places symbol and text as one block. In a button 100 wide the inner width is 92; with
        // room 16 and text 40, centring gives 4 + (92 - 56) / 2 = 22, and right alignment gives
        // 40. Wrapped text keeps the block at the left.
        int left = textRect.left();
        if (!wordWrap_ && (alignment_ & Qt::AlignHCenter))
            left = textRect.left() + (textRect.width() - room - textWidth) / 2;
        else if (!wordWrap_ && (alignment_ & Qt::AlignRight))
            left = textRect.right() + 1 - room - textWidth;
        const int side = static_cast<int>(std::ceil(QFontMetricsF(f).ascent()));
        // Wrapped, the symbol is centred on the first line, below the 2 pixels of top padding;
        // otherwise on the whole button.
        const int top = wordWrap_ ? 2 + (fm.height() - side) / 2 : (height() - side) / 2;
        p.drawPixmap(left, top, SymbolIcon::pixmap(symbol_, side, colour, devicePixelRatioF()));
        textRect.setLeft(left + room);
        textRect.setWidth(std::max(textWidth, rect().right() - 4 - textRect.left() + 1));
        // The block's position already accounts for the horizontal alignment, so the text starts
        // right after the symbol; the vertical flags stay.
        textAlignment = (alignment_ & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
    }
    p.drawText(textRect,
               static_cast<int>(textAlignment | Qt::AlignVCenter) | (wordWrap_ ? int(Qt::TextWordWrap) : 0),
               text());
    if (hasFocus()) paintFocusRing(p, QRectF(rect()), 4, design_.theme());
}

}  // namespace kelvra
