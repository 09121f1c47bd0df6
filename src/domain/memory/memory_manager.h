#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "domain/entities/enum_names.h"
#include "domain/memory/memory_usage_reporter.h"

namespace kelvra {

// How much memory the application means to use, how its use stands against that, and the
// staged freeing of memory. The budget is fixed when the manager is made; figures are read on
// demand; the evictors of the three stages are handed in and run in stage order. The manager
// has no schedule of its own: the memory pressure monitor drives it.
//
// Safe from any thread. Readings and snapshots are cheap and may run on the GUI thread;
// eviction runs wait for their evictors and belong on a worker. Runs are not serialised: two
// overlapping runs interleave stage by stage and the one that ends last sets the last stage.
class MemoryManager {
public:
    // The stages of freeing memory, in the order they run.
    enum class EvictionStage { p1, p2, p3 };
    // The last level of memory pressure the system reported.
    enum class Pressure { nominal, warning, critical };
    // The process's resident memory against the budget, as a traffic light.
    enum class Indicator { green, yellow, orange, red };

    // One reading of every figure. "MB" figures are byte counts shifted right by 20 bits.
    struct Status {
        Indicator indicator = Indicator::green;
        double usageRatio = 0;   // resident bytes over budget bytes
        double systemRatio = 0;  // footprint over physical memory
        Pressure pressure = Pressure::nominal;
        std::int64_t budgetMB = 0;
        std::int64_t residentMB = 0;
        std::int64_t usedMB = 0;  // the footprint
        std::int64_t systemRAMMB = 0;
        std::int64_t availableMB = 0;
        std::optional<EvictionStage> lastEvictedStage;

        friend bool operator==(const Status&, const Status&) = default;
    };

    // Frees what its stage frees. Runs on the thread of the eviction run; must be safe to
    // repeat. An exception it throws ends only that evictor.
    using Evictor = std::function<void()>;
    using Evictors = std::map<EvictionStage, Evictor>;

    MemoryManager(std::uint64_t budgetBytes, std::shared_ptr<MemoryUsageReporter> reporter,
                  Evictors evictors);

    // A manager whose budget follows the reporter's physical memory (see budgetFor).
    static std::shared_ptr<MemoryManager> makeDefault(std::shared_ptr<MemoryUsageReporter> reporter,
                                                      Evictors evictors);
    // The budget for a machine's physical memory: below 8 GiB (an unreadable 0 included)
    // 512 MiB, below 16 GiB 1 GiB, below 32 GiB 1.5 GiB, else 2 GiB.
    static std::uint64_t budgetFor(std::uint64_t systemRAMBytes);
    // The traffic light of a usage ratio: below 0.70 green, below 0.85 yellow, up to and
    // including 1.0 orange, above red.
    static Indicator classify(double usageRatio);

    std::uint64_t budgetBytes() const { return budgetBytes_; }
    Pressure lastPressure() const;
    std::optional<EvictionStage> lastEvictedStage() const;

    // The reporter's readings, taken now.
    std::uint64_t residentBytes() const;
    std::uint64_t footprintBytes() const;
    std::uint64_t systemRAMBytes() const;
    std::uint64_t availableBytes() const;

    // 0 without a budget; else resident over budget.
    double usageRatio() const;
    // 0 without a physical memory figure; else footprint over physical memory.
    double systemRatio() const;
    // Green without a budget; else the classification of usageRatio().
    Indicator currentIndicator() const;

    // Every figure read now.
    Status snapshot() const;

    // Records the level and frees for it: nothing more for nominal, stages p1 and p2 for a
    // warning, all three for critical. Returns when the run has ended.
    void handlePressure(Pressure level);
    // Runs the evictor of every stage up to and including `limit`, in stage order, skipping
    // stages without one; then records the highest stage that ran (unchanged when none ran).
    void evict(EvictionStage limit);
    void evictAll() { evict(EvictionStage::p3); }

private:
    const std::uint64_t budgetBytes_;
    const std::shared_ptr<MemoryUsageReporter> reporter_;
    const Evictors evictors_;
    mutable std::mutex mutex_;
    Pressure lastPressure_ = Pressure::nominal;
    std::optional<EvictionStage> lastEvictedStage_;
};

}  // namespace kelvra

KELVRA_ENUM_NAMES(kelvra::MemoryManager::EvictionStage, "p1", "p2", "p3");
KELVRA_ENUM_NAMES(kelvra::MemoryManager::Pressure, "nominal", "warning", "critical");
KELVRA_ENUM_NAMES(kelvra::MemoryManager::Indicator, "green", "yellow", "orange", "red");
