/*
 * Drives the cost settings view over a SQLite store in a temporary folder and checks label texts,
 * accessible names, button states and the stored threshold. Usage is written through the
 * repository, the view gets its numbers through a tracker built on that repository, and settings
 * changes go through the fixture's shared settings object. Tests record usage first and open the
 * view afterwards, so the totals they read belong to a freshly built view.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <clocale>
#include <filesystem>
#include <fstream>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_token_usage_repository.h"
#include "domain/generation/token_tracker.h"
#include "presentation/views/settings/cost_settings_view.h"
#include "settings/settings_fixture.h"
#include "support/file_text.h"
#include "support/png_grab.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace {

class CostTabTest : public ::testing::Test {
protected:
    // Returns a view that can be read at once: the pool is settled first, then the events posted
    // to this thread are run. Without both steps the labels might still show their state from
    // before loading.
    std::unique_ptr<CostSettingsView> open() {
        auto view = std::make_unique<CostSettingsView>(design, run.settings, tracker, &run.pool);
        view->resize(680, 520);
        view->show();
        settle(run.pool);
        QApplication::processEvents();
        return view;
    }
    // Looks up the row first and the label inside it, because the rows share the same child names;
    // a search from the view could return another row's label. The row must exist, as the result
    // of findChild is used directly.
    static QString caption(QWidget* view, const char* row) {
        return view->findChild<QWidget*>(QString::fromLatin1(row))
            ->findChild<QLabel*>(QStringLiteral("cost-usage-caption"))
            ->text();
    }
    static QString cost(QWidget* view, const char* row) {
        return view->findChild<QWidget*>(QString::fromLatin1(row))
            ->findChild<QLabel*>(QStringLiteral("cost-usage-cost"))
            ->text();
    }

    // Order matters from here down: the store's path comes from dir, the repository takes the
    // store and the tracker takes the repository. Destruction runs the other way, so dir goes
    // last.
    TempDir dir;
    SettingsRun run;
    DesignEnvironment design;
    std::shared_ptr<PersistenceController> store =
        std::make_shared<PersistenceController>(dir / "Kelvra.sqlite");
    std::shared_ptr<SqliteTokenUsageRepository> usage = std::make_shared<SqliteTokenUsageRepository>(store);
    std::shared_ptr<TokenTracker> tracker = std::make_shared<TokenTracker>(usage);
};

TEST_F(CostTabTest, RowsThresholdAndResetOverTheRealStore) {
    {
        // This view lives in its own scope and is gone before usage is recorded; the second one
        // has to pick the totals up from the store.
        auto view = open();
        EXPECT_EQ(cost(view.get(), "cost-usage-All-time"), QStringLiteral("$0.0000"));
        EXPECT_EQ(caption(view.get(), "cost-usage-All-time"), QStringLiteral("0 requests \u00B7 0 tokens"));
        EXPECT_FALSE(view->findChild<QAbstractButton*>(QStringLiteral("cost-reset-alltime"))->isEnabled());
        EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("setting-cost-threshold-value"))->text(),
                  QStringLiteral("$10.00"));
        EXPECT_FALSE(std::filesystem::exists(run.defaults.file())) << "opening wrote the record";
    }
    // The two records add up to 0.0123 + 1.5 = 1.5123 dollars and 1500 + 1500 = 3000 tokens. They
    // go straight to the repository and not through the tracker, so the session row stays at zero.
    usage->record({Uuid::random(), "openai", "gpt-4o", "generation", 1200, 300, 0.0123, TimePoint{}});
    usage->record({Uuid::random(), "openai", "gpt-4o", "generation", 1000, 500, 1.5, TimePoint{}});
    auto view = open();
    EXPECT_EQ(cost(view.get(), "cost-usage-All-time"), QStringLiteral("$1.5123"));
    EXPECT_EQ(caption(view.get(), "cost-usage-All-time"), QStringLiteral("2 requests \u00B7 3000 tokens"));
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("cost-usage-All-time"))->accessibleName(),
              QStringLiteral("All time: 1.5123 US dollars, 2 requests, 3000 tokens"));
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("cost-usage-This-session"))->accessibleName(),
              QStringLiteral("This session: 0.0000 US dollars, 0 requests, 0 tokens"));
    auto* reset = view->findChild<QAbstractButton*>(QStringLiteral("cost-reset-alltime"));
    ASSERT_TRUE(reset->isEnabled());
    QTest::mouseClick(reset, Qt::LeftButton);
    // Checked right after the click with no wait between, so the button has to change its text and
    // disable itself within the click handler.
    EXPECT_EQ(reset->text(), QStringLiteral("Resetting\u2026"));
    EXPECT_FALSE(reset->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->resetting(); }));
    EXPECT_EQ(cost(view.get(), "cost-usage-All-time"), QStringLiteral("$0.0000"));
    EXPECT_EQ(cost(view.get(), "cost-usage-This-session"), QStringLiteral("$0.0000"));
    EXPECT_EQ(reset->text(), QStringLiteral("Reset all-time usage"));
    // Still disabled after the reset has ended, now because the total is zero, as in the first
    // view above.
    EXPECT_FALSE(reset->isEnabled());
}

TEST_F(CostTabTest, SliderStepsFromItsLowerBoundAndTextsIgnoreTheLocale) {
    // Copied into a string because a later setlocale call may overwrite the buffer this pointer
    // refers to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // where installed: a decimal comma
    auto view = open();
    auto* slider = view->findChild<QSlider*>(QStringLiteral("setting-cost-threshold"));
    auto* value = view->findChild<QLabel*>(QStringLiteral("setting-cost-threshold-value"));
    slider->setValue(0);
    EXPECT_DOUBLE_EQ(run.settings.settings().costWarningThreshold, 0.10);
    EXPECT_EQ(value->text(), QStringLiteral("$0.10"));
    // One step is worth 0.50 on top of the lower bound: position 1 gives 0.10 + 0.50 = 0.60. The
    // top value of 99.60 is 199 such steps, since one more would pass 100.
    slider->setValue(1);
    EXPECT_DOUBLE_EQ(run.settings.settings().costWarningThreshold, 0.60);
    EXPECT_EQ(value->text(), QStringLiteral("$0.60"));
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(slider);
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->text(QAccessible::Value), QStringLiteral("0.60 US dollars"));
    slider->setValue(slider->maximum());
    EXPECT_EQ(value->text(), QStringLiteral("$99.60"));
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, before.c_str());
}

// One request and one token are counted in the singular, in the caption and in what is heard.
TEST_F(CostTabTest, CountsReadInTheRightNumber) {
    const struct {
        const char* name;
        int requests;
        std::int64_t input, output;
        const char* caption;
        const char* heard;
    } rows[] = {
        {"one of each", 1, 1, 0, "1 request \u00B7 1 token",
         "All time: 0.0000 US dollars, 1 request, 1 token"},
        {"one request, many tokens", 1, 30, 12, "1 request \u00B7 42 tokens",
         "All time: 0.0000 US dollars, 1 request, 42 tokens"},
        {"two requests", 2, 0, 0, "2 requests \u00B7 0 tokens",
         "All time: 0.0000 US dollars, 2 requests, 0 tokens"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one store, so the counts of the row before must be cleared first.
        tracker->resetAll();
        // Only the first record carries tokens, so the total is the row's input plus output
        // however many requests there are: 30 + 12 = 42.
        for (int i = 0; i < row.requests; ++i)
            usage->record({Uuid::random(), "openai", "unpriced", "generation", i == 0 ? row.input : 0,
                           i == 0 ? row.output : 0, 0.0, TimePoint{}});
        auto view = open();
        EXPECT_EQ(caption(view.get(), "cost-usage-All-time"), QString::fromUtf8(row.caption));
        EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("cost-usage-All-time"))->accessibleName(),
                  QString::fromUtf8(row.heard));
    }
}

TEST_F(CostTabTest, StoredThresholdsAreShownAndNotRewritten) {
    // None of these is a slider position: -5 and 1e9 lie outside its range, and 10.0 falls between
    // 9.60 and 10.10. A view that wrote its slider position back while opening would change each
    // of them.
    for (double stored : {-5.0, 10.0, 1e9}) {
        AppSettings record = run.settings.settings();
        record.costWarningThreshold = stored;
        run.settings.setSettings(record);
        // Read after the value was stored, so a difference below can only come from opening the
        // view.
        const std::string before = fileText(run.defaults.file());
        auto view = open();
        EXPECT_EQ(run.settings.settings().costWarningThreshold, stored);
        EXPECT_EQ(fileText(run.defaults.file()), before);
    }
}

TEST_F(CostTabTest, Pictures) {
    // Gives the pictures a row with a cost and tokens instead of zeros.
    usage->record({Uuid::random(), "openai", "gpt-4o", "generation", 1200, 300, 0.0123, TimePoint{}});
    auto view = open();
    grabInBothAppearances(design, view.get(), QStringLiteral("settings-cost"));
}

}  // namespace
}  // namespace kelvra::test
