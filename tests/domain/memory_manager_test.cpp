/*
 * Checks how memory use is measured against a budget and how caches are emptied in stages. A
 * reporter with figures set by the test takes the place of real readings, and evictors that only
 * write to a log take the place of real caches. Each test builds its own manager from a budget, a
 * reporter and a map of evictors, then looks at its ratio, indicator, snapshot or log. Eviction is
 * started either directly, with a limit stage, or through a pressure level.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "domain/memory/memory_manager.h"

using namespace kelvra;
using Stage = MemoryManager::EvictionStage;
using Pressure = MemoryManager::Pressure;
using Indicator = MemoryManager::Indicator;

namespace {

// Widened to 64 bits before the shift, so that products such as 256 * GiB do not overflow an int.
constexpr std::uint64_t MiB = std::uint64_t(1) << 20;
constexpr std::uint64_t GiB = std::uint64_t(1) << 30;

// Figures the test sets; 0 stands for an unreadable one.
struct FixedReporter final : MemoryUsageReporter {
    // Public and returned unchanged, so a test can alter a figure after the manager has been built
    // and see it in the next snapshot.
    std::uint64_t resident = 0, footprint = 0, ram = 0, available = 0;
    std::uint64_t residentBytes() override { return resident; }
    std::uint64_t footprintBytes() override { return footprint; }
    std::uint64_t systemRAMBytes() override { return ram; }
    std::uint64_t availableBytes() override { return available; }
};

// Evictors that write their stage into one log, in the order they ran.
struct EvictionLog {
    std::vector<std::string> ran;
    // Each evictor holds a pointer to this log and its own copy of the stage. The log must
    // therefore stay in place and outlive the manager, which is why tests declare it first.
    MemoryManager::Evictors evictors(std::initializer_list<Stage> stages) {
        MemoryManager::Evictors out;
        for (Stage s : stages) out[s] = [this, s] { ran.emplace_back(toString(s)); };
        return out;
    }
};

}  // namespace

TEST(MemoryManager, IndicatorAtEachThreshold) {
    struct Row {
        const char* name;
        std::uint64_t residentMB;
        Indicator expected;
    };
    // A budget of 1,000 MB.
    const Row rows[] = {
        {"nothing resident (or unreadable)", 0, Indicator::green},
        {"just under 70 %", 699, Indicator::green},
        {"exactly 70 %", 700, Indicator::yellow},
        {"just under 85 %", 849, Indicator::yellow},
        {"exactly 85 %", 850, Indicator::orange},
        {"exactly the budget", 1000, Indicator::orange},
        {"one MB over", 1001, Indicator::red},
    };
    // With 1,000 MB as the budget, one MB is 0.1 %: 699 gives 0.699 and is green, 700 gives 0.7
    // and is yellow. Yellow and orange include their lower limit, while red begins only above 1.0.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto reporter = std::make_shared<FixedReporter>();
        reporter->resident = row.residentMB * MiB;
        MemoryManager manager(1000 * MiB, reporter, {});
        EXPECT_EQ(manager.currentIndicator(), row.expected);
        EXPECT_EQ(manager.snapshot().indicator, row.expected);
        EXPECT_DOUBLE_EQ(manager.usageRatio(), static_cast<double>(row.residentMB) / 1000.0);
    }
}

TEST(MemoryManager, WithoutABudgetEverythingIsGreenAndZero) {
    auto reporter = std::make_shared<FixedReporter>();
    reporter->resident = 5 * GiB;
    MemoryManager manager(0, reporter, {});
    // With a budget of 0 there is nothing to divide by, so the ratio is defined as 0 however much
    // is resident.
    EXPECT_EQ(manager.usageRatio(), 0.0);
    EXPECT_EQ(manager.currentIndicator(), Indicator::green);
    const auto status = manager.snapshot();
    EXPECT_EQ(status.budgetMB, 0);
    EXPECT_EQ(status.indicator, Indicator::green);
    // The resident figure does not depend on the budget: 5 GiB is still shown as 5120 MB.
    EXPECT_EQ(status.residentMB, 5 * 1024);
}

TEST(MemoryManager, BudgetFollowsPhysicalMemory) {
    struct Row {
        std::uint64_t ram, budget;
    };
    // Each step is tested one byte below and exactly at its limit: 8 GiB - 1 still gives 512 MiB,
    // 8 GiB gives 1 GiB. From 32 GiB on the budget stays at 2 GiB.
    const Row rows[] = {
        {0, 512 * MiB},  // unreadable
        {8 * GiB - 1, 512 * MiB}, {8 * GiB, 1 * GiB},         {16 * GiB - 1, 1 * GiB},
        {16 * GiB, 1536 * MiB},   {32 * GiB - 1, 1536 * MiB}, {32 * GiB, 2 * GiB},
        {256 * GiB, 2 * GiB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ram);
        auto reporter = std::make_shared<FixedReporter>();
        reporter->ram = row.ram;
        EXPECT_EQ(MemoryManager::makeDefault(reporter, {})->budgetBytes(), row.budget);
    }
}

TEST(MemoryManager, SnapshotFiguresDropTheFractionAndUnreadableOnesAreZero) {
    auto reporter = std::make_shared<FixedReporter>();
    reporter->resident = 1572863;  // 1.5 MiB less one byte: 1 MB
    reporter->footprint = 3 * GiB;
    reporter->ram = 0;  // unreadable
    reporter->available = 4 * GiB + 1048575;
    MemoryManager manager(512 * MiB, reporter, {});
    const auto s = manager.snapshot();
    EXPECT_EQ(s.residentMB, 1);
    // The used figure comes from the footprint, not the resident bytes: 3 GiB is 3 * 1024 MB.
    EXPECT_EQ(s.usedMB, 3072);
    EXPECT_EQ(s.systemRAMMB, 0);
    // Unreadable system memory would be a zero divisor, so the ratio falls back to 0.
    EXPECT_EQ(s.systemRatio, 0.0);
    EXPECT_EQ(s.availableMB, 4096);
    EXPECT_EQ(s.budgetMB, 512);
    EXPECT_EQ(s.pressure, Pressure::nominal);
    EXPECT_FALSE(s.lastEvictedStage);

    reporter->ram = 12 * GiB;
    // 3 GiB of footprint out of 12 GiB is 0.25. The same manager picks up the new figure, so
    // snapshots read the reporter afresh.
    EXPECT_DOUBLE_EQ(manager.snapshot().systemRatio, 0.25);
}

TEST(MemoryManager, EvictionRunsStagesInOrderUpToTheLimit) {
    struct Row {
        const char* name;
        std::initializer_list<Stage> registered;
        Stage limit;
        std::vector<std::string> ran;
        std::optional<Stage> last;
    };
    const Row rows[] = {
        {"up to p2 of three", {Stage::p1, Stage::p2, Stage::p3}, Stage::p2, {"p1", "p2"}, Stage::p2},
        {"p2 missing", {Stage::p1, Stage::p3}, Stage::p3, {"p1", "p3"}, Stage::p3},
        {"only p1 asked, none registered for it", {Stage::p2, Stage::p3}, Stage::p1, {}, std::nullopt},
    };
    // A stage without an evictor is skipped and the run goes on. The remembered stage is the last
    // one that ran, so it stays empty when none did.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EvictionLog log;
        MemoryManager manager(512 * MiB, std::make_shared<FixedReporter>(), log.evictors(row.registered));
        manager.evict(row.limit);
        EXPECT_EQ(log.ran, row.ran);
        EXPECT_EQ(manager.lastEvictedStage(), row.last);
        EXPECT_EQ(manager.snapshot().lastEvictedStage, row.last);
    }
}

TEST(MemoryManager, ARunWithoutEvictorsKeepsTheLastStage) {
    EvictionLog log;
    MemoryManager manager(512 * MiB, std::make_shared<FixedReporter>(), log.evictors({Stage::p2}));
    manager.evictAll();
    // Only p2 is registered, so this run does nothing and must not clear the p2 remembered from
    // the run before.
    manager.evict(Stage::p1);
    EXPECT_EQ(manager.lastEvictedStage(), Stage::p2);
}

TEST(MemoryManager, PressureLevelsEvictTheirStagesAndAreRemembered) {
    struct Row {
        Pressure level;
        std::vector<std::string> ran;
    };
    // A warning stops after p2, critical goes on to p3, and nominal evicts nothing.
    const Row rows[] = {
        {Pressure::nominal, {}},
        {Pressure::warning, {"p1", "p2"}},
        {Pressure::critical, {"p1", "p2", "p3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(toString(row.level)));
        EvictionLog log;
        MemoryManager manager(512 * MiB, std::make_shared<FixedReporter>(),
                              log.evictors({Stage::p1, Stage::p2, Stage::p3}));
        manager.handlePressure(row.level);
        EXPECT_EQ(log.ran, row.ran);
        EXPECT_EQ(manager.lastPressure(), row.level);
        EXPECT_EQ(manager.snapshot().pressure, row.level);
    }
}

TEST(MemoryManager, AFailingEvictorDoesNotStopTheLaterStages) {
    std::vector<std::string> ran;
    MemoryManager::Evictors evictors;
    evictors[Stage::p1] = [&] { ran.push_back("p1"); };
    // Throws in the middle of the run. The exception must stay inside evictAll, or p3 would be
    // skipped and the test would end here.
    evictors[Stage::p2] = [&]() -> void { throw std::runtime_error("cache folder gone"); };
    evictors[Stage::p3] = [&] { ran.push_back("p3"); };
    MemoryManager manager(512 * MiB, std::make_shared<FixedReporter>(), std::move(evictors));
    manager.evictAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"p1", "p3"}));
    EXPECT_EQ(manager.lastEvictedStage(), Stage::p3);
}
