/*
 * Drives a button's pressed look from its pressed() and released() signals, and turns an
 * unmodified Return or Enter into a click.
 */
#include "presentation/design/press_feedback.h"

#include <QKeyEvent>

#include "presentation/design/animated_value.h"
#include "presentation/design/animation_tokens.h"

namespace kelvra {

// Being a child of the button, this object is deleted with it.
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

bool pressOnReturn(QAbstractButton* button, const QKeyEvent* event) {
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) ||
        event->modifiers() != Qt::NoModifier)
        return false;
    // animateClick() presses now and releases a moment later, so the key shows the same feedback
    // as the mouse; clicked() comes only after this function has returned.
    button->animateClick();
    return true;
}

}  // namespace kelvra
