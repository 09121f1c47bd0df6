/*
 * Implements a card's pop-up menu and the flat row button it is built from. The menu's constructor
 * makes one row per item, measures the rows and fixes the widget's size. Painting then draws the
 * pointer and the box behind the rows from those measurements, mirrored when the menu opens
 * leftward. A clicked row goes through choose(), which runs the item's action and then the
 * dismissal, while Escape only dismisses.
 */
#include "presentation/views/canvas/card_menu_popup.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "presentation/design/animated_value.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/typography.h"

namespace kelvra {

PlainRowButton::PlainRowButton(const DesignEnvironment& design, const QString& label, int verticalPadding,
                               QWidget* parent)
    : QAbstractButton(parent), design_(design), verticalPadding_(verticalPadding) {
    setText(label);
    setAccessibleName(label);
    svFont(design_, this, TypographyToken::body);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

QSize PlainRowButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The 24 is the 12-point inset that paintEvent() leaves on each side of the text, so the two
    // must change together. With a font height of 16 and a padding of 4, a row is 24 high.
    return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 2 * verticalPadding_};
}

void PlainRowButton::paintEvent(QPaintEvent*) {
    const SVTheme& theme = design_.theme();
    QPainter p(this);
    if (underMouse() || hasFocus()) p.fillRect(rect(), withOpacity(theme.accentBlue, 0.15));
    if (hasFocus()) {
        p.setPen(QPen(theme.accentBlue, 1));
        // The half-point inset keeps the whole outline inside the widget: in a row 200 wide the
        // line is centred on 0.5 and 199.5 and covers 0 to 1 and 199 to 200.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    p.setPen(theme.textPrimary);
    p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, width() - 24));
}

void PlainRowButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // The tint depends on underMouse(), so a change of hover needs a repaint.
    update();
}

void PlainRowButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    update();
}

CardMenuPopup::CardMenuPopup(const DesignEnvironment& design, std::vector<CardMenuItem> items,
                             std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), design_(design), items_(std::move(items)), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("card-menu-popup"));
    setAccessibleName(QStringLiteral("Node menu"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kTailWidth, kVerticalPadding, 0, kVerticalPadding);
    layout->setSpacing(0);
    // At a text scale of 1.25 the box is 225 wide, and the loop below widens it further for a
    // longer row. The width is worked out only here, so a later change of scale does not reach an
    // open menu.
    boxWidth_ = static_cast<int>(std::lround(kBoxWidth * design_.accessibility().textScale()));
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        auto* row = new PlainRowButton(design_, items_[static_cast<std::size_t>(i)].label, 4, this);
        connect(row, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        layout->addWidget(row);
        boxWidth_ = std::max(boxWidth_, row->sizeHint().width());
    }
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);
    // Even without rows the box keeps its padding, 8 in all.
    boxHeight_ = std::max(layout->sizeHint().height(), 2 * kVerticalPadding);
    setFixedSize(kTailWidth + boxWidth_, std::max(boxHeight_, kTailHeight));
    // Centres a box that is lower than the pointer. With no rows the box is 8 high and the widget
    // 16, so top is 4 and both vertical margins become 8. From a box height of 16 up, top is 0 and
    // the margins stay at 4.
    const int top = (height() - boxHeight_) / 2;
    layout->setContentsMargins(kTailWidth, top + kVerticalPadding, 0,
                               height() - boxHeight_ - top + kVerticalPadding);
}

void CardMenuPopup::setOpensLeftward(bool leftward) {
    if (leftward == leftward_) return;
    leftward_ = leftward;
    // Only the side margins swap, so the fixed size still holds. The rows have to move along with
    // the box, which paintEvent() mirrors by the same flag.
    QMargins margins = layout()->contentsMargins();
    margins.setLeft(leftward ? 0 : kTailWidth);
    margins.setRight(leftward ? kTailWidth : 0);
    layout()->setContentsMargins(margins);
    update();
}

QStringList CardMenuPopup::labels() const {
    QStringList out;
    for (const CardMenuItem& item : items_) out << item.label;
    return out;
}

void CardMenuPopup::choose(int index) {
    // Callers other than the rows may pass any index; one out of range runs neither the action nor
    // the dismissal.
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    // The popup goes away with the dismissal: keep what is still to run.
    const std::function<void()> action = items_[static_cast<std::size_t>(index)].action;
    const std::function<void()> dismiss = dismiss_;
    // From here on only the local copies are used, so an action that itself closes the popup does
    // no harm to the dismissal after it.
    if (action) action();
    if (dismiss) dismiss();
}

void CardMenuPopup::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            event->accept();
            if (dismiss_) dismiss_();
            return;
        case Qt::Key_Down:
            // Follows the same focus chain as Tab.
            focusNextPrevChild(true);
            return;
        case Qt::Key_Up:
            focusNextPrevChild(false);
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void CardMenuPopup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The popup itself takes the focus, not its first row, so no row is marked as focused when the
    // menu opens, yet the keys already work.
    setFocus(Qt::PopupFocusReason);
}

void CardMenuPopup::paintEvent(QPaintEvent*) {
    const SVTheme& theme = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (leftward_) {
        // The same shape mirrored: the pointer on the right, towards the card.
        p.translate(width(), 0);
        // Together with the shift this maps x to width minus x: in a popup 190 wide the pointer's
        // tip moves from 0 to 190 and the box's near edge from 10 to 180.
        p.scale(-1, 1);
    }
    // The pointer, towards the card, level with the middle.
    const double midY = height() / 2.0;
    // For a height of 60 the pointer's base runs from 22 to 38 and its tip is at 30.
    QPainterPath tail;
    tail.moveTo(kTailWidth, midY - kTailHeight / 2.0);
    tail.lineTo(kTailWidth, midY + kTailHeight / 2.0);
    tail.lineTo(0, midY);
    tail.closeSubpath();
    p.fillPath(tail, theme.inputBackground);
    // The box with its border.
    const QRectF box(kTailWidth + 0.5, (height() - boxHeight_) / 2 + 0.5, boxWidth_ - 1, boxHeight_ - 1);
    QPainterPath shape;
    shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
    p.fillPath(shape, theme.inputBackground);
    p.setPen(QPen(theme.borderDefault, 1));
    // The left border covers x from 10 to 11 and also crosses the pointer's base. The strip filled
    // last spans 9.5 to 11.5, so it must be painted after this.
    p.drawPath(shape);
    // The pointer joins the box without a border line between them.
    p.fillRect(QRectF(kTailWidth - 0.5, midY - kTailHeight / 2.0 + 1, 2, kTailHeight - 2),
               theme.inputBackground);
}

}  // namespace kelvra
