#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace kelvra {

class DesignEnvironment;
class OnboardingViewModel;
class PlatformButton;
class ThemedLabel;

// The guided tour's card: the current tip with its symbol, title, message and progress, and the
// buttons to step back, go on, hide the tour for later or skip it. Shown exactly while the tour
// has a current tip; all state lives in the tour model. The card slides up from the bottom edge
// and fades in when the tour shows it, goes the same way out, and cross-fades from one tip to the
// next; with reduce motion on it only fades in and out.
class GuidedTooltipView : public QWidget {
    Q_OBJECT
public:
    GuidedTooltipView(const DesignEnvironment& design, OnboardingViewModel& tour, QWidget* parent = nullptr);

    // The card's height for a given width (the message wraps and the card grows).
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    // Room around the card for its shadow: the card itself is this much inside the widget's
    // sides and top, and this much plus the shadow's 4 px drop inside its bottom.
    static constexpr int kShadowMargin = 14;
    static constexpr int kShadowDrop = 4;
    // How long showing, hiding and stepping between tips take.
    static constexpr int kTransitionMs = 250;

    // How far below its resting place the card is drawn while it slides in or out (0 at rest).
    int slideOffset() const;
    // 0 hidden … 1 fully shown; between while it comes or goes.
    qreal presence() const { return presence_; }
    bool isAnimating() const;
    // Jumps every running transition to its end.
    void finishAnimations();

signals:
    // The tip changed, or the card was shown or hidden: its height may differ.
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void fillTip();
    void present(qreal presence);
    void startPresence(qreal target);
    void startCrossfade(const QPixmap& previous);
    bool canAnimate() const;

    const DesignEnvironment& design_;
    OnboardingViewModel& tour_;
    QWidget* symbol_ = nullptr;
    ThemedLabel* title_ = nullptr;
    ThemedLabel* message_ = nullptr;
    ThemedLabel* progress_ = nullptr;
    PlatformButton* back_ = nullptr;
    PlatformButton* next_ = nullptr;
    QVariantAnimation* presenceAnimation_ = nullptr;
    QVariantAnimation* crossfadeAnimation_ = nullptr;
    QWidget* previousTip_ = nullptr;  // the last tip's picture, fading out over the new one
    qreal presence_ = 0;
    int shownIndex_ = -1;
    bool showing_ = false;  // where the card is going: shown or hidden
    bool slides_ = true;    // the running presence change slides (reduce motion off when it began)
};

}  // namespace kelvra
