/*
 * Animates a popover in and out by painting it through a temporary graphics effect, so layout and
 * geometry stay as they are. Both directions share one routine that drives the effect from a 0 to
 * 1 animation and removes it at the end. Insertion leaves the popover in place; removal cuts off
 * input first, then hides and deletes it. Without an animation token the end state is taken
 * directly.
 */
#include "presentation/views/canvas/popover_transition.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "presentation/design/design_environment.h"

namespace kelvra {

void ScaleFadeEffect::set(qreal opacity, qreal scale) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    scale_ = scale;
    update();
}

void ScaleFadeEffect::draw(QPainter* painter) {
    QPoint origin;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin);
    const QRectF area(origin, pixmap.deviceIndependentSize());
    const QPointF centre = area.center();
    painter->save();
    painter->setOpacity(opacity_);
    painter->translate(centre);
    painter->scale(scale_, scale_);
    painter->translate(-centre);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(origin, pixmap);
    painter->restore();
}

namespace popover_transition {

namespace {

// Runs t from 0 to 1 over the token on `popover`, drawing it through a scale-and-fade effect;
// `done` runs at the end (the effect is gone by then).
void play(const Animation& token, QWidget* popover, qreal fromScale, qreal toScale, qreal fromOpacity,
          qreal toOpacity, std::function<void(QWidget*)> done) {
    auto* effect = new ScaleFadeEffect(popover);
    popover->setGraphicsEffect(effect);
    // Only the opacity stops at t = 1; an easing curve that overshoots may carry the scale past
    // its end value. Halfway through an insertion this gives opacity 0.5 and scale 0.96.
    auto present = [effect, fromScale, toScale, fromOpacity, toOpacity](qreal t) {
        effect->set(fromOpacity + (toOpacity - fromOpacity) * std::min(t, 1.0),
                    fromScale + (toScale - fromScale) * t);
    };
    present(0);
    // Owned by the popover: it ends with it.
    auto* animation = new QVariantAnimation(popover);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(token.durationMs());
    animation->setEasingCurve(token.easingCurve());
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                     [present](const QVariant& v) { present(v.toReal()); });
    QPointer<QWidget> target = popover;
    QObject::connect(animation, &QVariantAnimation::finished, popover,
                     [target, effect, done = std::move(done)] {
                         if (!target) return;
                         // A removal begun during an insertion has already replaced this effect,
                         // so the older animation must leave the newer one alone.
                         if (target->graphicsEffect() == effect) target->setGraphicsEffect(nullptr);
                         if (done) done(target);
                     });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

void insert(const DesignEnvironment& design, QWidget* popover) {
    const std::optional<Animation> token = design.animation(AnimationTokens::panelOpen());
    if (!popover || !token) return;
    play(*token, popover, kInsertionScale, 1.0, 0.0, 1.0, {});
}

void remove(const DesignEnvironment& design, QWidget* popover) {
    if (!popover) return;
    // Leaving: clicks go through it to the canvas, and the keyboard leaves it.
    popover->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (QWidget* focused = QApplication::focusWidget(); focused && popover->isAncestorOf(focused))
        focused->clearFocus();
    const std::optional<Animation> token = design.animation(AnimationTokens::panelClose());
    if (!token || !popover->isVisible()) {
        // Deletion waits for the event loop, since the call may come from a handler of one of the
        // popover's own buttons.
        popover->hide();
        popover->deleteLater();
        return;
    }
    play(*token, popover, 1.0, kRemovalScale, 1.0, 0.0, [](QWidget* gone) {
        gone->hide();
        gone->deleteLater();
    });
}

}  // namespace popover_transition

}  // namespace kelvra
