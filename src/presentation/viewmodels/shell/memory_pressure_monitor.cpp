#include "presentation/viewmodels/shell/memory_pressure_monitor.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "domain/memory/memory_pressure_source.h"
#include "presentation/viewmodels/shell/timer_source.h"

namespace kelvra {

MemoryPressureMonitor::MemoryPressureMonitor(std::shared_ptr<MemoryManager> manager,
                                             std::shared_ptr<MemoryPressureSource> pressure, TimerSource& timers,
                                             Intervals intervals, QObject* parent)
    : QObject(parent),
      manager_(std::move(manager)),
      pressure_(std::move(pressure)),
      timers_(timers),
      intervals_(intervals) {}

MemoryPressureMonitor::~MemoryPressureMonitor() = default;

void MemoryPressureMonitor::start() {
    if (started_) return;
    started_ = true;
    statusTimer_ = timers_.makeTimer(intervals_.status, true, [this] { refreshStatus(); });
    statusTimer_->start();
    if (pressure_) {
        pressureTimer_ = timers_.makeTimer(intervals_.pressure, true, [this] { pollPressure(); });
        pressureTimer_->start();
    }
    refreshStatus();
}

void MemoryPressureMonitor::refreshStatus() {
    MemoryManager::Status fresh = manager_->snapshot();
    if (status_ && *status_ == fresh) return;
    status_ = std::move(fresh);
    emit statusChanged();
}

void MemoryPressureMonitor::pollPressure() {
    if (!pressure_) return;
    const MemoryManager::Pressure level = pressure_->currentLevel();
    if (level == lastHandledLevel_) return;
    lastHandledLevel_ = level;
    handlePressureLevel(level);
}

void MemoryPressureMonitor::freeMemoryNow(std::function<void()> done) {
    runOnWorker([](MemoryManager& manager) { manager.evictAll(); }, std::move(done));
}

void MemoryPressureMonitor::handlePressureLevel(MemoryManager::Pressure level, std::function<void()> done) {
    runOnWorker([level](MemoryManager& manager) { manager.handlePressure(level); }, std::move(done));
}

void MemoryPressureMonitor::runOnWorker(std::function<void(MemoryManager&)> work, std::function<void()> done) {
    QPointer<MemoryPressureMonitor> self(this);
    QThreadPool::globalInstance()->start(
        [manager = manager_, work = std::move(work), done = std::move(done), self]() mutable {
            work(*manager);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, done = std::move(done)] {
                    if (!self) return;
                    self->refreshStatus();
                    if (done) done();
                },
                Qt::QueuedConnection);
        });
}

}  // namespace kelvra
