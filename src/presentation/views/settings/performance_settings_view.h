#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;
class QSlider;

namespace kelvra {

class DesignEnvironment;
class SettingsManager;

// The Performance tab: the canvas memory budget, 256 to 4096 MB in steps of 128, the budget
// recommended for this computer's physical memory, the memory itself and "Reset to
// Recommended". A stored budget off the slider's grid or range is shown as it is and written only
// when the user moves the slider or resets it.
//
// Identifiers: "setting-memory-budget" (the slider), "setting-memory-budget-value",
// "setting-memory-recommended", "setting-memory-system-ram", "setting-memory-reset".
class PerformanceSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinBudget = 256;
    static constexpr int kMaxBudget = 4096;
    static constexpr int kStep = 128;

    // The computer's physical memory in bytes.
    using PhysicalMemory = std::function<std::uint64_t()>;
    // sysconf(_SC_PHYS_PAGES) × sysconf(_SC_PAGE_SIZE); 0 when either is unknown.
    static std::uint64_t systemPhysicalMemory();

    PerformanceSettingsView(const DesignEnvironment& design, SettingsManager& settings,
                            PhysicalMemory physicalMemory = &systemPhysicalMemory, QWidget* parent = nullptr);

private:
    void refresh();
    void write(std::int64_t budget);

    SettingsManager& settings_;
    PhysicalMemory physicalMemory_;
    QSlider* slider_;
    QLabel* value_;
    QLabel* recommended_;
    QLabel* systemRam_;
};

}  // namespace kelvra
