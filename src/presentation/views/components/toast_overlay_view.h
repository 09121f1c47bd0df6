#pragma once

#include <QPointer>
#include <QWidget>

#include "presentation/viewmodels/components/toast_center.h"

class QVariantAnimation;

namespace kelvra {

class DesignEnvironment;
class SuccessToast;

// Shows the toast centre's current toast as a SuccessToast (without cost) in its top-trailing
// corner, 8 pixels from the top and 12 from the trailing edge; transparent everywhere else. A
// new toast comes in from the top edge while growing from 0.92 of its size and fading in, on a
// spring; a leaving one shrinks to 0.92 and fades out. Under reduce motion both only fade.
// Clicking the card dismisses the toast (where clicks reach it). A message longer than the
// overlay's width allows wraps onto more lines; arrange() gives the size that shows it whole.
class ToastOverlayView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopPadding = 8;
    static constexpr int kTrailingPadding = 12;

    ToastOverlayView(const DesignEnvironment& design, ToastCenter& center, QWidget* parent = nullptr);
    ~ToastOverlayView() override;

    // The card of the current toast, or nothing.
    SuccessToast* card() const { return card_; }
    // Whether anything is drawn: a current card or one still leaving.
    bool showsAnything() const { return card_ || leaving_; }
    bool isAnimating() const;
    // Ends the running animations at once (their end state).
    void finishAnimations();

    // Lays the cards out for an overlay at most `maxWidth` wide and returns the size that shows
    // them whole: at least `minimum`, wider for a longer message (which wraps once `maxWidth`
    // is reached) and taller for a wrapped one. The cards are placed for that size at once.
    QSize arrange(int maxWidth, const QSize& minimum);

signals:
    // Whether anything is drawn changed (the floating panel shows only then).
    void showsAnythingChanged(bool showsAnything);
    // A card came or went, or its size changed: the size arrange() gives may be another.
    void cardsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void place(SuccessToast* card, int width) const;
    QVariantAnimation* animate(SuccessToast* card, bool entering);

    const DesignEnvironment& design_;
    ToastCenter& center_;
    QPointer<SuccessToast> card_;
    QPointer<SuccessToast> leaving_;
    QPointer<QVariantAnimation> enter_;
    QPointer<QVariantAnimation> leave_;
    bool showedAnything_ = false;
};

}  // namespace kelvra
