#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "domain/generation/generation_queue.h"
#include "shared/task.h"
#include "support/gate.h"

namespace kelvra {
namespace {

using test::Gate;

// Polls (in real time) for a state another thread brings about; false after five seconds.
template <class Pred>
bool becomes(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

struct Order {
    std::mutex mutex;
    std::vector<std::string> seen;
    void add(std::string s) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(s));
    }
};

// A running expansion holds the queue; the callers that come meanwhile are parked and run one by
// one in the order they came, each after the one before has ended (a failure included).
TEST(GenerationQueue, ExpansionsRunOneAtATimeInArrivalOrder) {
    GenerationQueue queue;
    Order order;
    Gate first;
    auto a = std::async(std::launch::async, [&] {
        return queue.runExpansion([&](std::stop_token stop) {
            order.add("a");
            first.pass(stop);
            return 1;
        });
    });
    first.awaitEntered();
    EXPECT_TRUE(queue.isActive());
    auto b = std::async(std::launch::async, [&] {
        return queue.runExpansion([&](std::stop_token) -> int {
            order.add("b");
            throw std::runtime_error("b failed");
        });
    });
    ASSERT_TRUE(becomes([&] { return queue.waiterCount() == 1; }));
    auto c = std::async(std::launch::async, [&] {
        return queue.runExpansion([&](std::stop_token) {
            order.add("c");
            return std::string("c done");
        });
    });
    ASSERT_TRUE(becomes([&] { return queue.waiterCount() == 2; }));
    EXPECT_EQ(order.seen, std::vector<std::string>{"a"});

    first.open();
    EXPECT_EQ(a.get(), 1);
    EXPECT_THROW(b.get(), std::runtime_error);
    EXPECT_EQ(c.get(), "c done");
    EXPECT_EQ(order.seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(queue.isActive());
    EXPECT_EQ(queue.waiterCount(), 0u);
}

// cancelActive stops the running operation only: the parked caller keeps its place and runs
// next. A parked caller whose own stop comes leaves the line without running, and the line moves
// on past it. Without a running operation cancelActive does nothing.
TEST(GenerationQueue, CancellingStopsTheRunningOperationAndAStoppedWaiterLeaves) {
    GenerationQueue queue;
    queue.cancelActive();
    Order order;
    Gate running;
    auto a = std::async(std::launch::async, [&] {
        return queue.runExpansion([&](std::stop_token stop) {
            if (!running.pass(stop)) throw CancellationError();
            return 1;
        });
    });
    running.awaitEntered();
    std::stop_source leaving;
    auto b = std::async(std::launch::async, [&] {
        return queue.runExpansion(
            [&](std::stop_token) {
                order.add("b");
                return 2;
            },
            leaving.get_token());
    });
    ASSERT_TRUE(becomes([&] { return queue.waiterCount() == 1; }));
    auto c = std::async(std::launch::async, [&] {
        return queue.runExpansion([&](std::stop_token stop) {
            order.add(stop.stop_requested() ? "c stopped" : "c");
            return 3;
        });
    });
    ASSERT_TRUE(becomes([&] { return queue.waiterCount() == 2; }));

    leaving.request_stop();
    EXPECT_THROW(b.get(), CancellationError);
    EXPECT_EQ(queue.waiterCount(), 1u);
    EXPECT_TRUE(queue.isActive());

    queue.cancelActive();
    EXPECT_THROW(a.get(), CancellationError);
    EXPECT_TRUE(running.stopSeen());
    EXPECT_EQ(c.get(), 3);
    EXPECT_EQ(order.seen, std::vector<std::string>{"c"});
}

// The caller's own stop reaches the running operation's token.
TEST(GenerationQueue, TheCallersStopReachesTheRunningOperation) {
    GenerationQueue queue;
    Gate running;
    std::stop_source caller;
    auto a = std::async(std::launch::async, [&] {
        return queue.runExpansion([&](std::stop_token stop) { return running.pass(stop); },
                                  caller.get_token());
    });
    running.awaitEntered();
    caller.request_stop();
    EXPECT_FALSE(a.get());
    EXPECT_TRUE(running.stopSeen());
}

// Results keep the list's order whatever order the items end in, and never more items run at
// once than allowed (0 allows one).
TEST(GenerationQueue, ParallelMapKeepsOrderAndTheLimit) {
    struct Case {
        const char* name;
        std::size_t maxConcurrency;
        int expectedPeak;
    };
    for (const Case& c : {Case{"limit 3", 3, 3}, Case{"limit 1", 1, 1}, Case{"limit 0 counts as 1", 0, 1},
                          Case{"limit above the list", 50, 8}}) {
        SCOPED_TRACE(c.name);
        std::vector<int> items{1, 2, 3, 4, 5, 6, 7, 8};
        std::atomic<int> running{0}, peak{0}, started{0};
        const auto squares = GenerationQueue::parallelMap(items, c.maxConcurrency, [&](const int& x) {
            const int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // Holds each of the first wave until the whole wave has started, so the peak is reached.
            const int wave = std::min<int>(c.expectedPeak, static_cast<int>(items.size()));
            if (++started <= wave) becomes([&] { return started.load() >= wave; });
            --running;
            return x * x;
        });
        EXPECT_EQ(squares, (std::vector<int>{1, 4, 9, 16, 25, 36, 49, 64}));
        EXPECT_EQ(peak.load(), c.expectedPeak);
    }
    EXPECT_TRUE(GenerationQueue::parallelMap(std::vector<int>{}, 4, [](const int& x) { return x; }).empty());
}

// A failure stops the map: no later item starts, and the earliest failure is thrown once the
// running items ended.
TEST(GenerationQueue, ParallelMapThrowsTheEarliestFailureAndStartsNothingAfter) {
    std::vector<int> items{1, 2, 3, 4, 5};
    std::vector<int> ran;
    try {
        GenerationQueue::parallelMap(items, 1, [&](const int& x) {
            ran.push_back(x);
            if (x >= 2) throw std::runtime_error("item " + std::to_string(x));
            return x;
        });
        FAIL() << "no failure thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item 2");
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    // Two items failing side by side: the one earlier in the list is thrown, though it failed
    // later.
    std::atomic<bool> lateFailing{false};
    try {
        GenerationQueue::parallelMap(std::vector<int>{0, 1}, 2, [&](const int& x) -> int {
            if (x == 1) {
                lateFailing = true;
                throw std::runtime_error("late");
            }
            becomes([&] { return lateFailing.load(); });
            throw std::runtime_error("early");
        });
        FAIL() << "no failure thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "early");
    }
}

// The collecting map runs every item and tells successes and failures apart by index.
TEST(GenerationQueue, ParallelMapCollectingKeepsEveryOutcome) {
    const std::vector<std::string> items{"a", "", "c", "", "e"};
    const auto outcome = GenerationQueue::parallelMapCollecting(items, 2, [](const std::string& s) {
        if (s.empty()) throw std::invalid_argument("empty item");
        return s + s;
    });
    ASSERT_EQ(outcome.successes.size(), 3u);
    EXPECT_EQ(outcome.successes[0], (std::pair<std::size_t, std::string>{0, "aa"}));
    EXPECT_EQ(outcome.successes[1], (std::pair<std::size_t, std::string>{2, "cc"}));
    EXPECT_EQ(outcome.successes[2], (std::pair<std::size_t, std::string>{4, "ee"}));
    ASSERT_EQ(outcome.failures.size(), 2u);
    EXPECT_EQ(outcome.failures[0].index, 1u);
    EXPECT_EQ(outcome.failures[1].index, 3u);
    EXPECT_EQ(outcome.failures[0].message, "empty item");
    EXPECT_THROW(std::rethrow_exception(outcome.failures[1].error), std::invalid_argument);
}

}  // namespace
}  // namespace kelvra
