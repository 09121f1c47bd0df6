#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "domain/memory/memory_manager.h"

namespace kelvra {

class MemoryPressureSource;
class ShellTimer;
class TaskSlot;
class TimerSource;

// How often the memory pressure monitor looks.
struct MemoryPollIntervals {
    std::chrono::milliseconds status{5000};    // between two status refreshes
    std::chrono::milliseconds pressure{2000};  // between two pressure readings
};

// The application's view of memory on the GUI thread: the latest status for the views, a fresh
// one every poll interval, and the memory manager's eviction stages when the system's memory
// pressure changes level. The pressure source is polled; a level is handled only when it
// differs from the last one handled (nominal at first). Evictions run on a worker (a task slot
// for reclaims asked for by the user, one for pressure) and are followed by a fresh status.
class MemoryPressureMonitor : public QObject {
    Q_OBJECT
public:
    using Intervals = MemoryPollIntervals;

    // The timer source must outlive the monitor.
    MemoryPressureMonitor(std::shared_ptr<MemoryManager> manager,
                          std::shared_ptr<MemoryPressureSource> pressure, TimerSource& timers,
                          Intervals intervals = {}, QObject* parent = nullptr);
    ~MemoryPressureMonitor() override;

    // The latest status; nothing until the first refresh, never nothing again afterwards.
    const std::optional<MemoryManager::Status>& status() const { return status_; }

    // Refreshes the status now and starts polling the status and the pressure; a second call
    // does nothing.
    void start();
    bool isStarted() const { return started_; }

    // Takes a fresh snapshot now (a handful of /proc reads). Observers hear of it only when it
    // differs from the held status.
    void refreshStatus();

    // Runs every eviction stage on a worker, then refreshes the status and calls `done` on the
    // GUI thread; neither when the monitor is gone by then, or a newer reclaim took its place
    // (that one's end is told instead).
    void freeMemoryNow(std::function<void()> done = {});
    bool isFreeing() const;

    // Handles one pressure level: the manager records it and evicts for it on a worker, then
    // the status is refreshed and `done` called, as for freeMemoryNow.
    void handlePressureLevel(MemoryManager::Pressure level, std::function<void()> done = {});

    // Reads the pressure source once and handles its level when it changed.
    void pollPressure();

signals:
    void statusChanged();

private:
    void run(TaskSlot& slot, std::function<void(MemoryManager&)> work, std::function<void()> done);

    std::shared_ptr<MemoryManager> manager_;
    std::shared_ptr<MemoryPressureSource> pressure_;
    TimerSource& timers_;
    Intervals intervals_;
    std::optional<MemoryManager::Status> status_;
    MemoryManager::Pressure lastHandledLevel_ = MemoryManager::Pressure::nominal;
    bool started_ = false;
    std::unique_ptr<ShellTimer> statusTimer_;
    std::unique_ptr<ShellTimer> pressureTimer_;
    std::unique_ptr<TaskSlot> reclaim_;
    std::unique_ptr<TaskSlot> pressureWork_;
};

}  // namespace kelvra
