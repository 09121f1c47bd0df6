/*
 * Shows the toast centre's current toast as a card and lets the card before it animate out, so up
 * to two cards exist at once. follow() runs on each change in the centre: it turns the shown card
 * into the leaving one, makes a card for the new toast and starts an animation for each. The size
 * comes from arrange(), which an owner calls again after cardsChanged, while place() keeps both
 * cards at the trailing edge.
 */
#include "presentation/views/components/toast_overlay_view.h"

#include <QVariantAnimation>
#include <algorithm>

#include "presentation/design/animation_tokens.h"
#include "presentation/design/design_environment.h"
#include "presentation/views/components/success_toast.h"

namespace kelvra {
namespace {

constexpr qreal kSmallScale = 0.92;
constexpr int kFadeMs = 150;

Animation cardSpring() {
    Animation spring;
    spring.curve = Animation::Curve::spring;
    spring.duration = 0.35;
    spring.dampingFraction = 0.82;
    return spring;
}

}  // namespace

ToastOverlayView::ToastOverlayView(const DesignEnvironment& design, ToastCenter& center, QWidget* parent)
    : QWidget(parent), design_(design), center_(center) {
    setObjectName(QStringLiteral("toast-overlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&center_, &ToastCenter::currentChanged, this, &ToastOverlayView::follow);
    // A new text scale makes the cards another size.
    connect(&design_, &DesignEnvironment::changed, this, &ToastOverlayView::cardsChanged);
    follow();
}

ToastOverlayView::~ToastOverlayView() = default;

bool ToastOverlayView::isAnimating() const {
    return enter_ || leave_;
}

void ToastOverlayView::finishAnimations() {
    for (QVariantAnimation* animation : {enter_.data(), leave_.data()}) {
        if (animation) animation->setCurrentTime(animation->duration());
    }
}

void ToastOverlayView::follow() {
    const auto& item = center_.current();
    if (card_ && item && card_->item().id == item->id) return;
    // The order matters: ending the old leave animation runs its finished handler, which clears
    // leaving_, so that has to happen before the shown card takes that place.
    if (card_) {
        // The shown card leaves; one still leaving from before goes at once.
        if (leave_) leave_->setCurrentTime(leave_->duration());
        // Otherwise the entrance would go on setting the card's presentation against the leave
        // animation.
        if (enter_) enter_->stop();
        leaving_ = card_;
        card_ = nullptr;
        leave_ = animate(leaving_, false);
    }
    if (item) {
        card_ = new SuccessToast(
            design_, *item, false, [this] { center_.dismiss(); }, this);
        // Within the overlay as it is; arrange() may give it more room.
        card_->setMaximumCardWidth(width() - kTrailingPadding - SuccessToast::shadowMargins().left());
        card_->adjustSize();
        place(card_, width());
        // Started before show(), because animate() applies the first, fully transparent frame at
        // once.
        enter_ = animate(card_, true);
        card_->show();
    }
    const bool now = showsAnything();
    if (now != showedAnything_) {
        showedAnything_ = now;
        emit showsAnythingChanged(now);
    }
    emit cardsChanged();
}

QSize ToastOverlayView::arrange(int maxWidth, const QSize& minimum) {
    const int beside = kTrailingPadding + SuccessToast::shadowMargins().left();
    QSize size = minimum.boundedTo(QSize(maxWidth, minimum.height()));
    for (SuccessToast* card : {card_.data(), leaving_.data()}) {
        if (!card) continue;
        card->setMaximumCardWidth(maxWidth - beside);
        card->adjustSize();
        const QRect inner = card->cardRect();
        // The card's shadow below it and beside it on the leading side are in the room too.
        size = size.expandedTo(QSize(beside + inner.width(), kTopPadding - inner.top() + card->height()));
    }
    size.setWidth(std::min(size.width(), maxWidth));
    for (SuccessToast* card : {card_.data(), leaving_.data()}) {
        if (card) place(card, size.width());
    }
    return size;
}

QVariantAnimation* ToastOverlayView::animate(SuccessToast* card, bool entering) {
    const bool reduceMotion = design_.accessibility().reduceMotion();
    const Animation spring = cardSpring();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(reduceMotion ? kFadeMs : spring.durationMs());
    animation->setEasingCurve(reduceMotion ? QEasingCurve(QEasingCurve::Linear) : spring.easingCurve());
    // The distance that hides the card above its own top edge: an inner rect from 10 with height
    // 40 has bottom() 49, so the card travels 50.
    const qreal travel = card->cardRect().bottom() + 1;
    QPointer<SuccessToast> target = card;
    auto present = [target, entering, reduceMotion, travel](qreal t) {
        if (!target) return;
        const qreal opacity = std::clamp(entering ? t : 1 - t, 0.0, 1.0);
        if (reduceMotion) return target->setPresentation(opacity, 1, 0);
        // Halfway, both directions give 0.96. A spring may run past 1: the entering card may then
        // grow slightly over full size, while min() keeps the leaving one from shrinking below
        // 0.92.
        const qreal scale =
            entering ? kSmallScale + (1 - kSmallScale) * t : 1 - (1 - kSmallScale) * std::min(t, 1.0);
        target->setPresentation(opacity, scale, entering ? -(1 - t) * travel : 0);
    };
    present(0);
    connect(animation, &QVariantAnimation::valueChanged, card,
            [present](const QVariant& v) { present(v.toReal()); });
    connect(animation, &QVariantAnimation::finished, this, [this, target, entering, present] {
        // Lands on the exact end state, whatever value the curve gave last. A leaving card is then
        // dropped from leaving_ by hand, since deleteLater() keeps it alive until the event loop
        // runs.
        present(1);
        if (!entering && target) {
            target->hide();
            target->deleteLater();
            if (leaving_ == target) leaving_ = nullptr;
            const bool now = showsAnything();
            if (now != showedAnything_) {
                showedAnything_ = now;
                emit showsAnythingChanged(now);
            }
            emit cardsChanged();
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

void ToastOverlayView::place(SuccessToast* card, int width) const {
    const QRect inner = card->cardRect();
    // QRect::right() is the last pixel inside, hence the extra 1: at width 360 with right() 209, x
    // is 138 and the card ends at 348, 12 short of the edge.
    card->move(width - kTrailingPadding - inner.right() - 1, kTopPadding - inner.top());
}

void ToastOverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (SuccessToast* card : {card_.data(), leaving_.data()}) {
        if (card) place(card, width());
    }
}

}  // namespace kelvra
