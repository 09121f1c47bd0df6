#pragma once

#include <QWidget>

namespace kelvra {

class DesignEnvironment;
class OnboardingViewModel;
class PlatformButton;
class ThemedLabel;

// The guided tour's card: the current tip with its symbol, title, message and progress, and the
// buttons to step back, go on, hide the tour for later or skip it. Shown exactly while the tour
// has a current tip; all state lives in the tour model.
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

signals:
    // The tip changed, or the card was shown or hidden: its height may differ.
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();

    const DesignEnvironment& design_;
    OnboardingViewModel& tour_;
    QWidget* symbol_ = nullptr;
    ThemedLabel* title_ = nullptr;
    ThemedLabel* message_ = nullptr;
    ThemedLabel* progress_ = nullptr;
    PlatformButton* back_ = nullptr;
    PlatformButton* next_ = nullptr;
};

}  // namespace kelvra
