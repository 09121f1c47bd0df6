#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

namespace kelvra {

// Runs the last of a burst of calls once the calls have paused for the delay: a search field
// calls it at every key, and only the text of the last key is searched. A single-shot QTimer of
// the thread that made it (the owner's); nothing waits on a thread. Destroying it drops the
// pending action. Keep it as a member of the view model whose action it runs.
class Debouncer {
public:
    explicit Debouncer(std::chrono::milliseconds delay);
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    // Replaces the pending action with `action` and starts the wait again.
    void call(std::function<void()> action);
    // Runs the pending action now (for example on Return); nothing when none is pending.
    void flush();
    // Drops the pending action.
    void cancel();
    bool isPending() const { return static_cast<bool>(pending_); }
    std::chrono::milliseconds delay() const { return delay_; }

private:
    std::chrono::milliseconds delay_;
    QTimer timer_;
    std::function<void()> pending_;
};

}  // namespace kelvra
