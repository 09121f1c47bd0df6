// Threads with an owner: the worker group joins its workers when it goes, and the deadline watch
// stops a request when its time on the clock has passed, from one worker of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "shared/deadline_watch.h"
#include "shared/task.h"
#include "shared/worker_group.h"

namespace kelvra {
namespace {

using namespace std::chrono_literals;

TEST(WorkerGroup, GoingAwayStopsAndJoinsEveryWorker) {
    std::atomic<int> ended = 0;
    std::atomic<int> started = 0;
    {
        WorkerGroup group;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(group.start([&](std::stop_token stop) {
                ++started;
                std::mutex m;
                std::condition_variable_any cv;
                std::unique_lock lock(m);
                cv.wait(lock, stop, [] { return false; });  // only the stop ends this work
                ++ended;
            }));
        }
        while (started < 3) std::this_thread::yield();
    }
    EXPECT_EQ(ended, 3) << "every worker ended before the group was gone";
}

TEST(WorkerGroup, AClosedGroupStartsNothing) {
    WorkerGroup group;
    group.stopAndJoin();
    EXPECT_FALSE(group.start([](std::stop_token) { ADD_FAILURE() << "ran after the group closed"; }));
    EXPECT_EQ(group.size(), 0u);
}

TEST(DeadlineWatch, StopsOnlyWhatOutlivesItsDeadlineOnTheClock) {
    ManualTimeSource clock;
    DeadlineWatch watch(clock);
    std::stop_source late, early, finished;
    const auto lateArmed = watch.arm(15s, late);
    const auto earlyArmed = watch.arm(5s, early);
    {
        const auto finishedArmed = watch.arm(1s, finished);
    }  // the request ended before its deadline: disarmed

    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(5s);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!early.stop_requested() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(early.stop_requested());
    EXPECT_FALSE(late.stop_requested());

    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(10s);
    while (!late.stop_requested() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(late.stop_requested());
    EXPECT_FALSE(finished.stop_requested());
}

// A blocking call under a time limit: its own value or error when it returns in time, the
// caller's time-out error when the limit passes first (the call stopped and waited for), and a
// plain stop from outside passed through.
TEST(DeadlineWatch, CallGivesTheResultTheErrorOrTheTimeOut) {
    struct TimedOut : std::runtime_error {
        TimedOut() : std::runtime_error("timed out") {}
    };
    auto timedOut = [] { return TimedOut(); };
    ManualTimeSource clock;
    DeadlineWatch watch(clock);
    EXPECT_EQ(watch.call(
                  5s, {}, [](std::stop_token) { return 7; }, timedOut),
              7);
    EXPECT_THROW(watch.call(
                     5s, {}, [](std::stop_token) -> int { throw std::invalid_argument("own"); }, timedOut),
                 std::invalid_argument);

    // A call that waits for its token: the limit passes first and the call returns at once. The
    // clock moves only once the call runs, so its limit is counted from the clock's start.
    std::atomic<bool> started = false;
    auto waitForStop = [&started](std::stop_token stop) {
        started = true;
        started.notify_all();
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait(lock, stop, [] { return false; });
        throw CancellationError();
    };
    std::atomic<int> outcome = 0;  // 1: timed out, 2: something else
    std::thread caller([&] {
        try {
            watch.call(30s, {}, waitForStop, timedOut);
        } catch (const TimedOut&) {
            outcome = 1;
            return;
        } catch (...) {
        }
        outcome = 2;
    });
    started.wait(false);
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(29s);
    EXPECT_EQ(outcome, 0);
    clock.advance(1s);
    caller.join();
    EXPECT_EQ(outcome, 1);

    // Stopped from outside before the limit: the call's own cancellation, not a time-out.
    std::stop_source outer;
    outer.request_stop();
    EXPECT_THROW(watch.call(30s, outer.get_token(), waitForStop, timedOut), CancellationError);
}

}  // namespace
}  // namespace kelvra
