/*
 * Checks the view model that shows the diagnostic log, using a real logger that writes to a
 * temporary folder. Entries go in through the logger and come out through the model, which fetches
 * them when a filter is set or a refresh is asked for; logging alone does not update its list.
 * Signal spies count the announcements, so the tests can tell a fetch from a visible change.
 * Clearing and exporting act on the whole log, whatever filter is set.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "data/services/diagnostics/diagnostic_logger.h"
#include "presentation/viewmodels/diagnostics_view_model.h"
#include "shared/task.h"
#include "support/temp_home.h"

using namespace kelvra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Member order matters: the logger is built from the folder and clock, the model from the logger,
// and the spies attach to the model. Destruction runs in reverse, so the spies go before the model
// they watch.
struct DiagnosticsFixture {
    test::TempDir dir;
    ManualTimeSource clock;
    std::shared_ptr<DiagnosticLogger> logger =
        std::make_shared<DiagnosticLogger>(dir / "diagnostics.jsonl", clock);
    DiagnosticsViewModel model{logger};
    QSignalSpy entriesSpy{&model, &DiagnosticsViewModel::entriesChanged};
    QSignalSpy filterSpy{&model, &DiagnosticsViewModel::categoryFilterChanged};

    // One entry per category in declared order, a second apart, with a details text on the ai one.
    void logOneOfEach() {
        for (LogCategory c : allCases<LogCategory>()) {
            logger->log(LogLevel::info, c, "in " + std::string(toString(c)),
                        c == LogCategory::ai ? std::optional<std::string>("details") : std::nullopt);
            // Distinct times give the entries a definite newest-first order.
            clock.advance(1s);
        }
    }
};

// Reduces entries to their messages, so a comparison covers content and order without times.
std::vector<std::string> messagesOf(const std::vector<DiagnosticLogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.message);
    return out;
}

}  // namespace

TEST(DiagnosticsViewModel, StartsEmptyWithoutFilterAndReadsNothing) {
    test::TempDir dir;
    auto logger = std::make_shared<DiagnosticLogger>(dir / "diagnostics.jsonl");
    DiagnosticsViewModel model(logger);
    EXPECT_TRUE(model.entries().empty());
    EXPECT_EQ(model.categoryFilter(), std::nullopt);
    // Neither the logger nor the model creates the file just by being constructed.
    EXPECT_FALSE(fs::exists(dir / "diagnostics.jsonl"));
    // The properties are reachable through the meta-object system too.
    EXPECT_TRUE(model.property("entries").isValid());
    EXPECT_TRUE(model.property("categoryFilter").isValid());
}

TEST(DiagnosticsViewModel, FilterNotifiesOnlyOnChangeAndAlwaysRefetches) {
    DiagnosticsFixture f;
    f.logOneOfEach();

    f.model.setFilter(LogCategory::persistence);
    EXPECT_EQ(f.model.categoryFilter(), LogCategory::persistence);
    EXPECT_EQ(messagesOf(f.model.entries()), std::vector<std::string>{"in persistence"});
    EXPECT_EQ(f.filterSpy.count(), 1);
    // One announcement after six logged entries: the fetch in setFilter() raised it, not the
    // logging.
    EXPECT_EQ(f.entriesSpy.count(), 1);

    // Same category: the list is fetched again (a new entry shows), the filter is not re-announced.
    f.logger->log(LogLevel::error, LogCategory::persistence, "save failed");
    f.model.setFilter(LogCategory::persistence);
    EXPECT_EQ(messagesOf(f.model.entries()), (std::vector<std::string>{"save failed", "in persistence"}));
    EXPECT_EQ(f.filterSpy.count(), 1);
    EXPECT_EQ(f.entriesSpy.count(), 2);

    // An unchanged list is not re-announced either.
    f.model.refresh();
    EXPECT_EQ(f.entriesSpy.count(), 2);

    // No filter: every category, newest first.
    f.model.setFilter(std::nullopt);
    EXPECT_EQ(f.filterSpy.count(), 2);
    EXPECT_EQ(messagesOf(f.model.entries()),
              (std::vector<std::string>{"save failed", "in general", "in skills", "in app", "in export",
                                        "in persistence", "in ai"}));
    // The ai entry was logged first, so it comes last here, and its details survive the fetch.
    EXPECT_EQ(f.model.entries().back().details, "details");

    // Choosing the same category twice announces it once.
    f.model.setFilter(LogCategory::skills);
    f.model.setFilter(LogCategory::skills);
    EXPECT_EQ(f.filterSpy.count(), 3);
    EXPECT_EQ(messagesOf(f.model.entries()), std::vector<std::string>{"in skills"});
}

TEST(DiagnosticsViewModel, ClearEmptiesTheListAndKeepsTheFilter) {
    DiagnosticsFixture f;
    f.logOneOfEach();
    f.model.setFilter(LogCategory::ai);
    ASSERT_EQ(f.model.entries().size(), 1u);
    f.model.clear();
    EXPECT_TRUE(f.model.entries().empty());
    EXPECT_EQ(f.model.categoryFilter(), LogCategory::ai);
    EXPECT_FALSE(fs::exists(f.dir / "diagnostics.jsonl"));
    EXPECT_EQ(f.model.exportText(), "");
    // Lifting the filter shows that the other categories were cleared too, not just the ai entry
    // that was visible.
    f.model.setFilter(std::nullopt);
    EXPECT_TRUE(f.model.entries().empty());
}

TEST(DiagnosticsViewModel, ExportTakesTheWholeLogWhateverTheFilter) {
    DiagnosticsFixture f;
    f.logOneOfEach();
    f.model.setFilter(LogCategory::persistence);
    const std::string text = f.model.exportText();
    // The filter still selects persistence here, yet the model's text must equal the logger's
    // unfiltered export.
    EXPECT_EQ(text, f.logger->exportText());
    for (LogCategory c : allCases<LogCategory>())
        EXPECT_NE(text.find("(" + std::string(toString(c)) + ") in "), std::string::npos) << toString(c);
    // rfind with position 0 can match only at the very start, so this tests that the text begins
    // with a bracket.
    EXPECT_EQ(text.rfind("[", 0), 0u);
    EXPECT_NE(text.find("INFO (ai) in ai \u2014 details\n"), std::string::npos);
}
