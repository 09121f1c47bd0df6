/*
 * Keeps the number drawn now (value_) apart from the one it is heading for (target_). A running
 * animation writes each step into value_ and repaints the widget; hover events enter the same path
 * through an event filter. The object is a child of its widget and is deleted with it.
 */
#include "presentation/design/animated_value.h"

#include <QEvent>
#include <QWidget>

#include "presentation/design/design_environment.h"

namespace kelvra {

AnimatedValue::AnimatedValue(const DesignEnvironment& design, QWidget* widget, qreal initial)
    : QObject(widget), design_(design), widget_(widget), value_(initial), target_(initial) {
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        value_ = v.toReal();
        widget_->update();
    });
}

void AnimatedValue::animateTo(qreal target, const Animation& token) {
    // Compared with the target, not the drawn value, so repeating a request midway does not
    // restart the animation.
    if (target == target_) return;
    target_ = target;
    animation_.stop();
    if (auto animation = design_.animation(token)) {
        // Starting from the drawn value avoids a jump on reversal: a pointer leaving at 0.4 runs
        // from 0.4 to 0.
        animation_.setStartValue(value_);
        animation_.setEndValue(target);
        animation_.setDuration(animation->durationMs());
        animation_.setEasingCurve(animation->easingCurve());
        animation_.start();
    } else {
        value_ = target;
        widget_->update();
    }
}

void AnimatedValue::setValue(qreal value) {
    animation_.stop();
    value_ = target_ = value;
    widget_->update();
}

void AnimatedValue::followHover(const Animation& token) {
    // Only the address is kept, so the token must outlive this object, as the static ones in
    // AnimationTokens do.
    hoverToken_ = &token;
    widget_->installEventFilter(this);
}

bool AnimatedValue::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && hoverToken_) {
        if (event->type() == QEvent::Enter) animateTo(1, *hoverToken_);
        if (event->type() == QEvent::Leave) animateTo(0, *hoverToken_);
    }
    // The event is only observed; the widget still receives it.
    return QObject::eventFilter(watched, event);
}

QColor blendColors(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

}  // namespace kelvra
