/*
 * Tests DebounceManager against a clock that moves only when a test advances it, while the
 * operations run on real threads. Most tests schedule work under a key, call settle() until the
 * request's thread sleeps on the clock, advance the clock and then poll with eventually() for the
 * result. Settling first matters: a thread that had not yet begun its sleep would miss the
 * advance. Operations report through a locked log or atomics, because the test thread reads them
 * meanwhile.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "domain/utilities/debounce_manager.h"
#include "shared/task.h"

using namespace kelvra;
using namespace std::chrono_literals;

namespace {

// Waits (in real time, by polling) for a condition that another thread will make true.
template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = std::chrono::seconds(5)) {
    // Measured in real time, so a condition that never comes true ends in false instead of a hang.
    // The condition is called again and again, so it must have no side effects and must lock or
    // use atomics for what it reads.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// What the operations did, shared with their threads.
struct Log {
    // Guards both vectors, which grow together: the same index in each belongs to the same run.
    std::mutex mutex;
    std::vector<std::string> entries;
    std::vector<MonotonicTime> times;

    void add(std::string entry, MonotonicTime at) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
        times.push_back(at);
    }
    // Returns a copy, so callers compare it without holding the lock.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return entries;
    }
};

// A gate an operation blocks on until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Never set back to false, so a wait() that comes after release() returns at once.
    bool open = false;
    void release() {
        {
            // Setting the flag under the lock keeps the wake-up from falling between a waiter's
            // check and its sleep, where it would be lost.
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
    }
};

class DebounceTest : public ::testing::Test {
protected:
    // The clock and the log belong to the fixture, so they outlive a manager declared in a test
    // body and the threads it joins.
    ManualTimeSource clock;
    Log log;

    DebounceManager::Operation record(std::string name) {
        // The clock is read when the operation runs, not when it is scheduled, so the log shows
        // the actual delay.
        return [this, name](std::stop_token) { log.add(name, clock.monotonicNow()); };
    }
    // Waits until `requests` sleeps have been asked for and exactly `sleeping` threads sleep.
    void settle(std::size_t requests, int sleeping) {
        // The first number is a running total of sleeps ever asked for, the second the threads
        // asleep now. A failed assertion here leaves only this helper; the test itself goes on.
        ASSERT_TRUE(eventually([&] {
            return clock.requestedSleeps().size() == requests && clock.sleeperCount() == sleeping;
        })) << "requests "
            << clock.requestedSleeps().size() << ", sleeping " << clock.sleeperCount();
    }
};

}  // namespace

TEST_F(DebounceTest, OnlyTheNewestRequestOfABurstRuns) {
    DebounceManager manager(clock);
    manager.schedule("note.A", 500ms, record("first"));
    settle(1, 1);
    clock.advance(100ms);
    manager.schedule("note.A", 500ms, record("second"));
    // Two sleeps asked for but one sleeper: the replaced request's thread has woken and gone.
    settle(2, 1);
    clock.advance(100ms);
    const MonotonicTime thirdCall = clock.monotonicNow();
    manager.schedule("note.A", 500ms, record("third"));
    settle(3, 1);
    EXPECT_TRUE(manager.isPending("note.A"));
    EXPECT_EQ(manager.generation("note.A"), 3u);

    // The third call came at 200ms, so it is due at 700ms. This stops at 699ms, where nothing may
    // have run.
    clock.advance(499ms);
    EXPECT_EQ(clock.sleeperCount(), 1);
    EXPECT_TRUE(log.snapshot().empty());
    clock.advance(1ms);
    // The log is read straight after this, so a request may stop being pending only once its
    // operation has ended.
    ASSERT_TRUE(eventually([&] { return !manager.isPending("note.A"); }));
    EXPECT_EQ(log.snapshot(), std::vector<std::string>{"third"});
    EXPECT_EQ(log.times.at(0), thirdCall + 500ms);
    EXPECT_TRUE(eventually([&] { return manager.activeRequestCount() == 0; }));
}

TEST_F(DebounceTest, DifferentKeysRunEachAfterItsOwnDelay) {
    DebounceManager manager(clock);
    manager.schedule("sidebar.search", 300ms, record("search"));
    manager.schedule("note.B", 500ms, record("note"));
    settle(2, 2);
    clock.advance(300ms);
    ASSERT_TRUE(eventually([&] { return log.snapshot().size() == 1; }));
    EXPECT_EQ(log.snapshot(), std::vector<std::string>{"search"});
    EXPECT_TRUE(manager.isPending("note.B"));
    clock.advance(200ms);
    ASSERT_TRUE(eventually([&] { return log.snapshot().size() == 2; }));
    EXPECT_EQ(log.snapshot()[1], "note");
}

TEST_F(DebounceTest, CancelDuringTheDelayDropsTheRequest) {
    DebounceManager manager(clock);
    manager.schedule("sidebar.search", 300ms, record("search"));
    settle(1, 1);
    manager.cancel("sidebar.search");
    EXPECT_FALSE(manager.isPending("sidebar.search"));
    // Scheduling counted one and cancelling another.
    EXPECT_EQ(manager.generation("sidebar.search"), 2u);
    settle(1, 0);  // the waiting thread has woken and left
    clock.advance(10s);
    ASSERT_TRUE(eventually([&] { return manager.activeRequestCount() == 0; }));
    EXPECT_TRUE(log.snapshot().empty());
}

TEST_F(DebounceTest, CancelOfAnUnknownKeyOnlyCountsIt) {
    DebounceManager manager(clock);
    EXPECT_EQ(manager.generation("never"), 0u);
    manager.cancel("never");
    EXPECT_EQ(manager.generation("never"), 1u);
    EXPECT_FALSE(manager.isPending("never"));
    EXPECT_EQ(manager.activeRequestCount(), 0u);
}

TEST_F(DebounceTest, CancelAllDropsEveryWaitingRequest) {
    DebounceManager manager(clock);
    manager.schedule("a", 1s, record("a"));
    manager.schedule("b", 2s, record("b"));
    settle(2, 2);
    manager.cancelAll();
    EXPECT_FALSE(manager.isPending("a"));
    EXPECT_FALSE(manager.isPending("b"));
    settle(2, 0);
    clock.advance(5s);
    ASSERT_TRUE(eventually([&] { return manager.activeRequestCount() == 0; }));
    EXPECT_TRUE(log.snapshot().empty());
}

TEST_F(DebounceTest, RunningWorkIsNotDroppedAndLeavesTheNewerEntryAlone) {
    DebounceManager manager(clock);
    Gate gate;
    std::atomic<bool> started{false}, sawStop{false}, finished{false};
    manager.schedule("note.C", 0ms, [&](std::stop_token token) {
        started = true;
        gate.wait();
        sawStop = token.stop_requested();
        finished = true;
    });
    // The older operation must be running before the next schedule(); still in its delay, it would
    // simply be dropped.
    ASSERT_TRUE(eventually([&] { return started.load(); }));

    manager.schedule("note.C", 100ms, record("newer"));
    // The zero-delay request counts as the first of the two sleeps; its thread is now held at the
    // gate, so only the newer one sleeps.
    settle(2, 1);
    // Opened only after the newer request exists, so the operation samples its stop token after
    // the stop was asked for.
    gate.release();
    ASSERT_TRUE(eventually([&] { return finished.load(); }));
    EXPECT_TRUE(sawStop.load());  // the older request was told, but ran to its end
    // Once the older request's thread has ended, the newer request is still pending.
    ASSERT_TRUE(eventually([&] { return manager.activeRequestCount() == 1; }));
    EXPECT_TRUE(manager.isPending("note.C"));

    clock.advance(100ms);
    ASSERT_TRUE(eventually([&] { return !manager.isPending("note.C"); }));
    EXPECT_EQ(log.snapshot(), std::vector<std::string>{"newer"});
}

TEST_F(DebounceTest, ZeroDelayStillRunsOnTheRequestsOwnThread) {
    DebounceManager manager(clock);
    std::atomic<bool> ran{false};
    std::thread::id runner;
    manager.schedule("k", 0ns, [&] {
        // Written before the atomic flag is set, which makes the plain variable visible to the
        // test once it sees the flag.
        runner = std::this_thread::get_id();
        ran = true;
    });
    ASSERT_TRUE(eventually([&] { return ran.load(); }));
    EXPECT_NE(runner, std::this_thread::get_id());
    EXPECT_TRUE(eventually([&] { return !manager.isPending("k"); }));
}

TEST_F(DebounceTest, AFailingOperationEndsOnlyItsRequest) {
    DebounceManager manager(clock);
    // An exception that left a thread's function would end the whole process, so the manager has
    // to catch it, clear the pending entry and keep the key usable.
    manager.schedule("k", 0ns, [] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(eventually([&] { return !manager.isPending("k"); }));
    manager.schedule("k", 0ns, record("after"));
    ASSERT_TRUE(eventually([&] { return log.snapshot().size() == 1; }));
}

TEST_F(DebounceTest, DestroyingTheManagerStopsWaitingRequests) {
    {
        DebounceManager manager(clock);
        manager.schedule("a", 1h, record("a"));
        manager.schedule("b", 2h, record("b"));
        settle(2, 2);
    }
    // Checked without polling: the destructor must have woken and joined both threads before it
    // returned.
    EXPECT_EQ(clock.sleeperCount(), 0);
    clock.advance(3h);
    EXPECT_TRUE(log.snapshot().empty());
}

TEST_F(DebounceTest, DestroyingTheManagerWaitsForRunningWork) {
    std::atomic<bool> started{false}, sawStop{false}, finished{false};
    {
        DebounceManager manager(clock);
        manager.schedule("k", 0ns, [&](std::stop_token token) {
            started = true;
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            // The predicate is never true, so only a stop request ends this wait. The destructor
            // therefore has to ask for the stop before it joins, or the test hangs.
            cv.wait(lock, token, [] { return false; });
            sawStop = token.stop_requested();
            finished = true;
        });
        ASSERT_TRUE(eventually([&] { return started.load(); }));
    }
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(sawStop.load());
}

// An operation that destroys its own manager: the other requests' threads are stopped and
// joined by then, and the operation's thread ends without touching what the manager owned.
TEST_F(DebounceTest, AnOperationMayDestroyItsManager) {
    auto manager = std::make_unique<DebounceManager>(clock);
    manager->schedule("waiting", 1h, record("waiting"));
    settle(1, 1);
    // Moved into the operation below, leaving the test a weak pointer; that expires only when the
    // operation's closure has been destroyed.
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> heldByOperation = held;
    std::atomic<bool> destroyed{false};
    // Starts at -1 so that a 0 can only have come from the operation.
    std::atomic<int> sleepersAfter{-1};
    manager->schedule("k", 0ns, [&, held = std::move(held)](std::stop_token) {
        manager.reset();
        // Still inside the operation, after its manager is gone: the closure must outlive the
        // manager, and the waiting request's thread must already have left its sleep.
        sleepersAfter = clock.sleeperCount();
        destroyed = true;
    });
    ASSERT_TRUE(eventually([&] { return destroyed.load(); }));
    EXPECT_EQ(sleepersAfter.load(), 0);
    EXPECT_TRUE(eventually([&] { return heldByOperation.expired(); }));
    clock.advance(2h);
    EXPECT_TRUE(log.snapshot().empty());
}
