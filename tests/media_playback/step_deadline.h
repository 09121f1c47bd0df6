#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "support/slow_build.h"

namespace kelvra::test {

// Ends the test program when a step of a test has not returned within its bound. A call that
// waits without end inside a library (Qt Multimedia waiting for a sound server that does not
// answer) then fails the test within seconds, saying which step it was in, instead of at the
// test runner's time limit. Each step starts the bound again; the watch ends with the object.
class StepDeadline {
public:
    explicit StepDeadline(std::chrono::milliseconds bound) : bound_(bound * kSlowBuildFactor) {
        if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
            test_ = std::string(info->test_suite_name()) + "." + info->name();
        watcher_ = std::thread([this] { watch(); });
    }
    ~StepDeadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        watcher_.join();
    }
    StepDeadline(const StepDeadline&) = delete;
    StepDeadline& operator=(const StepDeadline&) = delete;

    // The step under way from now on.
    void step(std::string name) {
        std::lock_guard lock(mutex_);
        step_ = std::move(name);
        deadline_ = Clock::now() + bound_;
        changed_.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    void watch() {
        std::unique_lock lock(mutex_);
        while (!done_) {
            const Clock::time_point deadline = deadline_;
            const auto moved = [&] { return done_ || deadline_ != deadline; };
            if (deadline == Clock::time_point::max()) {
                changed_.wait(lock, moved);
                continue;
            }
            if (changed_.wait_until(lock, deadline, moved)) continue;
            std::fprintf(stderr,
                         "%s: the step \"%s\" did not return within %lld ms; the test program ends here\n",
                         test_.c_str(), step_.c_str(), static_cast<long long>(bound_.count()));
            std::fflush(stderr);
            std::abort();
        }
    }

    const std::chrono::milliseconds bound_;
    std::string test_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string step_;
    Clock::time_point deadline_ = Clock::time_point::max();
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace kelvra::test
