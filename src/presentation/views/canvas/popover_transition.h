#pragma once

#include <QGraphicsEffect>

class QWidget;

namespace kelvra {

class DesignEnvironment;

// Draws a widget scaled about its centre and faded, without touching its geometry: the look of
// a popover while it comes and goes.
class ScaleFadeEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;
    void set(qreal opacity, qreal scale);
    qreal opacity() const { return opacity_; }
    qreal scale() const { return scale_; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal opacity_ = 1;
    qreal scale_ = 1;
};

// The coming and going of a popover over the canvas. Unless reduce motion is on, a shown popover
// grows from 0.92 of its size about its centre while fading in (the panel-open animation), and a
// leaving one shrinks to 0.96 while fading out (the panel-close animation); under reduce motion
// it simply appears and goes.
namespace popover_transition {

inline constexpr qreal kInsertionScale = 0.92;
inline constexpr qreal kRemovalScale = 0.96;

// Plays the insertion on `popover` (just shown).
void insert(const DesignEnvironment& design, QWidget* popover);
// Takes `popover` away: it stops taking input at once and is deleted when its removal has been
// played (at once under reduce motion or while hidden).
void remove(const DesignEnvironment& design, QWidget* popover);

}  // namespace popover_transition

}  // namespace kelvra
