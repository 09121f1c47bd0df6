#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "support/slow_build.h"

namespace kelvra::test {

// Holds work on a worker thread until the test opens it, or until the work's stop is requested.
// Records both. A stop that never comes ends the wait after a while (longer in a sanitizer
// build, where a test holding the gate runs slower), so a missing stop fails instead of hanging.
class Gate {
public:
    // Blocks the work; true when opened, false when its stop came first.
    bool pass(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        const bool opened = changed_.wait_for(lock, stop, std::chrono::seconds(10) * kSlowBuildFactor,
                                              [this] { return open_; });
        stopSeen_ = stop.stop_requested() && !opened;
        return opened;
    }
    // Blocks the work until opened, whatever its stop token says.
    void passIgnoringStop() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Blocks the test until the work is inside pass().
    void awaitEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    bool stopSeen() {
        std::lock_guard lock(mutex_);
        return stopSeen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false, entered_ = false, stopSeen_ = false;
};

}  // namespace kelvra::test
