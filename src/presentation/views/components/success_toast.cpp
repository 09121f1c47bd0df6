#include "presentation/views/components/success_toast.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {
namespace {

constexpr int kSuccessPaddingX = 12;
constexpr int kSuccessPaddingY = 8;
constexpr int kSuccessSpacing = 8;
constexpr int kMinHeight = 36;
constexpr int kSymbolSize = 14;
constexpr qreal kSuccessRadius = 8;

double relativeLuminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QAccessibleInterface* toastAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("kelvra::SuccessToast") || !object || !object->isWidgetType())
        return nullptr;
    auto* toast = static_cast<SuccessToast*>(object);
    return new QAccessibleWidget(toast, QAccessible::StaticText, toast->displayMessage());
}

}  // namespace

SuccessToast::SuccessToast(const DesignEnvironment& design, ToastCenter::Item item, bool showCost,
                           std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent),
      design_(design),
      item_(std::move(item)),
      showCost_(showCost),
      onDismiss_(std::move(onDismiss)),
      shadow_(QColor(0, 0, 0, 64), 10, QPointF(0, 3)) {
    static const bool installed = [] {
        QAccessible::installFactory(toastAccessible);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("success-toast"));
    setAccessibleName(displayMessage());
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&design_, &DesignEnvironment::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QString SuccessToast::displayMessage(const ToastCenter::Item& item, bool showCost) {
    QString text = item.message;
    if (item.count >= 2) text += QStringLiteral(" \u00B7 ") + QString::number(item.count);
    if (showCost && item.costUsd) text += QString::asprintf("  est. $%.4f", *item.costUsd);
    return text;
}

QColor SuccessToast::cardFill(const QColor& successGreen) {
    QColor fill = successGreen;
    // White against the fill: (1 + 0.05) / (L + 0.05) >= 4.5.
    for (int step = 0; step < 40 && 1.05 / (relativeLuminance(fill) + 0.05) < 4.5; ++step)
        fill = fill.darker(104);
    return fill;
}

QMargins SuccessToast::shadowMargins() {
    return QMargins(10, 7, 10, 13);
}

QSize SuccessToast::cardSize() const {
    const QFontMetrics metrics(design_.font(TypographyToken::body));
    const int textWidth = metrics.horizontalAdvance(displayMessage());
    const int height = std::max(kMinHeight, metrics.height() + 2 * kSuccessPaddingY);
    return QSize(kSuccessPaddingX + kSymbolSize + kSuccessSpacing + textWidth + kSuccessPaddingX, height);
}

QRect SuccessToast::cardRect() const {
    const QMargins m = shadowMargins();
    return QRect(QPoint(m.left(), m.top()), cardSize());
}

QSize SuccessToast::sizeHint() const {
    const QMargins m = shadowMargins();
    return cardSize().grownBy(m);
}

void SuccessToast::setPresentation(qreal opacity, qreal scale, qreal yOffset) {
    opacity_ = opacity;
    scale_ = scale;
    yOffset_ = yOffset;
    update();
}

void SuccessToast::paintEvent(QPaintEvent*) {
    if (opacity_ <= 0) return;
    const SVTheme& theme = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    const QRectF card = cardRect();
    p.translate(card.center() + QPointF(0, yOffset_));
    p.scale(scale_, scale_);
    p.translate(-card.center());

    shadow_.paint(p, card, kSuccessRadius);
    paintFramedRoundedRect(p, card, kSuccessRadius, cardFill(theme.successGreen), QColor(255, 255, 255, 89),
                           design_.accessibility().increaseContrast() ? 2 : 1);

    const qreal ratio = devicePixelRatioF();
    const QPixmap check =
        SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), kSymbolSize, Qt::white, ratio);
    const QPointF symbolAt(card.left() + kSuccessPaddingX, card.center().y() - kSymbolSize / 2.0);
    p.drawPixmap(symbolAt, check);

    p.setFont(design_.font(TypographyToken::body));
    p.setPen(Qt::white);
    const QRectF textRect(card.left() + kSuccessPaddingX + kSymbolSize + kSuccessSpacing, card.top(),
                          card.width() - 2 * kSuccessPaddingX - kSymbolSize - kSuccessSpacing, card.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayMessage());
}

void SuccessToast::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && cardRect().contains(event->position().toPoint()) && onDismiss_)
        onDismiss_();
}

void SuccessToast::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (announced_) return;
    announced_ = true;
    // A running screen reader speaks the message without the focus moving.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    emit announced(displayMessage());
}

}  // namespace kelvra
