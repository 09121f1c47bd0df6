#pragma once

#include <QFrame>

class QLabel;
class QWidget;

namespace kelvra {

class DesignEnvironment;
class MemoryPressureMonitor;
class PlatformButton;
class ThemedLabel;

// The details under the memory badge: the level and the system pressure, the figures, the
// last reclaim, a note while memory is high, and a button that frees memory at once (disabled,
// with a spinner and "Freeing…", while its reclaim runs). Follows the monitor's status live.
// 240 pixels wide. Object name "memory-popover"; the button is "memory-free-now".
class MemoryIndicatorPopover : public QFrame {
    Q_OBJECT
public:
    MemoryIndicatorPopover(const DesignEnvironment& design, MemoryPressureMonitor& monitor,
                           QWidget* parent = nullptr);

    bool isFreeing() const { return freeing_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    void freeNow();
    void setFreeing(bool freeing);

    const DesignEnvironment& design_;
    MemoryPressureMonitor& monitor_;
    bool freeing_ = false;
    QLabel* emoji_;
    ThemedLabel* level_;
    ThemedLabel* pressure_;
    QWidget* stats_;
    ThemedLabel* used_;
    ThemedLabel* limit_;
    ThemedLabel* systemRAM_;
    ThemedLabel* available_;
    ThemedLabel* ofSystemRAM_;
    QWidget* lastReclaimRow_;
    ThemedLabel* lastReclaim_;
    QWidget* warning_;
    PlatformButton* freeButton_;
};

}  // namespace kelvra
