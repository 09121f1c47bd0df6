/*
 * Sizes and paints a push button by hand on top of QAbstractButton, which supplies the text, the
 * clicks and the pressed state. The setters store a value and then ask for a repaint, a new layout
 * or both. sizeHint() and paintEvent() each add up text, leading glyph and gap, so a change to
 * that sum in one must be made in the other too. Press feedback and the spinner's turn are read as
 * plain numbers at each paint.
 */
#include "presentation/design/platform_button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "presentation/design/design_environment.h"
#include "presentation/design/press_feedback.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {
namespace {

constexpr int kButtonGap = 6;
constexpr qreal kButtonRadius = 6;

// Blends channel by channel, alpha included: t of 0 gives a, 1 gives b and 0.5 the colour halfway.
// t is not clamped here.
QColor mixColor(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

}  // namespace

PlatformButton::PlatformButton(const DesignEnvironment& design, const QString& text,
                               const QString& systemName, QWidget* parent)
    : QAbstractButton(parent),
      design_(design),
      systemName_(systemName),
      feedback_(new PressFeedback(design, this)) {
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    refreshFont();
    // Redoes what is derived from the environment: the font with the size hint that follows from
    // it, whether the spinner may turn, and, through the repaint, the theme colours that
    // paintEvent() reads.
    followDesignEnvironment(design_, this, [this] {
        refreshFont();
        refreshSpinner();
        update();
    });
}

void PlatformButton::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    refreshSpinner();
    // The spinner counts as a leading glyph, so a button without a symbol needs more width while
    // it is busy. One with a symbol keeps its size.
    updateGeometry();
    update();
}

// Brings the animation into line with busy_ and the reduce motion setting, so it must run after
// either changes. The animation is made on first need, then kept and restarted for later busy
// spells.
void PlatformButton::refreshSpinner() {
    const bool turning = busy_ && !design_.accessibility().reduceMotion();
    if (!turning) {
        if (spinner_) spinner_->stop();
        // Under reduce motion a busy button still paints its ring, so the turn goes back to a
        // fixed resting angle instead of staying where it stopped.
        spinnerTurn_ = 0;
        return;
    }
    if (!spinner_) {
        spinner_ = new QVariantAnimation(this);
        spinner_->setStartValue(0.0);
        spinner_->setEndValue(1.0);
        spinner_->setDuration(900);
        // Minus one loops until stop() is called. The end value 1 is a full turn and paints the
        // same as 0, so there is no jump between rounds.
        spinner_->setLoopCount(-1);
        connect(spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            spinnerTurn_ = value.toDouble();
            update();
        });
    }
    // An environment change can lead here while the spinner already turns; that turn then goes on
    // undisturbed.
    if (spinner_->state() != QAbstractAnimation::Running) spinner_->start();
}

// sizeHint() measures this font, and so does symbolSize() when no symbol size was set, so a new
// font needs a new layout as well.
void PlatformButton::refreshFont() {
    svFont(design_, this, size_ == ControlSize::small ? TypographyToken::caption : TypographyToken::body);
    updateGeometry();
}

void PlatformButton::setRole(Role role) {
    role_ = role;
    update();
}

