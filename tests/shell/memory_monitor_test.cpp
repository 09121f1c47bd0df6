/*
 * Tests the monitors that publish the memory status and the network warning, with nearly all
 * sources set by hand. Manual timers drive two separate polls, the status every 5 s and the
 * pressure level every 2 s. A changed pressure level or a request to free memory sets the manager
 * to work, and the outcome comes back through the event loop, so tests wait for it rather than
 * read it at once. The network tests feed paths to a fake source and count the changes of the
 * warning.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <mutex>

#include "data/services/system/system_memory_usage_reporter.h"
#include "domain/memory/memory_pressure_source.h"
#include "memory_units.h"
#include "presentation/viewmodels/network/network_quality_monitor.h"
#include "presentation/viewmodels/shell/memory_pressure_monitor.h"
#include "support/shell_fakes.h"
#include "support/task_waits.h"

using namespace kelvra;
using namespace std::chrono_literals;
using Stage = MemoryManager::EvictionStage;
using Pressure = MemoryManager::Pressure;

namespace {

// The network path as the test sets it.
class FakeNetworkPathSource final : public NetworkPathSource {
public:
    Path currentPath() const override { return path_; }
    void setPath(Path path) {
        // Emits even when the path is the same as before, so leaving out repeated warnings is the
        // monitor's task.
        path_ = path;
        emit pathChanged();
    }

private:
    Path path_;
};

using kelvra::test::MiB;

struct SettableReporter final : MemoryUsageReporter {
    std::atomic<std::uint64_t> resident{100 * MiB};
    std::uint64_t residentBytes() override { return resident; }
    std::uint64_t footprintBytes() override { return 80 * MiB; }
    std::uint64_t systemRAMBytes() override { return 16ull << 30; }
    std::uint64_t availableBytes() override { return 4ull << 30; }
};

struct SettablePressure final : MemoryPressureSource {
    std::atomic<Pressure> level{Pressure::nominal};
    Pressure currentLevel() override { return level; }
};

// A monitor over a 1,000 MB budget whose evictors note their stage, driven by hand.
class MemoryMonitorTest : public ::testing::Test {
protected:
    std::shared_ptr<SettableReporter> reporter = std::make_shared<SettableReporter>();
    std::shared_ptr<SettablePressure> pressure = std::make_shared<SettablePressure>();
    // Guards evicted: the evictors may append to it from a worker while the test takes a copy on
    // its own thread.
    std::mutex logMutex;
    std::vector<std::string> evicted;
    std::shared_ptr<MemoryManager> manager =
        std::make_shared<MemoryManager>(1000 * MiB, reporter,
                                        MemoryManager::Evictors{{Stage::p1, [this] { note("p1"); }},
                                                                {Stage::p2, [this] { note("p2"); }},
                                                                {Stage::p3, [this] { note("p3"); }}});
    test::ManualTimers timers;
    MemoryPressureMonitor monitor{manager, pressure, timers};

    void note(const char* stage) {
        std::lock_guard lock(logMutex);
        evicted.emplace_back(stage);
    }
    std::vector<std::string> evictedSoFar() {
        std::lock_guard lock(logMutex);
        return evicted;
    }
};

}  // namespace

TEST_F(MemoryMonitorTest, StartGivesAStatusAtOnceAndPollsEveryFiveSeconds) {
    EXPECT_FALSE(monitor.status());
    QSignalSpy changes(&monitor, &MemoryPressureMonitor::statusChanged);
    monitor.start();
    monitor.start();  // one status poll, one pressure poll
    EXPECT_EQ(timers.madeCount(), 2);
    ASSERT_TRUE(monitor.status());
    EXPECT_EQ(monitor.status()->residentMB, 100);
    EXPECT_EQ(monitor.status()->budgetMB, 1000);
    EXPECT_EQ(changes.count(), 1);

    // Polls that find nothing changed tell nobody.
    timers.advance(15s);
    EXPECT_EQ(changes.count(), 1);
    reporter->resident = 900 * MiB;
    // The next poll falls at 20 s and the clock stands at 15 s, so 4,999 ms must still show the
    // old figure and one more millisecond the new one. At 900 of 1,000 MB the level is orange.
    timers.advance(4999ms);
    EXPECT_EQ(monitor.status()->residentMB, 100);
    timers.advance(1ms);
    EXPECT_EQ(monitor.status()->residentMB, 900);
    EXPECT_EQ(monitor.status()->indicator, MemoryManager::Indicator::orange);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(MemoryMonitorTest, PressureIsHandledOnlyWhenItsLevelChanges) {
    monitor.start();
    pressure->level = Pressure::warning;
    timers.advance(2s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.status()->pressure == Pressure::warning; }));
    EXPECT_EQ(monitor.status()->lastEvictedStage, Stage::p2);
    EXPECT_EQ(evictedSoFar(), (std::vector<std::string>{"p1", "p2"}));

    // Still warning at the next readings: handled once only, and polls keep showing it.
    timers.advance(20s);
    // Twenty seconds hold ten pressure readings and four status polls. The zero wait lets events
    // they queued run before the log is counted.
    QTest::qWait(0);
    EXPECT_EQ(evictedSoFar().size(), 2u);
    EXPECT_EQ(monitor.status()->pressure, Pressure::warning);

    pressure->level = Pressure::critical;
    timers.advance(2s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.status()->pressure == Pressure::critical; }));
    EXPECT_EQ(monitor.status()->lastEvictedStage, Stage::p3);
    // The log is cumulative: warning added p1 and p2, and critical starts again from p1 rather
    // than going on with p3 alone, which makes five entries.
    EXPECT_EQ(evictedSoFar(), (std::vector<std::string>{"p1", "p2", "p1", "p2", "p3"}));

    // Back to normal: recorded, nothing evicted, the last stage kept.
    pressure->level = Pressure::nominal;
    timers.advance(2s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.status()->pressure == Pressure::nominal; }));
    EXPECT_EQ(evictedSoFar().size(), 5u);
    EXPECT_EQ(monitor.status()->lastEvictedStage, Stage::p3);
}

TEST_F(MemoryMonitorTest, FreeingRunsEveryStageThenRefreshes) {
    monitor.start();
    bool done = false;
    monitor.freeMemoryNow([&] {
        done = true;
        // The status is fresh by the time the caller hears of the end.
        EXPECT_EQ(monitor.status()->lastEvictedStage, Stage::p3);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(evictedSoFar(), (std::vector<std::string>{"p1", "p2", "p3"}));
    // Freeing by hand evicts the same stages as critical pressure but does not record a pressure
    // level.
    EXPECT_EQ(monitor.status()->pressure, Pressure::nominal);
}

TEST_F(MemoryMonitorTest, WorkEndingAfterTheMonitorIsGoneIsDropped) {
    std::atomic<bool> release{false};
    // Its only evictor is p1, so p1 is the last stage recorded here. The evictor spins until
    // release is set, and holds that flag by reference, so it has to end before the test returns.
    auto slowManager = std::make_shared<MemoryManager>(
        1000 * MiB, reporter, MemoryManager::Evictors{{Stage::p1, [&] {
                                                           while (!release) std::this_thread::yield();
                                                       }}});
    bool done = false;
    {
        // Destroyed at the end of this block while the reclaim is still held. The destructor must
        // not wait for the worker, because release is set only afterwards and the test would hang.
        MemoryPressureMonitor shortLived(slowManager, pressure, timers);
        shortLived.freeMemoryNow([&] { done = true; });
    }
    release = true;
    test::settle();
    EXPECT_FALSE(done);
    EXPECT_EQ(slowManager->lastEvictedStage(), Stage::p1);
}

TEST(MemoryMonitor, UnreadableFiguresGiveZerosNotACrash) {
    SystemMemoryUsageReporter::Files missing{"/nonexistent/status", "/nonexistent/meminfo"};
    auto manager = MemoryManager::makeDefault(std::make_shared<SystemMemoryUsageReporter>(missing), {});
    test::ManualTimers timers;
    MemoryPressureMonitor monitor(manager, nullptr, timers);
    monitor.start();
    ASSERT_TRUE(monitor.status());
    EXPECT_EQ(monitor.status()->residentMB, 0);
    EXPECT_EQ(monitor.status()->usedMB, 0);
    EXPECT_EQ(monitor.status()->availableMB, 0);
    // With no figures to divide, the ratios must come out as 0.0; NaN would fail these
    // comparisons, being equal to nothing.
    EXPECT_EQ(monitor.status()->usageRatio, 0.0);
    EXPECT_EQ(monitor.status()->systemRatio, 0.0);
    EXPECT_EQ(monitor.status()->indicator, MemoryManager::Indicator::green);
}

TEST(NetworkQualityMonitor, WarnsWithoutInternetOrOnAMeteredPath) {
    using R = NetworkPathSource::Reachability;
    struct Row {
        NetworkPathSource::Path path;
        bool warn;
    };
    // A metered path warns even when online or unknown. An unmetered one warns when disconnected,
    // local or site, and stays quiet when online or unknown: not knowing is no reason to warn.
    const Row rows[] = {
        {{R::unknown, false}, false}, {{R::online, false}, false}, {{R::disconnected, false}, true},
        {{R::local, false}, true},    {{R::site, false}, true},    {{R::online, true}, true},
        {{R::unknown, true}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.path.reachability) * 10 + row.path.metered);
        EXPECT_EQ(NetworkQualityMonitor::warrantsWarning(row.path), row.warn);
    }

    FakeNetworkPathSource source;
    source.setPath({R::online, false});
    NetworkQualityMonitor monitor(source);
    QSignalSpy changes(&monitor, &NetworkQualityMonitor::shouldWarnChanged);
    EXPECT_FALSE(monitor.shouldWarn());
    // Three changes of path give two signals, true then false, since the middle one leaves the
    // verdict as it was.
    source.setPath({R::disconnected, false});
    source.setPath({R::local, false});  // still warns: not told again
    source.setPath({R::online, false});
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(changes.at(1).at(0).toBool());
}

TEST(NetworkQualityMonitor, QtsNetworkInformationGivesAPath) {
    QtNetworkPathSource source;
    NetworkQualityMonitor monitor(source);
    // The state of the host's network is not known in advance. Without a backend the path stays at
    // its default and does not warn; with one, the test can only demand that the monitor agrees
    // with its own rule.
    if (!source.hasBackend()) {
        EXPECT_EQ(source.currentPath(), NetworkPathSource::Path{});
        EXPECT_FALSE(monitor.shouldWarn());
    } else {
        EXPECT_EQ(monitor.shouldWarn(), NetworkQualityMonitor::warrantsWarning(source.currentPath()));
    }
}
