#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "presentation/tasks/progress_relay.h"

namespace kelvra {
namespace {

// Posts made on another thread run on the owner's thread, in order, and only while the relay is
// open: a close drops what is queued and what comes later.
TEST(ProgressRelay, PostsRunOnTheOwnersThreadInOrderUntilClosed) {
    QObject owner;
    auto relay = ProgressRelay::to(&owner);
    std::vector<int> seen;
    std::vector<QThread*> threads;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            relay->post([&, i] {
                seen.push_back(i);
                threads.push_back(QThread::currentThread());
            });
    });
    worker.join();
    EXPECT_TRUE(seen.empty());  // never inside post
    QTRY_COMPARE(seen.size(), 5u);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    for (QThread* t : threads) EXPECT_EQ(t, owner.thread());

    relay->post([&] { seen.push_back(99); });
    relay->close();
    relay->post([&] { seen.push_back(100); });
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_FALSE(relay->isOpen());
}

// A relay that outlives its owner runs nothing more: posts queued before the owner went and
// posts made afterwards from a worker are dropped.
TEST(ProgressRelay, NothingRunsAfterTheOwnerIsDestroyed) {
    auto owner = std::make_unique<QObject>();
    auto relay = ProgressRelay::to(owner.get());
    int runs = 0;
    relay->post([&] { ++runs; });
    owner.reset();
    EXPECT_FALSE(relay->isOpen());
    std::thread([&] { relay->post([&] { ++runs; }); }).join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(runs, 0);
}

// A burst of values folds into one run with the newest value; a value after that run comes
// through again.
TEST(LatestValueRelay, FoldsABurstIntoItsNewestValue) {
    QObject owner;
    std::vector<std::string> applied;
    LatestValueRelay<std::string> latest(ProgressRelay::to(&owner),
                                         [&](std::string text) { applied.push_back(std::move(text)); });
    std::thread([&] {
        for (const char* text : {"a", "ab", "abc"}) latest.put(text);
    }).join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(applied, std::vector<std::string>{"abc"});
    latest.put("abcd");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(applied, (std::vector<std::string>{"abc", "abcd"}));
}

}  // namespace
}  // namespace kelvra
