#pragma once

#include <QColor>
#include <QObject>
#include <QVariantAnimation>

namespace kelvra {

class DesignEnvironment;
struct Animation;

// A number a widget draws with (how far a hover or a selection has faded in) that moves to its
// target over a named animation, or at once while reduce motion is on, repainting the widget at
// every step.
class AnimatedValue : public QObject {
    Q_OBJECT
public:
    AnimatedValue(const DesignEnvironment& design, QWidget* widget, qreal initial = 0);

    qreal value() const { return value_; }
    qreal target() const { return target_; }
    // Moves to `target` over `token`; nothing when it is already the target.
    void animateTo(qreal target, const Animation& token);
    // Jumps to `value` (no animation).
    void setValue(qreal value);
    bool isAnimating() const { return animation_.state() == QAbstractAnimation::Running; }
    // From now on the value moves to 1 while the pointer is over the widget and back to 0 when it
    // leaves, over `token`.
    void followHover(const Animation& token);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const DesignEnvironment& design_;
    QWidget* widget_;
    QVariantAnimation animation_;
    qreal value_;
    qreal target_;
    const Animation* hoverToken_ = nullptr;
};

// `a` moved towards `b` by `t` (0 gives a, 1 gives b), alpha included.
QColor blendColors(const QColor& a, const QColor& b, qreal t);
// The colour at `opacity` times its own alpha.
QColor withOpacity(QColor color, qreal opacity);

}  // namespace kelvra
