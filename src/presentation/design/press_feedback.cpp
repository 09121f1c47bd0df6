#include "presentation/design/press_feedback.h"

#include "presentation/design/animated_value.h"
#include "presentation/design/animation_tokens.h"

namespace kelvra {

PressFeedback::PressFeedback(const DesignEnvironment& design, QAbstractButton* button)
    : QObject(button), value_(new AnimatedValue(design, button)) {
    connect(button, &QAbstractButton::pressed, this,
            [this] { value_->animateTo(1, AnimationTokens::buttonPress()); });
    connect(button, &QAbstractButton::released, this,
            [this] { value_->animateTo(0, AnimationTokens::buttonPress()); });
}

qreal PressFeedback::progress() const {
    return value_->value();
}

}  // namespace kelvra
