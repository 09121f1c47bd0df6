/*
 * Drives the graph and performance settings pages through their widgets, found by object name, and
 * checks what comes out in the label text, the in-memory record and the preference file. The
 * fixture owns the settings run and the design environment, and each test builds its view as a
 * local over them, so a view is gone before the state it uses. Values go in through store() or a
 * widget and are read back from run.settings or storedField(). A rule tested for both pages is
 * that showing a value never writes it, even one the control itself cannot hold.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "presentation/views/settings/graph_settings_view.h"
#include "presentation/views/settings/performance_settings_view.h"
#include "settings/settings_fixture.h"
#include "shared/json_read.h"
#include "support/file_text.h"
#include "support/png_grab.h"

namespace kelvra::test {
namespace {

// The 64-bit type matters: 4 * kGiB is already 4294967296, one more than 32 bits can hold.
constexpr std::uint64_t kGiB = 1ull << 30;

class GraphPerformanceTest : public ::testing::Test {
protected:
    // Changes a copy of the current record and hands the whole of it back, so the fields that
    // `change` leaves alone keep their values.
    void store(const std::function<void(AppSettings&)>& change) {
        AppSettings record = run.settings.settings();
        change(record);
        run.settings.setSettings(record);
    }
    // Reads the persisted record rather than the manager's copy, so it shows that a change got as
    // far as storage. Gives -1 when no record has been stored; if there is one, it must contain
    // `key`.
    std::int64_t storedField(const char* key) {
        const auto doc = run.defaults.value("appSettings");
        return doc ? (*doc)[key].get<std::int64_t>() : -1;
    }
    SettingsRun run;
    DesignEnvironment design;
};

TEST_F(GraphPerformanceTest, DepthStepsAndStopsAtBothEnds) {
    GraphSettingsView view(design, run.settings);
    view.show();
    auto* label = view.findChild<QLabel*>(QStringLiteral("setting-default-depth-label"));
    auto* box = view.findChild<QSpinBox*>(QStringLiteral("setting-default-depth"));
    EXPECT_EQ(label->text(), QStringLiteral("Default depth: 6"));
    EXPECT_EQ(box->minimum(), 1);
    EXPECT_EQ(box->maximum(), 200);
    // This has to come before the first step, which creates the file.
    EXPECT_FALSE(std::filesystem::exists(run.defaults.file())) << "showing wrote the record";
    box->stepUp();
    EXPECT_EQ(label->text(), QStringLiteral("Default depth: 7"));
    EXPECT_EQ(storedField("defaultDepth"), 7);
    box->stepDown();
    EXPECT_EQ(storedField("defaultDepth"), 6);

    // The same view stays open while store() changes the depth under it, so the box must follow
    // the record before it steps. From 199 one step up gives 200; from 200 the same step stays at
    // 200, and from 1 a step down stays at 1.
    struct Case {
        std::int64_t from;
        int steps;
        std::int64_t to;
    } cases[] = {{1, -1, 1}, {200, 1, 200}, {199, 1, 200}, {2, -1, 1}};
    for (const auto& c : cases) {
        store([&](AppSettings& s) { s.defaultDepth = c.from; });
        box->stepBy(c.steps);
        EXPECT_EQ(run.settings.settings().defaultDepth, c.to) << c.from << " " << c.steps;
    }
}

TEST_F(GraphPerformanceTest, StoredDepthsOutsideTheRangeAreShownAndNotRewritten) {
    // 0 and -5 lie below the box's minimum of 1 and 500 above its maximum of 200. A spin box
    // clamps to its range, so the label has to take its number from the record, not from the box.
    for (std::int64_t stored : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{500}}) {
        store([&](AppSettings& s) { s.defaultDepth = stored; });
        // Taken after store() has written, so a later difference can only come from the view.
        const std::string before = fileText(run.defaults.file());
        GraphSettingsView view(design, run.settings);
        view.show();
        // Lets queued work run, so that a write put off to the event loop is caught as well.
        QApplication::processEvents();
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("setting-default-depth-label"))->text(),
                  QStringLiteral("Default depth: %1").arg(stored));
        EXPECT_EQ(run.settings.settings().defaultDepth, stored);
        EXPECT_EQ(fileText(run.defaults.file()), before);
    }
}

// 8 * kGiB - 1 pins both roundings at once: the size is cut down to 7 GB, not rounded to 8, and
// the recommendation stays on the lower tier. 18 GB lies between two tiers and keeps the one for
// 16 GB.
TEST_F(GraphPerformanceTest, RecommendationAndSystemMemoryAtTheBoundaries) {
    struct Case {
        std::uint64_t bytes;
        const char* recommended;
        const char* ram;
    } cases[] = {
        {0, "512 MB", "0 GB"},           {4 * kGiB, "512 MB", "4 GB"},    {8 * kGiB - 1, "512 MB", "7 GB"},
        {8 * kGiB, "1024 MB", "8 GB"},   {16 * kGiB, "1536 MB", "16 GB"}, {18 * kGiB, "1536 MB", "18 GB"},
        {32 * kGiB, "2048 MB", "32 GB"},
    };
    for (const auto& c : cases) {
        // The memory reader is injected, so the machine's own memory plays no part. It refers to
        // `c`, which outlives the view within one pass.
        PerformanceSettingsView view(design, run.settings, [&] { return c.bytes; });
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("setting-memory-recommended"))->text(),
                  QString::fromLatin1(c.recommended));
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("setting-memory-system-ram"))->text(),
                  QString::fromLatin1(c.ram));
    }
}

TEST_F(GraphPerformanceTest, SliderGridResetAndAccessibility) {
    PerformanceSettingsView view(design, run.settings, [] { return 16 * kGiB; });
    view.show();
    auto* slider = view.findChild<QSlider*>(QStringLiteral("setting-memory-budget"));
    auto* value = view.findChild<QLabel*>(QStringLiteral("setting-memory-budget-value"));
    EXPECT_EQ(slider->minimum(), 256);
    EXPECT_EQ(slider->maximum(), 4096);
    // With a step of 128 this is 3840 / 128 = 30 intervals, hence 31 positions with both ends
    // counted.
    EXPECT_EQ((slider->maximum() - slider->minimum()) / slider->singleStep() + 1, 31);
    EXPECT_EQ(slider->accessibleName(), QStringLiteral("Memory budget"));

    slider->setValue(4096);
    EXPECT_EQ(value->text(), QStringLiteral("4096 MB"));
    slider->setValue(256);
    EXPECT_EQ(value->text(), QStringLiteral("256 MB"));
    // (3050 - 256) / 128 is about 21.8, so the nearest position is the 22nd step: 256 + 22 * 128 =
    // 3072.
    slider->setValue(3050);  // a drag between positions lands on the nearest one
    EXPECT_EQ(run.settings.settings().memoryBudgetMB, 3072);
    // Heard as a value with its unit, not as the bare number the slider holds.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(slider);
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->text(QAccessible::Value), QStringLiteral("3072 megabytes"));
    EXPECT_EQ(spoken->role(), QAccessible::Slider);
    ASSERT_TRUE(spoken->valueInterface());
    EXPECT_EQ(spoken->valueInterface()->currentValue().toInt(), 3072);

    // Reset goes to the recommendation for the injected 16 GB, which is 1536 MB.
    QTest::mouseClick(view.findChild<QAbstractButton*>(QStringLiteral("setting-memory-reset")),
                      Qt::LeftButton);
    EXPECT_EQ(run.settings.settings().memoryBudgetMB, 1536);
    EXPECT_EQ(storedField("memoryBudgetMB"), 1536);
    // Again, already equal: still written.
    std::filesystem::remove(run.defaults.file());
    QTest::mouseClick(view.findChild<QAbstractButton*>(QStringLiteral("setting-memory-reset")),
                      Qt::LeftButton);
    EXPECT_EQ(storedField("memoryBudgetMB"), 1536);
}

TEST_F(GraphPerformanceTest, StoredBudgetsOffTheGridAreShownAndNotRewritten) {
    // 100 is below the slider's range and 1000000 above it, while 1000 is inside but falls between
    // the positions 896 and 1024.
    for (std::int64_t stored : {std::int64_t{100}, std::int64_t{1000}, std::int64_t{1000000}}) {
        store([&](AppSettings& s) { s.memoryBudgetMB = stored; });
        const std::string before = fileText(run.defaults.file());
        PerformanceSettingsView view(design, run.settings, [] { return std::uint64_t{0}; });
        view.show();
        QApplication::processEvents();
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("setting-memory-budget-value"))->text(),
                  QStringLiteral("%1 MB").arg(stored));
        EXPECT_EQ(run.settings.settings().memoryBudgetMB, stored);
        EXPECT_EQ(fileText(run.defaults.file()), before);
    }
}

// The fixed sizes and the injected 16 GB keep the pictures independent of the machine they are
// taken on.
TEST_F(GraphPerformanceTest, Pictures) {
    GraphSettingsView graph(design, run.settings);
    graph.resize(680, 300);
    graph.show();
    grabInBothAppearances(design, &graph, QStringLiteral("settings-graph"));
    PerformanceSettingsView performance(design, run.settings, [] { return 16 * kGiB; });
    performance.resize(680, 400);
    performance.show();
    grabInBothAppearances(design, &performance, QStringLiteral("settings-performance"));
}

}  // namespace
}  // namespace kelvra::test
