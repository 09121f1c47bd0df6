/*
 * Checks how memory figures become a coloured badge, its texts and its popover. A test sets
 * figures in a fake reporter; the manager turns them into a level, the monitor publishes the
 * status, and the badge and popover follow it. Outcomes are read from widget state, and drawn
 * colours by counting pixels in a grab. A flag can hold the p3 evictor, so that a reclaim stays in
 * flight on a worker while the widgets are examined; it has to be cleared again before the test
 * ends.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QThreadPool>
#include <QVariantAnimation>
#include <atomic>

#include "memory_units.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/shell/memory_pressure_monitor.h"
#include "presentation/viewmodels/shell/memory_status_texts.h"
#include "presentation/views/shell/memory_indicator.h"
#include "presentation/views/shell/memory_indicator_popover.h"
#include "support/png_grab.h"
#include "support/shell_fakes.h"

using namespace kelvra;
using Indicator = MemoryManager::Indicator;
using Stage = MemoryManager::EvictionStage;

namespace {

using kelvra::test::MiB;

// Figures in whole MB, as the test sets them.
struct FiguresMB final : MemoryUsageReporter {
    // In the texts the defaults read as 1.3 GB (1,331 / 1,024), 16.0 GB and 4.2 GB (4,300 /
    // 1,024). The used figure comes from the footprint, so it stays at 1.3 GB while the resident
    // figure moves the level.
    std::atomic<std::uint64_t> resident{100}, footprint{1331}, ram{16384}, available{4300};
    std::uint64_t residentBytes() override { return resident * MiB; }
    std::uint64_t footprintBytes() override { return footprint * MiB; }
    std::uint64_t systemRAMBytes() override { return ram * MiB; }
    std::uint64_t availableBytes() override { return available * MiB; }
};

// Resident figures (of a 1,000 MB budget) that give each level.
std::uint64_t residentFor(Indicator level) {
    // The shares of the budget are 0.10, 0.70, 0.90 and 1.20. The switch has no default, so a
    // compiler can warn when a level is added; 0 is what an unlisted value would get.
    switch (level) {
        case Indicator::green:
            return 100;
        case Indicator::yellow:
            return 700;
        case Indicator::orange:
            return 900;
        case Indicator::red:
            return 1200;
    }
    return 0;
}

template <class T>
T* find(QWidget* root, const char* name) {
    // findChild looks only below root, so root itself is checked first. The result is null for a
    // missing name or another type, so both must match the widget.
    if (root->objectName() == QLatin1String(name)) return qobject_cast<T*>(root);
    return root->findChild<T*>(QLatin1String(name));
}

// Pixels of `image` within a small distance of `color`.
int pixelsNear(const QImage& image, const QColor& color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The channel differences are summed: 4 off in each of red, green and blue gives 12
            // and counts, 5 off gives 15 and does not. The margin takes in slightly blended edge
            // pixels; alpha is ignored.
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <=
                12)
                ++n;
        }
    }
    return n;
}

class MemoryIndicatorTest : public ::testing::Test {
protected:
    void SetUp() override { design.setDarkAppearance(false); }

    DesignEnvironment design;
    std::shared_ptr<FiguresMB> figures = std::make_shared<FiguresMB>();
    std::atomic<bool> holdEviction{false};
    // The p3 evictor runs on a worker thread when the popover frees memory, and spins as long as
    // holdEviction is true. It reads the flag through this, so the worker has to end before the
    // fixture does.
    std::shared_ptr<MemoryManager> manager = std::make_shared<MemoryManager>(
        1000 * MiB, figures, MemoryManager::Evictors{{Stage::p1, [] {}}, {Stage::p3, [this] {
                                                                              while (holdEviction)
                                                                                  std::this_thread::yield();
                                                                          }}});
    test::ManualTimers timers;
    // There is no pressure source and no test advances the timers, so polling plays no part: the
    // status changes when a test refreshes it, the badge comes on screen or a reclaim ends.
    MemoryPressureMonitor monitor{manager, nullptr, timers};

    void showLevel(Indicator level) {
        figures->resident = residentFor(level);
        monitor.refreshStatus();
        // A failed ASSERT leaves only this helper; the test is marked as failed but goes on after
        // the call.
        ASSERT_EQ(monitor.status()->indicator, level);
    }
    // The badge on a strip of the top bar's background.
    std::unique_ptr<QWidget> hostFor(MemoryIndicator*& indicator) {
        // The returned host owns the layout and the badge as its children, so the pointer handed
        // back through indicator is valid only as long as the caller keeps the host.
        auto host = std::make_unique<QWidget>();
        applyThemePalette(design, host.get(), &SVTheme::sidebarBackground);
        auto* row = new QHBoxLayout(host.get());
        row->setContentsMargins(12, 6, 12, 6);
        indicator = new MemoryIndicator(design, monitor, host.get());
        row->addWidget(indicator);
        return host;
    }
};

}  // namespace

TEST(MemoryStatusTexts, GigabyteFiguresDropToOneDecimal) {
    struct Row {
        std::int64_t mb;
        const char* text;
    };
    // Megabytes are divided by 1,024 and rounded: 1,075 gives 1.0498 and reads 1.0, 1,076 gives
    // 1.0508 and reads 1.1. The unit stays GB even at 2,048.
    const Row rows[] = {{0, "0.0 GB"},    {512, "0.5 GB"},  {1300, "1.3 GB"},
                        {1536, "1.5 GB"}, {4300, "4.2 GB"}, {16384, "16.0 GB"},
                        {1075, "1.0 GB"}, {1076, "1.1 GB"}, {2097152, "2048.0 GB"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mb);
        EXPECT_EQ(MemoryStatusTexts::gigabytes(row.mb), QString::fromLatin1(row.text));
    }
}

TEST(MemoryStatusTexts, TooltipAndSpokenLabelCarryTheFigures) {
    MemoryManager::Status s;
    s.indicator = Indicator::orange;
    s.usedMB = 1331;
    s.availableMB = 4300;
    s.systemRAMMB = 16384;
    EXPECT_EQ(MemoryStatusTexts::helpText(s),
              QStringLiteral("High memory \u2014 1.3 GB used, 4.2 GB available"));
    EXPECT_EQ(MemoryStatusTexts::accessibilityLabel(s),
              QStringLiteral("Memory High. 1.3 GB used of 16.0 GB system RAM, 4.2 GB available."));
    EXPECT_EQ(MemoryStatusTexts::helpText(std::nullopt), QStringLiteral("Memory status"));
    EXPECT_EQ(MemoryStatusTexts::accessibilityLabel(std::nullopt), QStringLiteral("Memory status loading"));
}

TEST_F(MemoryIndicatorTest, WithoutAStatusTheBadgeIsAGreenDotUntilShown) {
    MemoryIndicator* indicator = nullptr;
    auto host = hostFor(indicator);
    EXPECT_EQ(indicator->objectName(), QStringLiteral("memory-indicator"));
    EXPECT_EQ(indicator->toolTip(), QStringLiteral("Memory status"));
    EXPECT_EQ(indicator->accessibleName(), QStringLiteral("Memory status loading"));
    EXPECT_FALSE(indicator->showsTriangle());
    EXPECT_GT(pixelsNear(indicator->grab().toImage(), design.theme().successGreen), 20);

    // The popover without a status: only the header and the button.
    MemoryIndicatorPopover popover(design, monitor);
    EXPECT_EQ(find<QLabel>(&popover, "memory-popover-level")->text(), QStringLiteral("Healthy"));
    EXPECT_EQ(find<QLabel>(&popover, "memory-popover-pressure")->text(),
              QStringLiteral("System memory nominal"));
    EXPECT_EQ(find<QLabel>(&popover, "memory-popover-emoji")->text(), QStringLiteral("\U0001F7E2"));
    // isHidden tells whether a widget was hidden on its own account. isVisible would be false for
    // every part here, because the popover itself has not been shown.
    EXPECT_TRUE(find<QWidget>(&popover, "memory-popover-stats")->isHidden());
    EXPECT_TRUE(find<QWidget>(&popover, "memory-popover-warning")->isHidden());
    EXPECT_FALSE(find<QWidget>(&popover, "memory-free-now")->isHidden());

    // Coming on screen fills the status.
    host->show();
    // Nothing in the test has refreshed the monitor, so the status can only come from the badge
    // being shown.
    ASSERT_TRUE(monitor.status());
    EXPECT_EQ(indicator->toolTip(), QStringLiteral("Healthy memory \u2014 1.3 GB used, 4.2 GB available"));
}

// A lasting warning must cost nothing: the triangle pulses a few times as the warning appears
// or rises, then its animation stops and the badge stays still.
TEST_F(MemoryIndicatorTest, AWarningPulsesAFewTimesThenStaysStill) {
    design.accessibility().setReduceMotion(false);
    MemoryIndicator* indicator = nullptr;
    auto host = hostFor(indicator);
    host->show();
    auto* pulse = indicator->findChild<QVariantAnimation*>();
    ASSERT_NE(pulse, nullptr);
    // Jumping to the end finishes the animation without waiting for it; Qt stops a running
    // animation that reaches its total duration.
    auto playOut = [&] { pulse->setCurrentTime(pulse->totalDuration()); };

    showLevel(Indicator::orange);
    EXPECT_TRUE(indicator->isPulsing());
    // An animation that loops for ever has a total duration of -1 in Qt, which fails here and
    // would leave playOut no end to jump to.
    EXPECT_GT(pulse->totalDuration(), 0) << "the pulse has an end";
    playOut();
    EXPECT_FALSE(indicator->isPulsing());
    EXPECT_EQ(pulse->state(), QAbstractAnimation::Stopped);

    struct Step {
        Indicator level;
        bool pulses;
        const char* why;
    };
    // Each step is judged against the level before it, so the order matters: orange, orange, red,
    // orange, green, orange. Only a rise into or within the warning levels pulses.
    const Step steps[] = {
        {Indicator::orange, false, "the same warning again stays still"},
        {Indicator::red, true, "a rising warning pulses again"},
        {Indicator::orange, false, "a falling one stays still"},
        {Indicator::green, false, "no warning, no pulse"},
        {Indicator::orange, true, "a warning that comes back pulses again"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        showLevel(step.level);
        EXPECT_EQ(indicator->isPulsing(), step.pulses);
        EXPECT_EQ(pulse->state() == QAbstractAnimation::Running, step.pulses);
        // Ends the pulse so that the next step starts still, and a leftover pulse from red cannot
        // be taken for one caused by the fall to orange.
        playOut();
        EXPECT_FALSE(indicator->isPulsing());
    }
}

TEST_F(MemoryIndicatorTest, EachLevelHasItsGlyphColourAndPulse) {
    struct Row {
        Indicator level;
        bool reduceMotion;
        bool triangle, pulse;
        // A member pointer, not a colour, because the same row is checked in the light and the
        // dark theme and has to read the value after each switch.
        QColor SVTheme::*themeColor;  // nullptr: the standard orange
        const char* word;
    };
    // The first four levels rise, since a warning pulses only when it appears or grows; with red
    // before orange the orange row would stay still. The last row repeats red with reduced motion,
    // where the triangle remains.
    const Row rows[] = {
        {Indicator::green, false, false, false, &SVTheme::successGreen, "Healthy"},
        {Indicator::yellow, false, false, false, &SVTheme::warningYellow, "Moderate"},
        {Indicator::orange, false, true, true, nullptr, "High"},
        {Indicator::red, false, true, true, &SVTheme::errorRed, "Critical"},
        {Indicator::red, true, true, false, &SVTheme::errorRed, "Critical"},
    };
    MemoryIndicator* indicator = nullptr;
    auto host = hostFor(indicator);
    host->show();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.word) + (row.reduceMotion ? ", reduce motion" : ""));
        design.accessibility().setReduceMotion(row.reduceMotion);
        showLevel(row.level);
        EXPECT_EQ(indicator->showsTriangle(), row.triangle);
        EXPECT_EQ(indicator->isPulsing(), row.pulse);
        EXPECT_TRUE(
            indicator->toolTip().startsWith(QString::fromLatin1(row.word) + QStringLiteral(" memory")));
        for (bool dark : {false, true}) {
            design.setDarkAppearance(dark);
            // For orange the expected colour is levelColor's own, so that row rests on the pixel
            // count and on the comparison with yellow and red after the loop.
            const QColor expected = row.themeColor ? design.theme().*row.themeColor
                                                   : MemoryIndicator::levelColor(Indicator::orange, design);
            EXPECT_EQ(MemoryIndicator::levelColor(row.level, design), expected);
            EXPECT_GT(pixelsNear(indicator->grab().toImage(), expected), 12) << (dark ? "dark" : "light");
        }
        design.setDarkAppearance(false);
    }
    // The orange is neither the yellow nor the red of either palette.
    for (bool dark : {false, true}) {
        design.setDarkAppearance(dark);
        const QColor orange = MemoryIndicator::levelColor(Indicator::orange, design);
        EXPECT_NE(orange, design.theme().warningYellow);
        EXPECT_NE(orange, design.theme().errorRed);
    }
}

TEST_F(MemoryIndicatorTest, PopoverShowsTheFiguresAndFreesMemory) {
    showLevel(Indicator::orange);
    MemoryIndicator* indicator = nullptr;
    auto host = hostFor(indicator);
    host->show();
    QTest::mouseClick(indicator, Qt::LeftButton);
    MemoryIndicatorPopover* popover = indicator->popover();
    ASSERT_TRUE(popover && popover->isVisible());

    auto value = [&](const char* name) { return find<QLabel>(popover, name)->text(); };
    EXPECT_EQ(value("memory-popover-level"), QStringLiteral("High"));
    EXPECT_EQ(value("memory-popover-emoji"), QStringLiteral("\U0001F7E0"));
    EXPECT_EQ(value("memory-value-used"), QStringLiteral("1.3 GB"));
    EXPECT_EQ(value("memory-value-limit"), QStringLiteral("1.0 GB"));
    EXPECT_EQ(value("memory-value-system-ram"), QStringLiteral("16.0 GB"));
    EXPECT_EQ(value("memory-value-available"), QStringLiteral("4.2 GB"));
    EXPECT_EQ(value("memory-value-of-system-ram"), QStringLiteral("1.3 / 16.0 GB"));
    EXPECT_TRUE(find<QWidget>(popover, "memory-row-last-reclaim")->isHidden());
    EXPECT_FALSE(find<QWidget>(popover, "memory-popover-warning")->isHidden());
    EXPECT_EQ(value("memory-popover-warning-text"),
              QStringLiteral("Memory is high. Reclaiming frees cached images."));

    // Freeing: the button waits with a spinner, then the last reclaim reads "Full".
    auto* button = find<PlatformButton>(popover, "memory-free-now");
    // Set before the click, or the reclaim could end before the busy state is examined.
    holdEviction = true;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(popover->isFreeing());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->isBusy());
    EXPECT_EQ(button->text(), QStringLiteral("Freeing\u2026"));
    QTest::mouseClick(button, Qt::LeftButton);  // disabled: no second reclaim
    test::grabInBothAppearances(design, popover, QStringLiteral("memory-popover-freeing"));
    holdEviction = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popover->isFreeing(); }));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->isBusy());
    EXPECT_EQ(button->text(), QStringLiteral("Free memory now"));
    EXPECT_FALSE(find<QWidget>(popover, "memory-row-last-reclaim")->isHidden());
    EXPECT_EQ(value("memory-value-last-reclaim"), QStringLiteral("Full"));
    EXPECT_EQ(manager->lastEvictedStage(), Stage::p3);

    // The status follows live: back to green, the note goes.
    showLevel(Indicator::green);
    EXPECT_TRUE(find<QWidget>(popover, "memory-popover-warning")->isHidden());
    EXPECT_EQ(value("memory-popover-level"), QStringLiteral("Healthy"));

    // A second click closes it; the next one is made afresh.
    popover->close();
    EXPECT_FALSE(indicator->popover() && indicator->popover()->isVisible());
    QTest::mouseClick(indicator, Qt::LeftButton);
    ASSERT_TRUE(indicator->popover() && indicator->popover()->isVisible());
    EXPECT_FALSE(indicator->popover()->isFreeing());
    QTest::mouseClick(indicator, Qt::LeftButton);
    EXPECT_FALSE(indicator->popover() && indicator->popover()->isVisible());
}

TEST_F(MemoryIndicatorTest, ClosingThePopoverWhileFreeingIsSafe) {
    showLevel(Indicator::red);
    MemoryIndicator* indicator = nullptr;
    auto host = hostFor(indicator);
    host->show();
    QTest::mouseClick(indicator, Qt::LeftButton);
    // The QPointer turns null when the popover is deleted, so the wait below can watch for that
    // without touching a dead object.
    QPointer<MemoryIndicatorPopover> popover = indicator->popover();
    holdEviction = true;
    QTest::mouseClick(find<PlatformButton>(popover, "memory-free-now"), Qt::LeftButton);
    popover->close();
    // The popover has to be gone while the evictor still spins; only then does the reclaim end
    // with no popover to report to.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover.isNull(); }));
    holdEviction = false;
    // Lets the worker finish; the wait after it runs the event loop until the monitor has recorded
    // p3. The reclaim belongs to the monitor and outlives the popover that asked for it.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.status()->lastEvictedStage == Stage::p3; }));
}

TEST_F(MemoryIndicatorTest, PicturesOfEveryLevel) {
    for (Indicator level : {Indicator::green, Indicator::yellow, Indicator::orange, Indicator::red}) {
        const QString name =
            QString::fromLatin1(toString(level).data(), static_cast<int>(toString(level).size()));
        SCOPED_TRACE(name.toStdString());
        showLevel(level);
        // Evicting on the manager directly bypasses the monitor, so the refresh below is what
        // brings the last stage into the status. Red comes last, so the earlier pictures show no
        // reclaim.
        if (level == Indicator::red) manager->evict(Stage::p1);  // a last reclaim to show
        monitor.refreshStatus();
        MemoryIndicator* indicator = nullptr;
        auto host = hostFor(indicator);
        host->show();
        // The indicator is drawn, not labelled: the popover and the checks below carry this test.
        test::grabInBothAppearances(design, host.get(), QStringLiteral("memory-indicator-") + name, true);
        MemoryIndicatorPopover popover(design, monitor);
        popover.adjustSize();
        popover.show();
        test::grabInBothAppearances(design, &popover, QStringLiteral("memory-popover-") + name);
    }
    // A larger text scale widens the popover rather than clipping its figures.
    design.accessibility().setTextScale(1.5);
    MemoryIndicatorPopover popover(design, monitor);
    popover.adjustSize();
    popover.show();
    auto* row = find<QWidget>(&popover, "memory-row-of-system-ram");
    auto* valueLabel = find<QLabel>(&popover, "memory-value-of-system-ram");
    // The label must get at least the width its text asks for, and the row must end clear of the
    // popover's right edge by the 16 px margin.
    EXPECT_GE(valueLabel->width(), valueLabel->sizeHint().width());
    EXPECT_LE(row->geometry().right(), popover.width() - 16);
    test::grabInBothAppearances(design, &popover, QStringLiteral("memory-popover-text-scale-1.5"));
}
