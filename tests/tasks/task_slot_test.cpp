/*
 * Checks that a task slot runs work on a thread pool and hands the result to a callback on the
 * owner's thread, and that a result no longer wanted never arrives. Gates hold the work at a known
 * point, so a test can act while it is running or once its result is queued. The pool finishing
 * and the delivery are separate steps: waiting for the pool runs no events, so a finished result
 * stays queued until the test's event loop turns. The last test checks a task group, whose runs do
 * not replace one another.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "presentation/tasks/task_group.h"
#include "presentation/tasks/task_slot.h"
#include "shared/task.h"
#include "support/gate.h"
#include "support/task_waits.h"

namespace kelvra {
namespace {

using test::Gate;

class TaskSlotTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the slot and the owner are still there while the
    // last work ends. It also means a test must open or stop each gate it started, or this waits
    // forever.
    ~TaskSlotTest() override { pool.waitForDone(); }

    // Starts work that hands back `value` once `gate` opens (or its stop comes).
    void startGated(TaskSlot& on, QObject* to, std::shared_ptr<Gate> gate, int value) {
        on.start(
            to,
            [gate, value](std::stop_token stop) {
                // The gate is held by shared pointer, so it stays valid for the work even if the
                // test has let go of its own handle.
                gate->pass(stop);
                return value;
            },
            [this](TaskResult<int> r) { delivered.push_back(r.value()); });
    }

    // Declared before the slot that points to it, so it is destroyed after the slot.
    QThreadPool pool;
    QObject owner;
    TaskSlot slot{&pool};
    std::vector<int> delivered;
};

TEST_F(TaskSlotTest, WorkRunsOnThePoolAndDoneOnTheOwnersThreadLater) {
    // Atomic because a pool thread writes it. The thread of the callback needs no such care, as
    // the callback runs on the test's own thread.
    std::atomic<QThread*> workThread = nullptr;
    QThread* doneThread = nullptr;
    slot.start(
        &owner,
        [&](std::stop_token) {
            workThread = QThread::currentThread();
            return 42;
        },
        [&](TaskResult<int> r) {
            doneThread = QThread::currentThread();
            delivered.push_back(r.value());
        });
    EXPECT_TRUE(slot.isRunning());
    EXPECT_TRUE(delivered.empty());  // never inside start, however fast the work
    // Waiting this way processes events, which is what lets the queued delivery run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered, std::vector<int>{42});
    EXPECT_EQ(doneThread, owner.thread());
    EXPECT_NE(workThread.load(), owner.thread());
    EXPECT_FALSE(slot.isRunning());
}

// An owner living on another thread gets its results there.
TEST_F(TaskSlotTest, DoneRunsOnTheThreadOfAnOwnerElsewhere) {
    QThread other;
    other.start();
    auto* remote = new QObject;
    remote->moveToThread(&other);
    // Written on the other thread while the test's thread polls it, hence atomic.
    std::atomic<QThread*> doneThread = nullptr;
    TaskSlot remoteSlot(&pool);
    // The slot is started on the owner's own thread. The blocking call returns only when the
    // lambda has run, so its references to locals hold.
    QMetaObject::invokeMethod(
        remote,
        [&] {
            remoteSlot.start(
                remote, [](std::stop_token) {},
                [&](TaskResult<void>) { doneThread = QThread::currentThread(); });
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doneThread.load() != nullptr; }));
    EXPECT_EQ(doneThread.load(), &other);
    // The object is deleted on the thread it lives on. This must come before quit(), because the
    // blocking call needs that thread's event loop to answer it.
    QMetaObject::invokeMethod(
        remote, [remote] { delete remote; }, Qt::BlockingQueuedConnection);
    other.quit();
    other.wait();
}

// A newer start or a cancel drops the earlier start's result, whether its work was still
// running or had already finished and queued its delivery; running work is asked to stop.
TEST_F(TaskSlotTest, NewerStartOrCancelDropsTheEarlierResult) {
    enum class By { newerStart, cancel };
    enum class While { running, queued };
    struct Case {
        const char* name;
        By by;
        While moment;
    };
    for (const Case& c : {Case{"newer start while running", By::newerStart, While::running},
                          Case{"newer start while queued", By::newerStart, While::queued},
                          Case{"cancel while running", By::cancel, While::running},
                          Case{"cancel while queued", By::cancel, While::queued}}) {
        SCOPED_TRACE(c.name);
        delivered.clear();
        auto first = std::make_shared<Gate>();
        startGated(slot, &owner, first, 1);
        // Makes sure the work is inside the gate. Without this the cancel could come before the
        // pool had begun the work, and the gate would have no stop to see.
        first->awaitEntered();
        if (c.moment == While::queued) {
            first->open();
            pool.waitForDone();  // finished and posted, not yet delivered: no event has run
        }
        if (c.by == By::newerStart) {
            auto second = std::make_shared<Gate>();
            // Opened beforehand, so the second work passes straight through and only the first
            // one's timing matters.
            second->open();
            startGated(slot, &owner, second, 2);
        } else {
            slot.cancel();
            EXPECT_FALSE(slot.isRunning());
        }
        test::settle(pool);
        // A newer start leaves just its own value, 2; a cancel leaves nothing. The value 1 must
        // not appear in any of the four cases.
        EXPECT_EQ(delivered, c.by == By::newerStart ? std::vector<int>{2} : std::vector<int>{});
        // Work caught while running sees the stop request at the gate. In the queued cases it had
        // already passed the open gate, so there was no one left to tell.
        EXPECT_EQ(first->stopSeen(), c.moment == While::running);
    }
}

// Cancel returns at once even while the work ignores its token; the late result is dropped.
TEST_F(TaskSlotTest, CancelNeverWaitsForTheWork) {
    auto gate = std::make_shared<Gate>();
    slot.start(
        &owner,
        [gate](std::stop_token) {
            // Stands for work that does not look at its token, so only the gate opening can end
            // it.
            gate->passIgnoringStop();
            return 7;
        },
        [this](TaskResult<int> r) { delivered.push_back(r.value()); });
    gate->awaitEntered();
    slot.cancel();  // would hang here if it waited
    gate->open();
    test::settle(pool);
    EXPECT_TRUE(delivered.empty());
}

TEST_F(TaskSlotTest, ExceptionsArriveInDone) {
    struct Case {
        const char* name;
        std::function<void()> fail;  // empty: the work succeeds
        bool cancelled;
        std::string message;
    };
    // Each row gives the error a callback should see. A standard exception keeps its own text, a
    // cancellation is flagged as well as worded, and a thrown int, which carries no text, gets a
    // general message.
    const std::vector<Case> cases = {
        {"succeeds", nullptr, false, ""},
        {"standard error", [] { throw std::runtime_error("The disk is full."); }, false, "The disk is full."},
        {"cancellation", [] { throw CancellationError(); }, true, "cancelled"},
        {"not a std::exception", [] { throw 42; }, false, "An unexpected error occurred."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty until the callback fills it, so it doubles as the sign that the result has
        // arrived.
        std::optional<TaskResult<std::string>> value;
        std::optional<TaskResult<void>> nothing;
        // A second slot runs the same failure through work that returns nothing, since results
        // with and without a value are separate types. Starting both on one slot would drop the
        // first result.
        TaskSlot voidSlot(&pool);
        slot.start(
            &owner,
            [fail = c.fail](std::stop_token) {
                if (fail) fail();
                return std::string("made");
            },
            [&](TaskResult<std::string> r) { value.emplace(std::move(r)); });
        voidSlot.start(
            &owner,
            [fail = c.fail](std::stop_token) {
                if (fail) fail();
            },
            [&](TaskResult<void> r) { nothing.emplace(std::move(r)); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return value && nothing; }));
        // An empty function converts to false, so success is expected exactly in the row without a
        // failure.
        EXPECT_EQ(value->ok(), !c.fail);
        EXPECT_EQ(nothing->ok(), !c.fail);
        EXPECT_EQ(value->cancelled(), c.cancelled);
        EXPECT_EQ(nothing->cancelled(), c.cancelled);
        EXPECT_EQ(value->errorMessage(), c.message);
        EXPECT_EQ(nothing->errorMessage(), c.message);
        if (c.fail) {
            // Asking a failed result for its value throws, also for the void kind, which has no
            // value to give but still reports the failure this way.
            EXPECT_ANY_THROW(value->value());
            EXPECT_ANY_THROW(nothing->value());
        } else {
            EXPECT_EQ(value->value(), "made");
            EXPECT_EQ(value->error(), nullptr);
            EXPECT_NO_THROW(nothing->value());
        }
    }
}

// Destroying the owner or the slot drops what is still to come and stops the work; nothing is
// called on the destroyed owner, whether the work was running or its delivery was queued.
TEST_F(TaskSlotTest, DestroyingTheOwnerOrTheSlotDropsTheDelivery) {
    enum class Gone { owner, slot };
    enum class While { running, queued };
    struct Case {
        const char* name;
        Gone gone;
        While moment;
    };
    for (const Case& c : {Case{"owner, work running", Gone::owner, While::running},
                          Case{"owner, delivery queued", Gone::owner, While::queued},
                          Case{"slot, work running", Gone::slot, While::running},
                          Case{"slot, delivery queued", Gone::slot, While::queued}}) {
        SCOPED_TRACE(c.name);
        // Owner and slot are held by pointer so that either can be destroyed early while the other
        // lives on.
        auto doomedOwner = std::make_unique<QObject>();
        auto doomedSlot = std::make_unique<TaskSlot>(&pool);
        bool called = false;
        auto gate = std::make_shared<Gate>();
        doomedSlot->start(
            doomedOwner.get(),
            [gate](std::stop_token stop) {
                gate->pass(stop);
                return 1;
            },
            [&called](TaskResult<int>) { called = true; });
        gate->awaitEntered();
        // Lets the work finish with its delivery still queued, as no event has been processed yet.
        // The cases without this step destroy the owner or slot while the work waits in the gate.
        if (c.moment == While::queued) {
            gate->open();
            pool.waitForDone();
        }
        if (c.gone == Gone::owner) {
            doomedOwner.reset();
        } else {
            doomedSlot.reset();
        }
        test::settle(pool);
        EXPECT_FALSE(called);
        // Destroying the owner stops running work just as destroying the slot does, not merely its
        // delivery.
        EXPECT_EQ(gate->stopSeen(), c.moment == While::running);
        // The survivor carries on normally.
        if (doomedSlot) {
            doomedSlot->start(
                &owner, [](std::stop_token) { return 3; },
                [this](TaskResult<int> r) { delivered.push_back(r.value()); });
            ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }));
            // The list is shared by the cases, and the wait above needs it empty to notice the
            // next delivery.
            delivered.clear();
        }
    }
}

// done may start the slot again (a retry, the next page) without a deadlock.
TEST_F(TaskSlotTest, DoneMayStartTheSlotAgain) {
    // Captures itself by reference to chain the runs, so it must stay alive until the last
    // delivery, which the wait below sees to.
    std::function<void(int)> next = [&](int n) {
        slot.start(
            &owner, [n](std::stop_token) { return n; },
            [&](TaskResult<int> r) {
                delivered.push_back(r.value());
                // Starts the slot from inside its own callback: 1 starts 2, 2 starts 3, and 3
                // starts nothing, so the chain ends after three deliveries.
                if (r.value() < 3) next(r.value() + 1);
            });
    };
    next(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 3; }));
    EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(slot.isRunning());
}

// What the work holds is let go of when the work ends, not kept until the delivery.
TEST_F(TaskSlotTest, TheWorkIsReleasedWhenItEnds) {
    // The pointer is moved into the work, which leaves the work as its only owner. The weak
    // pointer then expires exactly when the work itself is destroyed.
    auto held = std::make_shared<int>(5);
    std::weak_ptr<int> watch = held;
    slot.start(
        &owner, [held = std::move(held)](std::stop_token) { return *held; },
        [this](TaskResult<int> r) { delivered.push_back(r.value()); });
    // Ends the work without processing events, so the checks below see the moment between its end
    // and the delivery.
    pool.waitForDone();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(delivered.empty());
    // Now the queued result is delivered. It carries its own copy of the number, so the released
    // pointer is not needed.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered, std::vector<int>{5});
}

// Runs of a group never supersede each other: each delivers, in the order the work ends; the
// group going away drops what is still pending.
TEST_F(TaskSlotTest, GroupRunsDeliverEachInTheOrderTheyEnd) {
    auto first = std::make_shared<Gate>(), second = std::make_shared<Gate>(),
         third = std::make_shared<Gate>();
    {
        TaskGroup group(&pool);
        auto startGatedIn = [&](std::shared_ptr<Gate> gate, int value) {
            group.start(
                &owner,
                [gate, value](std::stop_token stop) {
                    gate->pass(stop);
                    return value;
                },
                [this](TaskResult<int> r) { delivered.push_back(r.value()); });
        };
        startGatedIn(first, 1);
        startGatedIn(second, 2);
        // Both runs count from the moment they are started; the second did not replace the first.
        EXPECT_EQ(group.runningCount(), 2u);
        // The run started last is let through first, so the deliveries come as 2 and then 1, by
        // end and not by start.
        second->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 1; }));
        first->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 2; }));
        EXPECT_EQ(delivered, (std::vector<int>{2, 1}));
        EXPECT_EQ(group.runningCount(), 0u);
        startGatedIn(third, 3);
        // The third run is inside its gate when the group goes out of scope at the end of this
        // block, so the group is destroyed with work still running.
        third->awaitEntered();
    }
    third->open();
    test::settle(pool);
    // The value 3 is missing: opening its gate after the group has gone delivers nothing, and the
    // earlier results stay as they were.
    EXPECT_EQ(delivered, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace kelvra
