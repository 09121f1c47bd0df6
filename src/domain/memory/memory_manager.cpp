/*
 * Compares the process's memory readings with a fixed budget and runs the eviction callbacks when
 * pressure rises. Readings come from the reporter on each call and count as 0 without one. The
 * budget, reporter pointer and evictor map are const after construction, so the mutex guards only
 * the last pressure and last evicted stage. It is not held while evictors run.
 */
#include "domain/memory/memory_manager.h"

#include "domain/entities/app_settings.h"

namespace kelvra {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

std::int64_t toMB(std::uint64_t bytes) {
    // Rounds down, so anything under 1 MiB shows as 0.
    return static_cast<std::int64_t>(bytes >> 20);
}

}  // namespace

MemoryManager::MemoryManager(std::uint64_t budgetBytes, std::shared_ptr<MemoryUsageReporter> reporter,
                             Evictors evictors)
    : budgetBytes_(budgetBytes), reporter_(std::move(reporter)), evictors_(std::move(evictors)) {}

std::shared_ptr<MemoryManager> MemoryManager::makeDefault(std::shared_ptr<MemoryUsageReporter> reporter,
                                                          Evictors evictors) {
    // The budget is worked out in its own statement because the next one moves the reporter away.
    // Without a reporter the RAM counts as 0, which gives the smallest budget.
    const std::uint64_t budget = budgetFor(reporter ? reporter->systemRAMBytes() : 0);
    return std::make_shared<MemoryManager>(budget, std::move(reporter), std::move(evictors));
}

std::uint64_t MemoryManager::budgetFor(std::uint64_t systemRAMBytes) {
    // The same steps as the settings' default canvas budget, in bytes.
    return static_cast<std::uint64_t>(AppSettings::memoryBudgetFor(systemRAMBytes)) * kMiB;
}

MemoryManager::Indicator MemoryManager::classify(double usageRatio) {
    // The bounds are tested in rising order, so each line only needs its upper limit. With a 512
    // MiB budget, 400 MiB is about 0.78, yellow, and exactly 512 MiB is still orange.
    if (usageRatio < 0.70) return Indicator::green;
    if (usageRatio < 0.85) return Indicator::yellow;
    if (usageRatio <= 1.0) return Indicator::orange;
    return Indicator::red;
}

MemoryManager::Pressure MemoryManager::lastPressure() const {
    std::lock_guard lock(mutex_);
    return lastPressure_;
}

std::optional<MemoryManager::EvictionStage> MemoryManager::lastEvictedStage() const {
    std::lock_guard lock(mutex_);
    return lastEvictedStage_;
}

std::uint64_t MemoryManager::residentBytes() const {
    return reporter_ ? reporter_->residentBytes() : 0;
}
std::uint64_t MemoryManager::footprintBytes() const {
    return reporter_ ? reporter_->footprintBytes() : 0;
}
std::uint64_t MemoryManager::systemRAMBytes() const {
    return reporter_ ? reporter_->systemRAMBytes() : 0;
}
std::uint64_t MemoryManager::availableBytes() const {
    return reporter_ ? reporter_->availableBytes() : 0;
}

double MemoryManager::usageRatio() const {
    if (budgetBytes_ == 0) return 0;
    return static_cast<double>(residentBytes()) / static_cast<double>(budgetBytes_);
}

double MemoryManager::systemRatio() const {
    const std::uint64_t ram = systemRAMBytes();
    if (ram == 0) return 0;
    return static_cast<double>(footprintBytes()) / static_cast<double>(ram);
}

MemoryManager::Indicator MemoryManager::currentIndicator() const {
    if (budgetBytes_ == 0) return Indicator::green;
    return classify(usageRatio());
}

MemoryManager::Status MemoryManager::snapshot() const {
    Status s;
    // One resident reading serves the indicator, the ratio and the MB figure alike.
    const std::uint64_t resident = residentBytes();
    s.usageRatio = budgetBytes_ == 0 ? 0 : static_cast<double>(resident) / static_cast<double>(budgetBytes_);
    s.indicator = budgetBytes_ == 0 ? Indicator::green : classify(s.usageRatio);
    const std::uint64_t footprint = footprintBytes();
    const std::uint64_t ram = systemRAMBytes();
    s.systemRatio = ram == 0 ? 0 : static_cast<double>(footprint) / static_cast<double>(ram);
    s.budgetMB = toMB(budgetBytes_);
    s.residentMB = toMB(resident);
    s.usedMB = toMB(footprint);
    s.systemRAMMB = toMB(ram);
    s.availableMB = toMB(availableBytes());
    // Taken only after the reporter has been read, so slow readings do not hold up other threads.
    // During an eviction run the new pressure can appear beside the stage of an earlier run.
    std::lock_guard lock(mutex_);
    s.pressure = lastPressure_;
    s.lastEvictedStage = lastEvictedStage_;
    return s;
}

void MemoryManager::handlePressure(Pressure level) {
    {
        // The inner scope releases the lock before evict(), which takes the same non-recursive
        // mutex and would otherwise deadlock.
        std::lock_guard lock(mutex_);
        lastPressure_ = level;
    }
    switch (level) {
        case Pressure::nominal:
            break;
        case Pressure::warning:
            evict(EvictionStage::p2);
            break;
        case Pressure::critical:
            evict(EvictionStage::p3);
            break;
    }
}

void MemoryManager::evict(EvictionStage limit) {
    std::optional<EvictionStage> highest;
    for (EvictionStage stage : allCases<EvictionStage>()) {
        // Relies on the stages being declared in running order: a limit of p2 runs p1 and p2, then
        // stops at p3.
        if (stage > limit) break;
        const auto it = evictors_.find(stage);
        if (it == evictors_.end() || !it->second) continue;
        try {
            it->second();
        } catch (...) {
            // An evictor reports nothing; its failure must not stop the later stages.
        }
        // Set even when the evictor threw, so the recorded stage means it was attempted, not that
        // it freed memory.
        highest = stage;
    }
    // Without this, a run that found no evictor would erase the stage recorded earlier.
    if (!highest) return;
    std::lock_guard lock(mutex_);
    lastEvictedStage_ = highest;
}

}  // namespace kelvra
