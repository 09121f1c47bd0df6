/*
 * Follows activation, sleep and termination signals and gives running work limited time to finish.
 * start() connects the sources; going to the background begins a wait and returns at once, while
 * terminate() holds its caller in a local event loop until the wait ends. A wait under way is a
 * heap object in waits_ that step() polls by timer and finish() removes before reporting. Several
 * waits can run side by side, and returning to the foreground does not end them.
 */
#include "presentation/viewmodels/shell/app_lifecycle_manager.h"

#include <QEventLoop>
#include <algorithm>

#include "presentation/tasks/timer_source.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/viewmodels/shell/sleep_signal_source.h"

namespace kelvra {

// Owned by waits_, so destroying the manager drops the timer and `done` goes uncalled.
struct AppLifecycleManager::Wait {
    std::function<void(bool)> done;
    std::unique_ptr<ShellTimer> timer;
    long long stepsLeft = 0;
};

AppLifecycleManager::AppLifecycleManager(IsActive isActive, Hook onForeground, Hook onTerminate,
                                         ApplicationEvents& events, SleepSignalSource& sleep,
                                         TimerSource& timers, Timing timing, QObject* parent)
    : QObject(parent),
      isActive_(std::move(isActive)),
      onForeground_(std::move(onForeground)),
      onTerminate_(std::move(onTerminate)),
      events_(events),
      sleep_(sleep),
      timers_(timers),
      timing_(timing) {}

AppLifecycleManager::~AppLifecycleManager() = default;

void AppLifecycleManager::start() {
    if (started_) return;
    started_ = true;
    connect(&events_, &ApplicationEvents::willResignActive, this, &AppLifecycleManager::moveToBackground);
    connect(&sleep_, &SleepSignalSource::willSleep, this, &AppLifecycleManager::moveToBackground);
    connect(&events_, &ApplicationEvents::didBecomeActive, this, &AppLifecycleManager::handleForeground);
    // Direct: the process ends right after the terminate moment, so its wait happens inside it.
    connect(&events_, &ApplicationEvents::willTerminate, this, &AppLifecycleManager::terminate,
            Qt::DirectConnection);
}

void AppLifecycleManager::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    emit phaseChanged(phase_);
}

void AppLifecycleManager::handleForeground() {
    setPhase(Phase::foreground);
    // Runs even when the phase was already foreground and no signal went out.
    if (onForeground_) onForeground_();
}

void AppLifecycleManager::moveToBackground() {
    setPhase(Phase::background);
    waitForIdle([](bool) {});
}

void AppLifecycleManager::terminate() {
    // The event loop has ended; a local one keeps the wait's steps running.
    bool finished = false;
    QEventLoop loop;
    waitForIdle([&finished, &loop](bool) {
        finished = true;
        loop.quit();
    });
    // With nothing in progress `done` has already run, and a quit() before exec() has no effect,
    // so entering the loop then would hang.
    if (!finished) loop.exec();
    if (onTerminate_) onTerminate_();
}

void AppLifecycleManager::waitForIdle(std::function<void(bool idle)> done) {
    if (!isActive_ || !isActive_()) {
        if (done) done(true);
        return;
    }
    // At least 1 ms, which also keeps the division below from dividing by zero.
    const auto stepMs = std::max<long long>(1, timing_.step.count());
    auto wait = std::make_unique<Wait>();
    wait->done = std::move(done);
    wait->stepsLeft = timing_.timeout.count() / stepMs;
    Wait* raw = wait.get();
    wait->timer = timers_.makeTimer(std::chrono::milliseconds(stepMs), false, [this, raw] { step(raw); });
    waits_.push_back(std::move(wait));
    // A timeout shorter than one step, such as 50 ms with 100 ms steps, gives 50 / 100 = 0 steps:
    // the answer comes from a second check right away.
    if (raw->stepsLeft <= 0) {
        finish(raw, !isActive_());
        return;
    }
    raw->timer->start();
}

void AppLifecycleManager::step(Wait* wait) {
    --wait->stepsLeft;
    const bool active = isActive_();
    if (!active) {
        finish(wait, true);
    } else if (wait->stepsLeft <= 0) {
        finish(wait, false);
    } else {
        wait->timer->start();
    }
}

void AppLifecycleManager::finish(Wait* wait, bool idle) {
    // Moved out first because the removal destroys `wait`; callers must not touch it after this.
    // Running `done` last lets it start a new wait.
    std::function<void(bool)> done = std::move(wait->done);
    waits_.remove_if([wait](const std::unique_ptr<Wait>& w) { return w.get() == wait; });
    if (done) done(idle);
}

}  // namespace kelvra