void PlatformButton::setLook(Look look) {
    look_ = look;
    setCursor(look == Look::plain ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
    update();
}

void PlatformButton::setControlSize(ControlSize size) {
    size_ = size;
    refreshFont();
}

void PlatformButton::setLabelColor(ThemeColor color) {
    labelColor_ = color;
    update();
}

void PlatformButton::setSymbolSize(int pixels) {
    symbolBase_ = pixels;
    updateGeometry();
}

int PlatformButton::symbolSize() const {
    // A set size is multiplied by the text scale: 16 at scale 1.5 gives 24.
    if (symbolBase_) return std::max(1, qRound(*symbolBase_ * design_.accessibility().textScale()));
    // The font's height is used as it is, without the text scale as a further factor. A font 20
    // pixels high gives a symbol of 16 (16.4 rounded).
    return std::max(8, qRound(QFontMetrics(font()).height() * 0.82));
}

void PlatformButton::keyPressEvent(QKeyEvent* e) {
    // Keys that pressOnReturn() does not take, Space among them, keep the base class's handling.
    if (!pressOnReturn(this, e)) QAbstractButton::keyPressEvent(e);
}

QSize PlatformButton::sizeHint() const {
    const QFontMetrics fm(font());
    const bool hasSymbol = hasLeadingGlyph();
    const int symbol = hasSymbol ? symbolSize() : 0;
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    int w = textWidth + symbol + (hasSymbol && textWidth ? kButtonGap : 0);
    int h = std::max(text().isEmpty() ? 0 : fm.height(), symbol);
    // The plain look has no frame to pad: four pixels on each side are enough, but neither side
    // goes below the minimum target.
    if (look_ == Look::plain) return QSize(std::max(w + 8, kMinimumTarget), std::max(h + 8, kMinimumTarget));
    // Paddings grow with the font, so a larger text scale does not look cramped.
    const int hpad = std::max(size_ == ControlSize::small ? 8 : 10,
                              fm.height() * (size_ == ControlSize::small ? 1 : 2) / 3);
    // With a font 18 pixels high, a regular button gets paddings of 12 and 6, a small one 8 and 3;
    // the lower bounds matter for small fonts.
    const int vpad =
        std::max(size_ == ControlSize::small ? 3 : 5, fm.height() / (size_ == ControlSize::small ? 5 : 3));
    // paintEvent() insets the prominent fill by the ring's width and one pixel on each side.
    // Adding both sides here keeps that inset from eating into the padding.
    const int ring = look_ == Look::prominent ? 2 * (static_cast<int>(kFocusRingWidth) + 1) : 0;
    return QSize(w + 2 * hpad + ring, h + 2 * vpad + ring);
}

void PlatformButton::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void PlatformButton::leaveEvent(QEvent* e) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void PlatformButton::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    const qreal pressed = feedback_->progress();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // The surface the label lies on, against which the destructive red is made legible. The
    // prominent look replaces the label colour with white further down.
    const QColor background = look_ == Look::bordered ? t.inputBackground : palette().color(QPalette::Window);
    // A label colour set by the caller wins over the role's. It is a pointer to a member of
    // SVTheme, read from the current theme at each paint, so it follows a theme change.
    QColor label = labelColor_                  ? t.**labelColor_
                   : role_ == Role::destructive ? legibleOn(t.errorRed, background)
                                                : t.textPrimary;
    // The focus ring needs room around a filled button: the fill is inset by the ring and a gap.
    const qreal inset = look_ == Look::prominent ? kFocusRingWidth + 1 : 0;
    // The half pixel puts the one-pixel outline on pixel centres, so that it does not blur over
    // two rows.
    const QRectF box = QRectF(rect()).adjusted(0.5 + inset, 0.5 + inset, -0.5 - inset, -0.5 - inset);
    QPainterPath shape;
    shape.addRoundedRect(box, kButtonRadius, kButtonRadius);
    if (look_ == Look::prominent) {
        // A destructive prominent button is filled with the error colour, dark enough for white.
        const QColor fill = role_ == Role::destructive ? legibleOn(t.errorRed, Qt::white) : t.accentBlue;
        const QColor pressedFill = role_ == Role::destructive ? fill.darker(115) : t.accentBlueHover;
        // Hovering counts as half a press. Taking the larger value keeps the colour steady under
        // the pointer until the press passes 0.5.
        p.fillPath(shape, mixColor(fill, pressedFill, std::max(pressed, hovered_ ? 0.5 : 0.0)));
        label = Qt::white;
    } else if (look_ == Look::bordered) {
        QColor fill = mixColor(t.inputBackground, t.hoverBackground, std::max(pressed, hovered_ ? 0.4 : 0.0));
        p.fillPath(shape, fill);
        p.setPen(QPen(hovered_ ? t.borderHover : t.borderDefault, 1));
        p.drawPath(shape);
    } else if (pressed > 0) {
        QColor fill = t.hoverBackground;
        // The plain look has no fill at rest; the press progress is used directly as its opacity,
        // so the fill fades in and out.
        fill.setAlphaF(pressed);
        p.fillPath(shape, fill);
    }
    // A disabled button keeps its shape and dims its label.
    if (!isEnabled()) label.setAlphaF(label.alphaF() * 0.5);
    // The ring follows the widget's outer edge. Its radius grows by the inset so that its corners
    // run parallel to those of the fill.
    if (hasFocus()) paintFocusRing(p, QRectF(rect()), kButtonRadius + inset, t);

    const QFontMetrics fm(font());
    const bool hasSymbol = hasLeadingGlyph();
    const int symbol = symbolSize();
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    const int content = textWidth + (hasSymbol ? symbol : 0) + (hasSymbol && textWidth ? kButtonGap : 0);
    // Text and glyph are centred as one group; x then moves right past each part as it is drawn.
    qreal x = (width() - content) / 2.0;
    if (busy_) {
        // Three quarters of a ring, turning.
        const qreal pen = std::max<qreal>(1.5, symbol / 8.0);
        // A pen paints half its width to either side of the path, so the ring is drawn in by half
        // a pen to stay within the symbol's square. A symbol of 16 gives a pen of 2 and a ring 14
        // across.
        const QRectF ring(x + pen / 2, (height() - symbol) / 2.0 + pen / 2, symbol - pen, symbol - pen);
        QColor track = label;
        track.setAlphaF(0.25);
        p.setPen(QPen(track, pen));
        p.drawEllipse(ring);
        p.setPen(QPen(label, pen, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one
        // starts at twelve o'clock and sweeps 270 degrees clockwise; at a turn of 0.25 the start
        // has moved clockwise to three o'clock.
        p.drawArc(ring, qRound((90 - spinnerTurn_ * 360) * 16), -270 * 16);
        x += symbol + kButtonGap;
    } else if (hasSymbol) {
        // The symbol is tinted with the final label colour, so it turns white or dims together
        // with the text.
        p.drawPixmap(QPointF(x, (height() - symbol) / 2.0),
                     SymbolIcon::pixmap(systemName_, symbol, label, devicePixelRatioF()));
        x += symbol + kButtonGap;
    }
    if (textWidth) {
        p.setPen(label);
        p.setFont(font());
        p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

}  // namespace kelvra
