#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "presentation/viewmodels/shell/app_lifecycle_manager.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/viewmodels/shell/sleep_signal_source.h"
#include "shell/private_bus.h"
#include "support/shell_fakes.h"

using namespace kelvra;
using Phase = AppLifecycleManager::Phase;
using namespace std::chrono_literals;

namespace {

// A lifecycle manager over fake moments, a hand-driven clock and a work counter; it records
// every idle check and hook in one log.
struct Lifecycle {
    ApplicationEvents events;
    SleepSignalSource sleep;
    test::ManualTimers timers;
    int busyChecksLeft = 0;  // the next checks that still find work in progress (-1: always)
    int checks = 0;
    QStringList log;
    std::optional<AppLifecycleManager> manager;

    explicit Lifecycle(bool withTerminateHook = true) {
        manager.emplace(
            [this] {
                ++checks;
                if (busyChecksLeft < 0) return true;
                if (busyChecksLeft == 0) return false;
                --busyChecksLeft;
                return true;
            },
            [this] { log << QStringLiteral("foreground"); },
            withTerminateHook ? AppLifecycleManager::Hook([this] { log << QStringLiteral("terminate"); })
                              : AppLifecycleManager::Hook(),
            events, sleep, timers);
    }
};

}  // namespace

TEST(AppLifecycleManager, WaitForIdleCountsChecksAndSteps) {
    struct Row {
        const char* name;
        int busyChecks;  // -1: never idle
        bool idle;
        int checks;
        std::chrono::milliseconds answeredAt;
    };
    const Row rows[] = {
        {"nothing in progress: one check, no step", 0, true, 1, 0ms},
        {"idle at the third check", 2, true, 3, 200ms},
        {"idle only at the very last check", 50, true, 51, 5000ms},
        {"still busy after 50 steps", -1, false, 51, 5000ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Lifecycle life;
        life.busyChecksLeft = row.busyChecks;
        std::optional<bool> result;
        std::chrono::milliseconds answeredAt{-1};
        life.manager->waitForIdle([&](bool idle) {
            result = idle;
            answeredAt = life.timers.now();
        });
        life.timers.advance(10s);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, row.idle);
        EXPECT_EQ(life.checks, row.checks);
        EXPECT_EQ(answeredAt, row.answeredAt);
        EXPECT_EQ(life.manager->pendingWaits(), 0);
    }
}

TEST(AppLifecycleManager, TheWaitEndsAtTheStepThatFindsNoWork) {
    Lifecycle life;
    life.busyChecksLeft = 3;
    std::optional<bool> result;
    life.manager->waitForIdle([&](bool idle) { result = idle; });
    life.timers.advance(299ms);
    EXPECT_FALSE(result);
    EXPECT_EQ(life.checks, 3);
    life.timers.advance(1ms);
    EXPECT_EQ(result, true);
    EXPECT_EQ(life.checks, 4);
}

TEST(AppLifecycleManager, PhaseFollowsResignSleepAndBecomeActive) {
    Lifecycle life;
    QSignalSpy phases(&*life.manager, &AppLifecycleManager::phaseChanged);
    life.manager->start();
    life.manager->start();  // registers once
    EXPECT_EQ(life.manager->phase(), Phase::foreground);

    life.busyChecksLeft = -1;
    emit life.events.willResignActive();
    // Background at once, while the wait for idle is still under way.
    EXPECT_EQ(life.manager->phase(), Phase::background);
    EXPECT_EQ(life.manager->pendingWaits(), 1);
    EXPECT_EQ(life.checks, 1);

    // Becoming active while the wait runs: foreground, then the hook; the wait goes on.
    emit life.events.didBecomeActive();
    EXPECT_EQ(life.manager->phase(), Phase::foreground);
    EXPECT_EQ(life.log, QStringList{QStringLiteral("foreground")});
    EXPECT_EQ(life.manager->pendingWaits(), 1);

    // Already in front: no phase change told, the hook runs again.
    emit life.events.didBecomeActive();
    EXPECT_EQ(life.log.size(), 2);

    life.busyChecksLeft = 0;
    emit life.sleep.willSleep();
    EXPECT_EQ(life.manager->phase(), Phase::background);
    life.timers.advance(100ms);
    EXPECT_EQ(life.manager->pendingWaits(), 0);

    ASSERT_EQ(phases.count(), 3);
    EXPECT_EQ(phases.at(0).at(0).value<Phase>(), Phase::background);
    EXPECT_EQ(phases.at(1).at(0).value<Phase>(), Phase::foreground);
    EXPECT_EQ(phases.at(2).at(0).value<Phase>(), Phase::background);
}

TEST(AppLifecycleManager, NothingIsFollowedBeforeStart) {
    Lifecycle life;
    emit life.events.willResignActive();
    emit life.sleep.willSleep();
    emit life.events.didBecomeActive();
    EXPECT_EQ(life.manager->phase(), Phase::foreground);
    EXPECT_TRUE(life.log.isEmpty());
    EXPECT_EQ(life.checks, 0);
}

TEST(AppLifecycleManager, TerminateWaitsForIdleThenRunsItsHook) {
    {
        // Work ends after two steps; the hook runs after the wait, inside the terminate moment.
        Lifecycle life;
        life.manager->start();
        life.busyChecksLeft = 2;
        QTimer::singleShot(0, [&] { life.timers.advance(200ms); });
        emit life.events.willTerminate();
        EXPECT_EQ(life.checks, 3);
        EXPECT_EQ(life.log, QStringList{QStringLiteral("terminate")});
    }
    {
        // Without a hook it only waits.
        Lifecycle life(false);
        life.manager->start();
        emit life.events.willTerminate();
        EXPECT_EQ(life.checks, 1);
        EXPECT_TRUE(life.log.isEmpty());
    }
}

TEST(AppLifecycleManager, AWaitOfAManagerThatIsGoneAnswersNothing) {
    Lifecycle life;
    life.busyChecksLeft = -1;
    bool answered = false;
    life.manager->waitForIdle([&](bool) { answered = true; });
    life.manager.reset();
    life.timers.advance(10s);
    EXPECT_FALSE(answered);
}

// logind on a private bus, speaking its real signal.
TEST(LogindSleepSignalSource, RelaysPrepareForSleepStartOnly) {
    test::PrivateBus bus;
    if (!bus.isRunning()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection logind = bus.connect();
    QDBusConnection stranger = bus.connect();
    QDBusConnection receiving = bus.connect();
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    LogindSleepSignalSource source(receiving);
    ASSERT_TRUE(source.isListening());
    QSignalSpy sleeps(&source, &SleepSignalSource::willSleep);
    test::BusSignalCounter all;
    ASSERT_TRUE(all.watch(receiving, QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"),
                          QStringLiteral("PrepareForSleep")));

    auto prepare = [](QDBusConnection& from, bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        ASSERT_TRUE(from.send(signal));
    };
    // From someone who is not logind: ignored. Waking up: not relayed.
    prepare(stranger, true);
    prepare(logind, false);
    prepare(logind, true);
    // The counter and the source each take every message in its turn, but which of the two takes
    // the last one first is open: wait for both. A message relayed that should not be came before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return all.seen == 3 && sleeps.count() >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sleeps.count(), 1);
}

TEST(LogindSleepSignalSource, StaysSilentWithoutABus) {
    LogindSleepSignalSource source(QDBusConnection(QStringLiteral("kelvra-no-such-bus")));
    EXPECT_FALSE(source.isListening());
}
