#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

namespace kelvra {

// A wait on the owner's thread after which one action runs, as an interface so that tests
// drive time by hand. Starting it again replaces the pending action and restarts the wait; at
// most one action is ever pending.
class SingleShotTimer {
public:
    virtual ~SingleShotTimer() = default;
    // Runs `action` once `delay` has passed, unless stopped or started again first.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    // Drops the pending action.
    virtual void stop() = 0;
    virtual bool isPending() const = 0;
};

// The real one: a QTimer of the thread that made it. Destroying it drops the pending action.
class QtSingleShotTimer final : public SingleShotTimer {
public:
    QtSingleShotTimer();
    void start(std::chrono::milliseconds delay, std::function<void()> action) override;
    void stop() override;
    bool isPending() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> action_;
};

}  // namespace kelvra
