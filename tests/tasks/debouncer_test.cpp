#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <vector>

#include "presentation/tasks/debouncer.h"

namespace kelvra {
namespace {

using namespace std::chrono_literals;

TEST(Debouncer, OnlyTheLastCallOfABurstRunsOnce) {
    Debouncer debouncer(20ms);
    std::vector<int> ran;
    for (int text : {1, 2, 3}) debouncer.call([&ran, text] { ran.push_back(text); });
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(debouncer.isPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<int>{3});
    EXPECT_FALSE(debouncer.isPending());
}

TEST(Debouncer, FlushRunsAtOnceAndCancelDrops) {
    Debouncer debouncer(20ms);
    std::vector<int> ran;
    debouncer.call([&] { ran.push_back(1); });
    debouncer.flush();
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_FALSE(debouncer.isPending());
    debouncer.flush();  // nothing pending: nothing runs
    debouncer.call([&] { ran.push_back(2); });
    debouncer.cancel();
    EXPECT_FALSE(debouncer.isPending());
    // A later call is the only one that runs: the cancelled one never comes back.
    debouncer.call([&] { ran.push_back(3); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

// The action may debounce again (a follow-up search) from inside itself.
TEST(Debouncer, ActionMayCallAgain) {
    Debouncer debouncer(5ms);
    int runs = 0;
    std::function<void()> action = [&] {
        if (++runs < 3) debouncer.call(action);
    };
    debouncer.call(action);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 3; }));
    EXPECT_FALSE(debouncer.isPending());
}

}  // namespace
}  // namespace kelvra
