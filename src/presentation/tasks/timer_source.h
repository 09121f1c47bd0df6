#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace kelvra {

// A timer of the GUI thread made by a TimerSource. Destroying it stops it; its callback never
// runs afterwards, and it may be destroyed from inside its own callback.
class ShellTimer {
public:
    virtual ~ShellTimer() = default;
    // Starts (or restarts) the timer with its interval.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual std::chrono::milliseconds interval() const = 0;
};

// Where the view models get their timers, so that tests drive time by hand.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    // A stopped timer that, once started, calls `onTimeout` on the GUI thread after each
    // `interval` (only once when not `repeating`).
    virtual std::unique_ptr<ShellTimer> makeTimer(std::chrono::milliseconds interval, bool repeating,
                                                  std::function<void()> onTimeout) = 0;
};

// Timers on the GUI thread's event loop (QTimer).
class QtTimerSource final : public TimerSource {
public:
    std::unique_ptr<ShellTimer> makeTimer(std::chrono::milliseconds interval, bool repeating,
                                          std::function<void()> onTimeout) override;
};

}  // namespace kelvra
