// Threads with an owner: the worker group joins its workers when it goes, and the deadline watch
// stops a request when its time on the clock has passed, from one worker of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

}  // namespace
}  // namespace kelvra
