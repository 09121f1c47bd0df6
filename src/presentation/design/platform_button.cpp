#include "presentation/design/platform_button.h"

#include <QPainter>
#include <QPainterPath>

#include "presentation/design/design_environment.h"
#include "presentation/design/press_feedback.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {
namespace {

constexpr int kGap = 6;
constexpr qreal kRadius = 6;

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
    followDesignEnvironment(design_, this, [this] {
        refreshFont();
        update();
    });
}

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
    symbolSize_ = pixels;
    updateGeometry();
}

QSize PlatformButton::sizeHint() const {
    const QFontMetrics fm(font());
    const bool hasSymbol = !systemName_.isEmpty();
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    int w = textWidth + (hasSymbol ? symbolSize_ : 0) + (hasSymbol && textWidth ? kGap : 0);
    int h = std::max(text().isEmpty() ? 0 : fm.height(), hasSymbol ? symbolSize_ : 0);
    if (look_ == Look::plain) return QSize(w + 8, h + 8);
    const int hpad = size_ == ControlSize::small ? 8 : 10;
    const int vpad = size_ == ControlSize::small ? 3 : 5;
    return QSize(w + 2 * hpad, h + 2 * vpad);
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

    QColor label = labelColor_ ? t.**labelColor_ : role_ == Role::destructive ? t.errorRed : t.textPrimary;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    if (look_ == Look::prominent) {
        p.fillPath(shape, mixColor(t.accentBlue, t.accentBlueHover, std::max(pressed, hovered_ ? 0.5 : 0.0)));
        label = Qt::white;
    } else if (look_ == Look::bordered) {
        QColor fill = mixColor(t.inputBackground, t.hoverBackground, std::max(pressed, hovered_ ? 0.4 : 0.0));
        p.fillPath(shape, fill);
        p.setPen(QPen(hovered_ ? t.borderHover : t.borderDefault, 1));
        p.drawPath(shape);
    } else if (pressed > 0) {
        QColor fill = t.hoverBackground;
        fill.setAlphaF(pressed);
        p.fillPath(shape, fill);
    }
    if (hasFocus() && look_ != Look::plain) {
        QPainterPath ring;
        ring.addRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
        p.setPen(QPen(t.accentBlue, 1.5));
        p.drawPath(ring);
    }

    const QFontMetrics fm(font());
    const bool hasSymbol = !systemName_.isEmpty();
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    const int content = textWidth + (hasSymbol ? symbolSize_ : 0) + (hasSymbol && textWidth ? kGap : 0);
    qreal x = (width() - content) / 2.0;
    if (hasSymbol) {
        p.drawPixmap(QPointF(x, (height() - symbolSize_) / 2.0),
                     SymbolIcon::pixmap(systemName_, symbolSize_, label, devicePixelRatioF()));
        x += symbolSize_ + kGap;
    }
    if (textWidth) {
        p.setPen(label);
        p.setFont(font());
        p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

}  // namespace kelvra
