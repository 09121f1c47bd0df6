/*
 * Polls memory status and system pressure with two repeating timers and sends evictions to a
 * worker. Both kinds of eviction go through run(), which ends in refreshStatus(), so the held
 * status catches up without waiting for the next tick. Reclaims and pressure work have separate
 * slots, so neither supersedes the other.
 */
#include "presentation/viewmodels/shell/memory_pressure_monitor.h"

#include "domain/memory/memory_pressure_source.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/tasks/timer_source.h"

namespace kelvra {

MemoryPressureMonitor::MemoryPressureMonitor(std::shared_ptr<MemoryManager> manager,
                                             std::shared_ptr<MemoryPressureSource> pressure,
                                             TimerSource& timers, Intervals intervals, QObject* parent)
    : QObject(parent),
      manager_(std::move(manager)),
      pressure_(std::move(pressure)),
      timers_(timers),
      intervals_(intervals),
      reclaim_(std::make_unique<TaskSlot>()),
      pressureWork_(std::make_unique<TaskSlot>()) {}

MemoryPressureMonitor::~MemoryPressureMonitor() = default;

void MemoryPressureMonitor::start() {
    if (started_) return;
    started_ = true;
    statusTimer_ = timers_.makeTimer(intervals_.status, true, [this] { refreshStatus(); });
    statusTimer_->start();
    // Without a pressure source only the status is polled.
    if (pressure_) {
        pressureTimer_ = timers_.makeTimer(intervals_.pressure, true, [this] { pollPressure(); });
        pressureTimer_->start();
    }
    // Fills the status before start() returns instead of after the first interval.
    refreshStatus();
}

void MemoryPressureMonitor::refreshStatus() {
    MemoryManager::Status fresh = manager_->snapshot();
    // The first snapshot is always announced, since there is no held status to equal it.
    if (status_ && *status_ == fresh) return;
    status_ = std::move(fresh);
    emit statusChanged();
}

void MemoryPressureMonitor::pollPressure() {
    if (!pressure_) return;
    const MemoryManager::Pressure level = pressure_->currentLevel();
    if (level == lastHandledLevel_) return;
    // Recorded before the work starts, so later polls at the same level do not start it again.
    // Readings of nominal, warning, warning, nominal are handled twice: at the first warning and
    // at the return to nominal.
    lastHandledLevel_ = level;
    handlePressureLevel(level);
}

void MemoryPressureMonitor::freeMemoryNow(std::function<void()> done) {
    run(
        *reclaim_, [](MemoryManager& manager) { manager.evictAll(); }, std::move(done));
}

bool MemoryPressureMonitor::isFreeing() const {
    return reclaim_->isRunning();
}

void MemoryPressureMonitor::handlePressureLevel(MemoryManager::Pressure level, std::function<void()> done) {
    run(
        *pressureWork_, [level](MemoryManager& manager) { manager.handlePressure(level); }, std::move(done));
}

void MemoryPressureMonitor::run(TaskSlot& slot, std::function<void(MemoryManager&)> work,
                                std::function<void()> done) {
    // The work shares ownership of the manager, so an eviction under way can finish after the
    // monitor is gone.
    slot.start(
        this, [manager = manager_, work = std::move(work)](std::stop_token) { work(*manager); },
        [this, done = std::move(done)](TaskResult<void>) {
            // Evictors report nothing and the manager catches their failures: whatever came of
            // the run, a fresh status shows it.
            refreshStatus();
            if (done) done();
        });
}

}  // namespace kelvra
