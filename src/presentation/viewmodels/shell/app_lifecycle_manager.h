#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <list>
#include <memory>

namespace kelvra {

class ApplicationEvents;
class ShellTimer;
class SleepSignalSource;
class TimerSource;

// How long the lifecycle manager waits for work in progress, and how often it looks.
struct AppLifecycleTiming {
    std::chrono::milliseconds timeout{5000};  // longest wait for idle
    std::chrono::milliseconds step{100};      // between two idle checks
};

// Follows the application between foreground and background: it becomes `background` when the
// application resigns active or the computer is about to sleep, and `foreground` again when the
// application becomes active (then runs the foreground hook). On each of those moves to the
// background, and before the terminate hook, it gives work in progress a bounded moment to
// finish (waitForIdle). GUI thread only.
class AppLifecycleManager : public QObject {
    Q_OBJECT
public:
    enum class Phase { foreground, background };
    Q_ENUM(Phase)

    // Whether work is in progress that the application should let finish.
    using IsActive = std::function<bool()>;
    using Hook = std::function<void()>;

    using Timing = AppLifecycleTiming;

    // Registers nothing until start(). The sources must outlive the manager.
    AppLifecycleManager(IsActive isActive, Hook onForeground, Hook onTerminate, ApplicationEvents& events,
                        SleepSignalSource& sleep, TimerSource& timers, Timing timing = {},
                        QObject* parent = nullptr);
    ~AppLifecycleManager() override;

    Phase phase() const { return phase_; }

    // Starts following the four moments (resign active, sleep, become active, terminate); a
    // second call does nothing.
    void start();
    bool isStarted() const { return started_; }

    // Sets `foreground`, then runs the foreground hook when there is one.
    void handleForeground();

    // Asks `isActive` now and after each step until it answers false (then `done(true)`), for
    // timeout ÷ step steps; after the last step it asks once more and calls `done` with the
    // negation. So at most 51 checks and 50 steps of 100 ms. Answers at once, without a step,
    // when nothing is in progress. `done` runs on the GUI thread (and not at all when the manager
    // is gone first).
    void waitForIdle(std::function<void(bool idle)> done);

    // How many waits are under way.
    int pendingWaits() const { return static_cast<int>(waits_.size()); }

signals:
    void phaseChanged(kelvra::AppLifecycleManager::Phase phase);

private:
    struct Wait;
    void setPhase(Phase phase);
    void moveToBackground();
    void terminate();
    void step(Wait* wait);
    void finish(Wait* wait, bool idle);

    IsActive isActive_;
    Hook onForeground_;
    Hook onTerminate_;
    ApplicationEvents& events_;
    SleepSignalSource& sleep_;
    TimerSource& timers_;
    Timing timing_;
    Phase phase_ = Phase::foreground;
    bool started_ = false;
    std::list<std::unique_ptr<Wait>> waits_;
};

}  // namespace kelvra
