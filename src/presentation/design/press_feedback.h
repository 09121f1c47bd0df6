#pragma once

#include <QAbstractButton>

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

}  // namespace kelvra
