#include "presentation/design/press_feedback.h"

#include "presentation/design/design_environment.h"

namespace kelvra {

PressFeedback::PressFeedback(const DesignEnvironment& design, QAbstractButton* button)
    : QObject(button), design_(design), button_(button) {
    connect(button, &QAbstractButton::pressed, this, [this] { pressedChanged(true); });
    connect(button, &QAbstractButton::released, this, [this] { pressedChanged(false); });
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        button_->update();
    });
}

void PressFeedback::pressedChanged(bool pressed) {
    const qreal target = pressed ? 1.0 : 0.0;
    animation_.stop();
    if (auto token = design_.animation(AnimationTokens::buttonPress())) {
        animation_.setStartValue(progress_);
        animation_.setEndValue(target);
        animation_.setDuration(token->durationMs());
        animation_.setEasingCurve(token->easingCurve());
        animation_.start();
    } else {
        progress_ = target;
        button_->update();
    }
}

}  // namespace kelvra
