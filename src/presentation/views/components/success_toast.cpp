/*
 * Draws a confirmation card with its shadow, measures it around the message and reports clicks on
 * it. textRoom() decides between one line and wrapping, and both cardSize() and paintEvent() ask
 * it, so the measured and the painted text break alike. Opacity, scale and offset affect only the
 * painting, never the layout. The first show event also announces the message to screen readers.
 */
#include "presentation/views/components/success_toast.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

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
// The card's width besides its text: the paddings, the check mark and the space after it.
constexpr int kChrome = kSuccessPaddingX + kSymbolSize + kSuccessSpacing + kSuccessPaddingX;

// Undoes the sRGB curve for each channel before weighting them, as contrast ratios are defined on
// linear light. Black gives 0 and white gives 1.
double relativeLuminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The message's lines at most `room` wide, broken between words (within a word that is wider
// than the room), laid out from (0, 0).
std::unique_ptr<QTextLayout> wrappedLines(const QString& text, const QFont& font, int room) {
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    qreal y = 0;
    // createLine() returns an invalid line once the text is used up. The width has to be set
    // before the height is read, since setting it is what fills the line with text.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(room);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

// The size the lines of `layout` take.
QSize linesSize(const QTextLayout& layout) {
    qreal width = 0;
    // Takes the width the text really fills, not the room offered, so a wrapped card closes around
    // its longest line.
    for (int i = 0; i < layout.lineCount(); ++i) width = std::max(width, layout.lineAt(i).naturalTextWidth());
    return QSize(static_cast<int>(std::ceil(width)),
                 static_cast<int>(std::ceil(layout.boundingRect().height())));
}

QAccessibleInterface* toastAccessible(const QString& className, QObject* object) {
    // Qt offers the factory other classes too, so the name is checked before the cast. Returning
    // null leaves the object to the other factories.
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
    // A local static is initialised once per process, so the factory is installed once however
    // many toasts are made.
    static const bool installed = [] {
        QAccessible::installFactory(toastAccessible);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("success-toast"));
    setAccessibleName(displayMessage());
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The card is measured from the design's body font, so a change needs a new layout pass as
    // well as a repaint.
    connect(&design_, &DesignEnvironment::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QString SuccessToast::displayMessage(const ToastCenter::Item& item, bool showCost) {
    QString text = item.message;
    if (item.count >= 2) text += QStringLiteral(" \u00B7 ") + QString::number(item.count);
    // Tests whether a cost is present, not whether it is above zero: a cost of 0 still shows as
    // $0.0000.
    if (showCost && item.costUsd) text += QString::asprintf("  est. $%.4f", *item.costUsd);
    return text;
}

QColor SuccessToast::cardFill(const QColor& successGreen) {
    // Each step divides the colour's brightness by 1.04. The loop stops once the luminance is at
    // most about 0.183, since 1.05 / (0.183 + 0.05) is about 4.5; a green already that dark stays
    // as it is.
    QColor fill = successGreen;
    // White against the fill: (1 + 0.05) / (L + 0.05) >= 4.5.
    for (int step = 0; step < 40 && 1.05 / (relativeLuminance(fill) + 0.05) < 4.5; ++step)
        fill = fill.darker(104);
    return fill;
}

QMargins SuccessToast::shadowMargins() {
    // Has to match the reach of the shadow set up in the constructor: blur 10 and offset (0, 3)
    // give 10, 10 - 3 = 7, 10 and 10 + 3 = 13. Smaller margins would cut the shadow off at the
    // widget's edge.
    return QMargins(10, 7, 10, 13);
}

std::optional<int> SuccessToast::textRoom() const {
    if (maximumCardWidth_ <= 0) return std::nullopt;
    const QFont font = design_.font(TypographyToken::body);
    // kChrome is 12 + 14 + 8 + 12 = 46, so a limit of 300 leaves 254 for the text. A limit below
    // that still gives a room of 1, never zero or less.
    const int room = std::max(1, maximumCardWidth_ - kChrome);
    // A message that fits on one line keeps its own width.
    if (QFontMetrics(font).horizontalAdvance(displayMessage()) <= room) return std::nullopt;
    return room;
}

QSize SuccessToast::cardSize() const {
    const QFont font = design_.font(TypographyToken::body);
    QSize text;
    if (const auto room = textRoom()) {
        text = linesSize(*wrappedLines(displayMessage(), font, *room));
    } else {
        const QFontMetrics metrics(font);
        text = QSize(metrics.horizontalAdvance(displayMessage()), metrics.height());
    }
    // Text 160 by 15 gives a card of 206 by 36, where the minimum height wins over 15 + 16 = 31.
    // Two such lines, 30 high, give 46.
    return QSize(kChrome + text.width(), std::max(kMinHeight, text.height() + 2 * kSuccessPaddingY));
}

void SuccessToast::setMaximumCardWidth(int width) {
    if (width == maximumCardWidth_) return;
    maximumCardWidth_ = width;
    updateGeometry();
    update();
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
    // The three calls act on a point in reverse order: the card's centre goes to the origin, is
    // scaled there, then moves back with the offset added. The card so grows about its centre, and
    // the offset itself isn't scaled.
    p.translate(card.center() + QPointF(0, yOffset_));
    p.scale(scale_, scale_);
    p.translate(-card.center());

    // The card keeps its laid-out size here while the painter does the scaling, so the blurred
    // image is reused throughout an animation. The shadow comes first, to lie under the card.
    shadow_.paint(p, card, kSuccessRadius);
    paintFramedRoundedRect(p, card, kSuccessRadius, cardFill(theme.successGreen), QColor(255, 255, 255, 89),
                           design_.accessibility().increaseContrast() ? 2 : 1);

    const qreal ratio = devicePixelRatioF();
    const QPixmap check =
        SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), kSymbolSize, Qt::white, ratio);
    const QPointF symbolAt(card.left() + kSuccessPaddingX, card.center().y() - kSymbolSize / 2.0);
    p.drawPixmap(symbolAt, check);

    const QFont font = design_.font(TypographyToken::body);
    p.setFont(font);
    p.setPen(Qt::white);
    const QRectF textRect(card.left() + kSuccessPaddingX + kSymbolSize + kSuccessSpacing, card.top(),
                          card.width() - kChrome, card.height());
    if (const auto room = textRoom()) {
        const auto lines = wrappedLines(displayMessage(), font, *room);
        const qreal height = lines->boundingRect().height();
        lines->draw(&p, QPointF(textRect.left(), textRect.top() + (textRect.height() - height) / 2));
        return;
    }
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayMessage());
}

void SuccessToast::mouseReleaseEvent(QMouseEvent* event) {
    // The widget is larger than the card, so a release over the shadow's margin does nothing. The
    // test uses the card as laid out, without the presented scale or offset.
    if (event->button() == Qt::LeftButton && cardRect().contains(event->position().toPoint()) && onDismiss_)
        onDismiss_();
}

void SuccessToast::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again whenever the toast is hidden and shown; the flag keeps the message
    // from being spoken twice.
    if (announced_) return;
    announced_ = true;
    // A running screen reader speaks the message without the focus moving.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    emit announced(displayMessage());
}

}  // namespace kelvra
