/*
 * Draws a push button either as a flat rounded box with an optional symbol and title, or as a
 * round button with a symbol alone. The constructors finish in setUp, which attaches the press
 * feedback, the click action, the font and the reaction to design changes. Each paint then reads
 * the theme and the feedback's progress afresh, so no colours are stored in the button. sizeHint
 * and paintEvent work out the label's width separately from the same constants, so a change to one
 * needs the same change in the other.
 */
#include "presentation/design/sv_button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "presentation/design/design_environment.h"
#include "presentation/design/press_feedback.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {
namespace {

constexpr int kHorizontalPadding = 14;
constexpr int kVerticalPadding = 8;
constexpr int kCornerRadius = 8;
constexpr int kIconDiameter = 32;
constexpr int kIconGlyph = 16;
constexpr int kLabelSymbol = 14;
constexpr int kSymbolGap = 6;
constexpr qreal kPressedScale = 0.97;

// Blends each channel, alpha included, in a straight line: t = 0 gives a, t = 1 gives b, and
// alphas of 0.2 and 0.6 at t = 0.5 give 0.4. A t outside 0 to 1 would run past the two colours.
QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

}  // namespace

SVButton::SVButton(const DesignEnvironment& design, const QString& title, Style style,
                   std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), design_(design), style_(style) {
    setText(title);
    setUp(std::move(action));
}

SVButton::SVButton(const DesignEnvironment& design, const QString& systemName,
                   const QString& accessibilityLabel, Style style, std::function<void()> action,
                   QWidget* parent)
    : QAbstractButton(parent), design_(design), style_(style), systemName_(systemName) {
    // Only the icon style speaks a label of its own; the others have no text to speak.
    if (style == Style::icon) setAccessibleName(accessibilityLabel);
    setUp(std::move(action));
}

SVButton* SVButton::withSymbolAndTitle(const DesignEnvironment& design, const QString& systemName,
                                       const QString& title, Style style, std::function<void()> action,
                                       QWidget* parent) {
    auto* b = new SVButton(design, title, style, std::move(action), parent);
    b->systemName_ = systemName;
    // setUp ran before the symbol was known. The symbol and its gap widen the hint by 14 + 6 = 20
    // pixels, so a layout has to ask for it again.
    b->updateGeometry();
    return b;
}

void SVButton::setUp(std::function<void()> action) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Must exist before the first paint or pressScale call, since both use feedback_ without a
    // null check.
    feedback_ = new PressFeedback(design_, this);
    // Calling an empty std::function throws, so a button without an action gets no connection. The
    // lambda owns the action for as long as the connection lasts.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    if (style_ != Style::icon) svFont(design_, this, TypographyToken::body);
    // The size hint depends on the font and the picture on the theme, so a design change asks for
    // both a new layout and a repaint.
    followDesignEnvironment(design_, this, [this] {
        updateGeometry();
        update();
    });
}

SVButton::FlatColors SVButton::flatColors(Style style, const SVTheme& t) {
    if (style == Style::primary) return {t.accentBlue, t.accentBlueHover, t.accentBlue, QColor(Qt::white)};
    return {t.inputBackground, t.hoverBackground, t.borderDefault, t.textPrimary};
}

// Progress 0 gives 1.0, 0.5 gives 0.985 and 1 gives 0.97.
qreal SVButton::pressScale() const {
    return 1.0 - (1.0 - kPressedScale) * feedback_->progress();
}

// A 50 pixel title with a symbol is 50 + 14 + 6 = 70 wide, plus 2 * 14 of padding: 98. A symbol
// without a title adds no gap, and the taller of text and symbol sets the height.
QSize SVButton::sizeHint() const {
    if (style_ == Style::icon) return QSize(kIconDiameter, kIconDiameter);
    const QFontMetrics fm(font());
    int w = fm.horizontalAdvance(text());
    if (!systemName_.isEmpty()) w += kLabelSymbol + (text().isEmpty() ? 0 : kSymbolGap);
    const int h = std::max(fm.height(), systemName_.isEmpty() ? 0 : kLabelSymbol);
    return QSize(w + 2 * kHorizontalPadding, h + 2 * kVerticalPadding);
}

void SVButton::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    const qreal progress = feedback_->progress();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF center = QRectF(rect()).center();
    // Moving the origin to the centre and back makes the scale shrink the button evenly toward its
    // middle; scaling alone would pull it toward the top left corner.
    p.translate(center);
    p.scale(pressScale(), pressScale());
    p.translate(-center);

    if (style_ == Style::icon) {
        // The circle keeps its 32 pixel diameter and stays centred even when a layout makes the
        // widget larger.
        const QRectF circle = QRectF(QPointF(0, 0), QSizeF(kIconDiameter, kIconDiameter))
                                  .translated(center - QPointF(kIconDiameter / 2.0, kIconDiameter / 2.0));
        QColor pressedFill = t.hoverBackground;
        // The fill fades in with the press: at progress 0 it is fully transparent and only the
        // outline and glyph show.
        pressedFill.setAlphaF(pressedFill.alphaF() * progress);
        p.setPen(Qt::NoPen);
        p.setBrush(pressedFill);
        p.drawEllipse(circle);
        // Stroked inside the edge, one point wide.
        p.setPen(QPen(t.borderDefault, 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        const QPixmap glyph =
            SymbolIcon::pixmap(systemName_, kIconGlyph, t.textSecondary, devicePixelRatioF());
        p.drawPixmap(QPointF(center.x() - kIconGlyph / 2.0, center.y() - kIconGlyph / 2.0), glyph);
        if (hasFocus()) paintFocusRing(p, circle, kIconDiameter / 2.0, t);
        return;
    }

    const FlatColors c = flatColors(style_, t);
    // The half pixel inset puts the one pixel border wholly inside the widget, where its outer
    // half would otherwise be clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
    p.fillPath(shape, mix(c.fill, c.pressedFill, progress));
    p.setPen(QPen(c.border, 1));
    p.drawPath(shape);

    // Label: optional leading symbol, then the title, centred.
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(text());
    const bool hasSymbol = !systemName_.isEmpty();
    const int contentWidth = textWidth + (hasSymbol ? kLabelSymbol + (text().isEmpty() ? 0 : kSymbolGap) : 0);
    qreal x = center.x() - contentWidth / 2.0;
    if (hasSymbol) {
        p.drawPixmap(QPointF(x, center.y() - kLabelSymbol / 2.0),
                     SymbolIcon::pixmap(systemName_, kLabelSymbol, c.label, devicePixelRatioF()));
        x += kLabelSymbol + kSymbolGap;
    }
    p.setPen(c.label);
    p.setFont(font());
    // The rectangle spans the full height so that AlignVCenter centres the title on the same line
    // as the symbol.
    p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());

    if (hasFocus()) {
        if (style_ == Style::primary) {
            // On the accent fill an accent ring would vanish: a ring in the input colour inside it.
            QPainterPath ring;
            // The radius shrinks by the same 2.5 as the box, to 5.5, so the ring's corners stay
            // parallel to the button's.
            ring.addRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), kCornerRadius - 2.5, kCornerRadius - 2.5);
            p.strokePath(ring, QPen(t.inputBackground, kFocusRingWidth));
        } else {
            paintFocusRing(p, QRectF(rect()), kCornerRadius, t);
        }
    }
}

void SVButton::keyPressEvent(QKeyEvent* e) {
    // Keys that pressOnReturn does not handle go on to the base class, which keeps the usual Space
    // handling of a Qt button.
    if (!pressOnReturn(this, e)) QAbstractButton::keyPressEvent(e);
}

}  // namespace kelvra
