/*
 * Checks how reports of success become the one current toast, with its message, its count of
 * repeats and its dismissal. Time is moved by hand: advancing the timers also moves the clock they
 * were given, so the 0.3 s counting window and the 5 s dismissal are tested to the millisecond
 * without waiting. Each new toast restarts the dismissal, and the kind and time of the last one
 * decide whether the next counts on. The tests with a worker thread use the real event queue
 * instead, because a report from another thread is posted to the centre's own.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <thread>

#include "presentation/viewmodels/components/toast_center.h"
#include "support/manual_timers.h"

namespace kelvra {
namespace {

using namespace std::chrono_literals;

// The timers hold the clock's address and the centre uses both, so the order of declaration
// matters: the centre is built last and destroyed first.
class ToastCenterTest : public ::testing::Test {
protected:
    ManualTimeSource clock;
    test::ManualTimers timers{&clock};
    ToastCenter center{clock, timers};

    // The number of timers still running, which shows whether a replaced or dismissed toast left
    // its timer behind.
    int pendingTimers() const { return static_cast<int>(timers.runningIntervals().size()); }
};

TEST_F(ToastCenterTest, EveryKindHasItsMessageAndTheCostIsCarriedAsGiven) {
    const std::pair<GenerationMode, const char*> table[] = {
        {GenerationMode::root, "Board created"},
        {GenerationMode::expansion, "Concept updated"},
        {GenerationMode::chat, "Reply received"},
        {GenerationMode::quote, "Concept added"},
        {GenerationMode::quiz, "Quiz ready"},
        {GenerationMode::teachRoot, "Concepts created"},
        {GenerationMode::teachExpansion, "Concepts created"},
    };
    for (const auto& [mode, message] : table) {
        SCOPED_TRACE(message);
        center.succeeded(mode, std::nullopt);
        ASSERT_TRUE(center.current());
        EXPECT_EQ(center.current()->message.toStdString(), message);
        EXPECT_EQ(center.current()->costUsd, std::nullopt);
        timers.advance(1s);  // past the repeat window: every row counts 1
        EXPECT_EQ(center.current()->count, 1);
    }
    center.succeeded(GenerationMode::quiz, 0.0042);
    // The cost is stored and not calculated with, so the two doubles can be compared exactly.
    EXPECT_EQ(center.current()->costUsd, std::optional<double>(0.0042));
}

// Counting: the same kind within 0.3 s of the previous toast of that kind counts on.
TEST_F(ToastCenterTest, RepeatsOfOneKindInsideTheWindowCountOn) {
    struct Row {
        const char* name;
        GenerationMode first;
        std::chrono::milliseconds gap;
        bool dismissBetween;
        GenerationMode second;
        int count;
    };
    // The window is open at its end: a gap of 299 ms gives 2, a gap of 300 ms gives 1. Dismissing
    // also ends the counting, so a repeat after only 100 ms starts again at 1.
    const Row rows[] = {
        {"same kind 0.2 s apart", GenerationMode::expansion, 200ms, false, GenerationMode::expansion, 2},
        {"same kind just inside the window", GenerationMode::expansion, 299ms, false,
         GenerationMode::expansion, 2},
        {"same kind 0.3 s apart", GenerationMode::expansion, 300ms, false, GenerationMode::expansion, 1},
        {"another kind 0.1 s apart", GenerationMode::expansion, 100ms, false, GenerationMode::chat, 1},
        {"first toast dismissed between", GenerationMode::quiz, 100ms, true, GenerationMode::quiz, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A clock, timers and centre of its own for each row, so that no row counts on from the
        // one before it.
        ManualTimeSource clock;
        test::ManualTimers t(&clock);
        ToastCenter c(clock, t);
        c.succeeded(row.first, std::nullopt);
        const Uuid firstId = c.current()->id;
        t.advance(row.gap);
        if (row.dismissBetween) c.dismiss();
        c.succeeded(row.second, std::nullopt);
        ASSERT_TRUE(c.current());
        EXPECT_EQ(c.current()->count, row.count);
        // A repeat that counts on is still a new toast with a new id, not the old one changed.
        EXPECT_NE(c.current()->id, firstId);
    }
}

TEST_F(ToastCenterTest, AHundredSuccessesInOneSecondMakeOneToastWithOneTimer) {
    QSignalSpy changes(&center, &ToastCenter::currentChanged);
    // The window is measured from the previous toast, not the first. The last report comes 990 ms
    // after the first, far outside 0.3 s, yet only 10 ms after the one before it, so the count
    // reaches 100.
    for (int i = 0; i < 100; ++i) {
        center.succeeded(GenerationMode::expansion, std::nullopt);
        timers.advance(10ms);
    }
    ASSERT_TRUE(center.current());
    EXPECT_EQ(center.current()->count, 100);
    EXPECT_EQ(changes.count(), 100);
    EXPECT_EQ(pendingTimers(), 1);
    // The one timer belongs to the last toast: 5 s after it, not after the first.
    timers.advance(ToastCenter::kDismissDelay - 11ms);
    // The loop had already moved 10 ms past the last toast, so this is 10 + 4989 = 4999 ms after
    // it, and the next millisecond completes the 5 s.
    EXPECT_TRUE(center.current());
    timers.advance(1ms);
    EXPECT_FALSE(center.current());
    EXPECT_EQ(pendingTimers(), 0);
}

TEST_F(ToastCenterTest, ANewToastReplacesTheTimerOfTheOldOne) {
    center.succeeded(GenerationMode::chat, std::nullopt);
    timers.advance(4s);
    center.succeeded(GenerationMode::quiz, std::nullopt);
    const Uuid second = center.current()->id;
    timers.advance(1s);  // 5 s: the first toast's timer would have fired here
    ASSERT_TRUE(center.current());
    EXPECT_EQ(center.current()->id, second);
    timers.advance(3999ms);
    // The second toast came at 4 s, so it has now been up for 1000 + 3999 = 4999 ms.
    EXPECT_TRUE(center.current());
    timers.advance(1ms);  // 9 s
    EXPECT_FALSE(center.current());
}

// An expansion that added nothing says so, replaces a success on screen, is never counted with
// one, and goes on its own timer.
TEST_F(ToastCenterTest, NoNewConceptsIsAToastOfItsOwn) {
    center.succeeded(GenerationMode::expansion, 0.01);
    center.noNewConcepts();
    ASSERT_TRUE(center.current());
    EXPECT_EQ(center.current()->message, QStringLiteral("No new concepts"));
    EXPECT_EQ(center.current()->count, 1);
    EXPECT_EQ(center.current()->costUsd, std::nullopt);
    // No time has passed since the first expansion, so by time alone this would count 2. The
    // notice in between is what breaks the run.
    center.succeeded(GenerationMode::expansion, std::nullopt);
    EXPECT_EQ(center.current()->message, QStringLiteral("Concept updated"));
    EXPECT_EQ(center.current()->count, 1) << "not counted on from before the notice";
    center.noNewConcepts();
    timers.advance(5s);
    EXPECT_FALSE(center.current());
}

TEST_F(ToastCenterTest, DismissRemovesAtOnceAndTellsNobodyWhenNothingIsShown) {
    QSignalSpy changes(&center, &ToastCenter::currentChanged);
    center.dismiss();
    EXPECT_EQ(changes.count(), 0);

    center.succeeded(GenerationMode::root, std::nullopt);
    center.dismiss();
    EXPECT_FALSE(center.current());
    // One signal for the toast that appeared and one for its removal; the first dismiss, with
    // nothing on screen, added none.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(pendingTimers(), 0);
    // Well past the 5 s: a timer left running would send a third signal here.
    timers.advance(10s);
    EXPECT_EQ(changes.count(), 2);
}

// Switched off, a success changes nothing at all: not the toast, not the kind or time the
// counting window is measured from.
TEST_F(ToastCenterTest, SwitchedOffASuccessChangesNothing) {
    bool enabled = true;
    QSignalSpy switches(&center, &ToastCenter::showToastsEnabledChanged);
    // The centre calls this function when a success is reported, so changing the local flag is
    // enough to switch toasts off and on later. The flag is captured by reference and has to live
    // as long as reports arrive.
    center.setShowToastsEnabled([&enabled] { return enabled; });
    EXPECT_EQ(switches.count(), 1);

    center.succeeded(GenerationMode::expansion, std::nullopt);
    const auto shown = center.current();
    enabled = false;
    timers.advance(100ms);
    QSignalSpy changes(&center, &ToastCenter::currentChanged);
    center.succeeded(GenerationMode::chat, std::nullopt);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(center.current(), shown);

    // The chat above left the kind alone: an expansion 0.2 s after the first one counts on.
    enabled = true;
    timers.advance(100ms);
    // This is 100 + 100 = 200 ms after the first expansion. Had the chat been recorded as the last
    // kind, the count would be 1.
    center.succeeded(GenerationMode::expansion, std::nullopt);
    EXPECT_EQ(center.current()->count, 2);

    // Switching off leaves the toast on screen to its own timer.
    enabled = false;
    // Measured from the second expansion, which restarted the timer although it only raised the
    // count.
    timers.advance(4999ms);
    EXPECT_TRUE(center.current());
    timers.advance(1ms);
    EXPECT_FALSE(center.current());
}

TEST_F(ToastCenterTest, AReportFromAWorkerIsHandledOnTheCentresThread) {
    QThread* handledOn = nullptr;
    // Connected without a receiver object, the lambda runs directly in whichever thread emits the
    // signal, so it records where the report was handled.
    QObject::connect(&center, &ToastCenter::currentChanged, [&] { handledOn = QThread::currentThread(); });
    std::thread worker([this] { center.succeeded(GenerationMode::chat, 0.5); });
    // After the join the report is surely posted, but this thread has not yet run its event loop.
    worker.join();
    EXPECT_FALSE(center.current());  // not yet: it waits for the GUI thread's event loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return center.current().has_value(); }));
    EXPECT_EQ(handledOn, center.thread());
    EXPECT_EQ(center.current()->message, QStringLiteral("Reply received"));
    EXPECT_EQ(center.current()->costUsd, std::optional<double>(0.5));
}

TEST(ToastCenterLifetime, AReportQueuedForACentreThatIsGoneIsDropped) {
    ManualTimeSource clock;
    test::ManualTimers timers(&clock);
    auto center = std::make_unique<ToastCenter>(clock, timers);
    std::thread worker([&] { center->succeeded(GenerationMode::quiz, std::nullopt); });
    worker.join();
    // Qt removes the events posted to a QObject when the object is destroyed, so the queued report
    // goes with the centre.
    center.reset();
    QCoreApplication::sendPostedEvents();  // nothing left to run, nothing crashes
    SUCCEED();
}

}  // namespace
}  // namespace kelvra
