#pragma once

#include <QAbstractButton>

class QKeyEvent;

namespace kelvra {

class AnimatedValue;
class DesignEnvironment;

// The pressed state of a button as a value from 0 (at rest) to 1 (pressed) that follows the
// button's pressed state with the buttonPress token, or at once under reduce motion.
class PressFeedback : public QObject {
    Q_OBJECT
public:
    PressFeedback(const DesignEnvironment& design, QAbstractButton* button);
    qreal progress() const;

private:
    AnimatedValue* value_;
};

// Return and Enter without a modifier press a focused button as Space does. For a button's
// keyPressEvent: true when the key pressed the button (the event is then used up).
bool pressOnReturn(QAbstractButton* button, const QKeyEvent* event);

}  // namespace kelvra
