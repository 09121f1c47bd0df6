#include "presentation/design/platform_button.h"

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
        refreshSpinner();
        update();
    });
}

void PlatformButton::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    refreshSpinner();
    updateGeometry();
    update();
}

void PlatformButton::refreshSpinner() {
    const bool turning = busy_ && !design_.accessibility().reduceMotion();
    if (!turning) {
        if (spinner_) spinner_->stop();
        spinnerTurn_ = 0;
        return;
    }
    if (!spinner_) {
        spinner_ = new QVariantAnimation(this);
        spinner_->setStartValue(0.0);
        spinner_->setEndValue(1.0);
        spinner_->setDuration(900);
        spinner_->setLoopCount(-1);
        connect(spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            spinnerTurn_ = value.toDouble();
            update();
        });
    }
    if (spinner_->state() != QAbstractAnimation::Running) spinner_->start();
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
    const bool hasSymbol = hasLeadingGlyph();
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
    // A disabled button keeps its shape and dims its label.
    if (!isEnabled()) label.setAlphaF(label.alphaF() * 0.5);
    if (hasFocus() && look_ != Look::plain) {
        QPainterPath ring;
        ring.addRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
        p.setPen(QPen(t.accentBlue, 1.5));
        p.drawPath(ring);
    }

    const QFontMetrics fm(font());
    const bool hasSymbol = hasLeadingGlyph();
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    const int content = textWidth + (hasSymbol ? symbolSize_ : 0) + (hasSymbol && textWidth ? kGap : 0);
    qreal x = (width() - content) / 2.0;
    if (busy_) {
        // Three quarters of a ring, turning.
        const qreal pen = std::max<qreal>(1.5, symbolSize_ / 8.0);
        const QRectF ring(x + pen / 2, (height() - symbolSize_) / 2.0 + pen / 2, symbolSize_ - pen,
                          symbolSize_ - pen);
        QColor track = label;
        track.setAlphaF(0.25);
        p.setPen(QPen(track, pen));
        p.drawEllipse(ring);
        p.setPen(QPen(label, pen, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, qRound((90 - spinnerTurn_ * 360) * 16), -270 * 16);
        x += symbolSize_ + kGap;
    } else if (hasSymbol) {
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
