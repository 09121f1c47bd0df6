#pragma once

#include <QWidget>
#include <memory>

#include "domain/repositories/token_usage_repository.h"
#include "presentation/tasks/task_slot.h"

class QLabel;
class QSlider;
class QThreadPool;

namespace kelvra {

class DesignEnvironment;
class PlatformButton;
class SettingsManager;
class TokenTracker;
class ToggleSwitch;

// The Cost tab: whether token cost is shown, the session cost that warns (0.10 to 99.60 US
// dollars in steps of 0.50), this run's and all stored usage totals (loaded on the pool each time
// the tab is shown and after a reset) and the reset of the stored usage. Amounts are written with
// a full stop whatever the locale. A stored threshold off the slider's grid is shown as it is and
// written only when the user moves the slider.
//
// Identifiers: "setting-show-token-cost", "setting-cost-threshold",
// "setting-cost-threshold-value", "cost-usage-This-session", "cost-usage-All-time",
// "cost-reset-alltime".
class CostSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinThreshold = 0.10;
    static constexpr double kThresholdStep = 0.50;
    static constexpr int kThresholdPositions = 200;  // 0.10 … 99.60

    CostSettingsView(const DesignEnvironment& design, SettingsManager& settings,
                     std::shared_ptr<TokenTracker> tracker, QThreadPool* pool = nullptr,
                     QWidget* parent = nullptr);

    TokenTotals session() const { return session_; }
    TokenTotals allTime() const { return allTime_; }
    bool resetting() const { return resetting_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshSettings();
    void refreshTotals();
    void load();

    SettingsManager& settings_;
    std::shared_ptr<TokenTracker> tracker_;
    ToggleSwitch* showCost_;
    QSlider* threshold_;
    QLabel* thresholdValue_;
    QWidget* sessionRow_;
    QWidget* allTimeRow_;
    PlatformButton* reset_;
    TokenTotals session_;
    TokenTotals allTime_;
    bool resetting_ = false;
    TaskSlot work_;
};

}  // namespace kelvra
