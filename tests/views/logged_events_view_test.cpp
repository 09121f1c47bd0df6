/*
 * Drives the logged events window through its widgets, over an in-memory event store and dialogs
 * that answer what a test has set. A test puts events in the store, through the service or
 * straight into the repository, opens the window and reads back labels, chips, model rows or
 * exported files. The window loads after it is shown and its buttons start work that comes back
 * later, so opening and clicking both settle before anything is checked. Tests that log while the
 * window is open click Refresh or Reset before they look at the count again.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <filesystem>

#include "data/services/diagnostics/analytics_service.h"
#include "presentation/viewmodels/logged_events_view_model.h"
#include "presentation/views/analytics/logged_event_list.h"
#include "presentation/views/analytics/logged_events_view.h"
#include "presentation/views/analytics/relative_time.h"
#include "shared/files.h"
#include "support/png_grab.h"
#include "support/task_waits.h"
#include "support/temp_home.h"
#include "support/view_fakes.h"

namespace kelvra {
namespace {

using Meta = std::map<std::string, std::string>;

class LoggedEventsViewTest : public ::testing::Test {
protected:
    // The repository is shared: the service logs into it and a test can add or inspect rows behind
    // the service's back.
    LoggedEventsViewTest()
        : repository(std::make_shared<test::MemoryEventRepository>()),
          service(std::make_shared<AnalyticsService>(repository)),
          model(service) {}

    // Opens the window and lets the load it asks for come back.
    std::unique_ptr<LoggedEventsView> open() {
        auto view = std::make_unique<LoggedEventsView>(design, model, dialogs, confirmations);
        // record() stamps a row with the clock and then moves the clock on by a second, so the
        // newest row is 5 minutes and 1 second old here. The margin also keeps events logged after
        // opening in the past.
        const TimePoint now = repository->clock + std::chrono::minutes(5);
        // Captured by value, so later events, which move the repository's clock, do not move the
        // window's time. Set before show(), so that the first rows already use it.
        view->setNow([now] { return now; });
        view->show();
        test::settle();
        return view;
    }

    // Clicks the button and lets the work it started come back.
    static void click(QWidget* view, const char* id) {
        // The id must name a button below the view: the result of find() goes to the click
        // unchecked.
        QTest::mouseClick(find<QAbstractButton>(view, id), Qt::LeftButton);
        test::settle();
    }

    template <typename T = QWidget>
    static T* find(QWidget* root, const char* id) {
        // Looks through all descendants but not at the root itself, and gives null when either the
        // name or the type does not fit.
        return root->findChild<T*>(QString::fromLatin1(id));
    }

    static QString countShown(QWidget* view) { return find<QLabel>(view, "logged-events-count")->text(); }

    // Gives the chips from left to right, each as type and count, such as "login:1".
    static QStringList chipsShown(QWidget* view) {
        QStringList out;
        auto* summary = find(view, "logged-events-summary");
        QList<QWidget*> chips;
        for (QWidget* w : summary->findChildren<QWidget*>()) {
            // The labels inside a chip are named chip-type and chip-count, without this prefix, so
            // the recursive search keeps the chips and leaves out their parts.
            if (w->objectName().startsWith(QStringLiteral("logged-events-chip-"))) chips << w;
        }
        // findChildren() follows the widget tree, which need not be the order on screen, so the
        // chips are sorted by position. x() is relative to the parent: the comparison needs chips
        // that share one parent and one row.
        std::sort(chips.begin(), chips.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        for (QWidget* chip : chips) {
            out << chip->findChild<QLabel*>(QStringLiteral("chip-type"))->text() + QLatin1Char(':') +
                       chip->findChild<QLabel*>(QStringLiteral("chip-count"))->text();
        }
        return out;
    }

    // Members are built in this order, and the service needs the repository as the model needs the
    // service, so the three must not be reordered. A view is a local of its test and is gone
    // before any of them.
    DesignEnvironment design;
    std::shared_ptr<test::MemoryEventRepository> repository;
    std::shared_ptr<AnalyticsService> service;
    LoggedEventsViewModel model;
    // Unset, the answer is empty, which stands for a cancelled panel; a test that wants a file
    // must set a path first.
    test::FakeFileDialogs dialogs;
    // Refuses by default, so a click on Reset deletes nothing until a test sets the answer to
    // true.
    test::FakeConfirmations confirmations;
};

TEST_F(LoggedEventsViewTest, ControlsAndEmptyState) {
    auto view = open();
    EXPECT_EQ(view->objectName(), QStringLiteral("logged-events"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Logged Events"));
    EXPECT_NE(find(view.get(), "logged-events-window"), nullptr);
    struct Button {
        const char* id;
        const char* text;
    };
    for (const Button& b :
         {Button{"logged-events-refresh", "Refresh"}, Button{"logged-events-export", "Export\u2026"},
          Button{"logged-events-reset", "Reset"}}) {
        auto* button = find<QAbstractButton>(view.get(), b.id);
        // Stops the test here, since the next line reads through the pointer.
        ASSERT_NE(button, nullptr) << b.id;
        // The ellipsis takes several bytes in a UTF-8 literal; read as Latin-1 it would become
        // several characters and never match.
        EXPECT_EQ(button->text(), QString::fromUtf8(b.text));
    }
    EXPECT_EQ(countShown(view.get()), QStringLiteral("0 events"));
    EXPECT_TRUE(chipsShown(view.get()).isEmpty());
    // isVisible() also needs every parent to be shown, so this fails too if the window itself did
    // not open.
    EXPECT_TRUE(find(view.get(), "logged-events-empty")->isVisible());
    EXPECT_EQ(find<QLabel>(view.get(), "logged-events-empty-title")->text(),
              QStringLiteral("No events recorded yet"));
    EXPECT_EQ(find<QLabel>(view.get(), "logged-events-empty-description")->text(),
              QStringLiteral("Use the app \u2014 coarse, on-device events appear here as they happen."));
    test::grabInBothAppearances(design, view.get(), QStringLiteral("logged-events-empty"));
}

TEST_F(LoggedEventsViewTest, CountTextSingularAndPlural) {
    EXPECT_EQ(LoggedEventsView::countText(0), QStringLiteral("0 events"));
    EXPECT_EQ(LoggedEventsView::countText(1), QStringLiteral("1 event"));
    EXPECT_EQ(LoggedEventsView::countText(2), QStringLiteral("2 events"));
    // Ends in 1 yet takes the plural: the singular belongs to the number one, not to the last
    // digit.
    EXPECT_EQ(LoggedEventsView::countText(11), QStringLiteral("11 events"));
    auto view = open();
    service->log(AnalyticsService::Event::appLaunched);
    click(view.get(), "logged-events-refresh");
    EXPECT_EQ(countShown(view.get()), QStringLiteral("1 event"));
    service->log(AnalyticsService::Event::login);
    click(view.get(), "logged-events-refresh");
    EXPECT_EQ(countShown(view.get()), QStringLiteral("2 events"));
}

TEST_F(LoggedEventsViewTest, ChipsByCountThenName) {
    // The three expansions are spread out, so counting neighbours alone would not give 3. The
    // single events come in an order that matches the expected one neither forwards nor backwards,
    // and node_expanded is last by name, so only the sort can put the chips right.
    service->log(AnalyticsService::Event::nodeExpanded);
    service->log(AnalyticsService::Event::login);
    service->log(AnalyticsService::Event::appLaunched);
    service->log(AnalyticsService::Event::nodeExpanded);
    service->log(AnalyticsService::Event::nodeExpanded);
    service->log(AnalyticsService::Event::chatMessage);
    auto view = open();
    // The larger count first whatever its name; equal counts in ascending order of name.
    EXPECT_EQ(chipsShown(view.get()),
              (QStringList{"node_expanded:3", "app_launched:1", "chat_message:1", "login:1"}));
}

TEST_F(LoggedEventsViewTest, RowsNewestFirstWithMetadataLine) {
    service->log(AnalyticsService::Event::appLaunched);
    service->log(AnalyticsService::Event::memoryEviction, {{"level", "p1"}});
    // Goes past the service, which takes its event types from an enum, to give the row a free
    // name. The keys are passed as b, a; std::map sorts them, hence "a=1" first in the line below.
    repository->record("custom_event", {{"b", "2"}, {"a", "1"}});
    auto view = open();
    auto& m = view->eventModel();
    ASSERT_EQ(m.rowCount(), 3);
    // The last event recorded is row 0, because the repository inserts at the front.
    EXPECT_EQ(m.index(0).data(LoggedEventModel::EventTypeRole).toString(), QStringLiteral("custom_event"));
    EXPECT_EQ(m.index(1).data(LoggedEventModel::EventTypeRole).toString(), QStringLiteral("memory_eviction"));
    EXPECT_EQ(m.index(2).data(LoggedEventModel::EventTypeRole).toString(), QStringLiteral("app_launched"));
    // Entries in the map's order, joined by two spaces, a middle dot and two spaces.
    EXPECT_EQ(m.index(0).data(LoggedEventModel::MetadataLineRole).toString(),
              QStringLiteral("a=1  \u00B7  b=2"));
    EXPECT_EQ(m.index(1).data(LoggedEventModel::MetadataLineRole).toString(), QStringLiteral("level=p1"));
    // No metadata gives an empty line, not a placeholder; the height comparison below relies on
    // the same difference.
    EXPECT_TRUE(m.index(2).data(LoggedEventModel::MetadataLineRole).toString().isEmpty());

    auto* list = find<QListView>(view.get(), "logged-events-list");
    EXPECT_TRUE(list->isVisible());
    // An event without metadata is one line; with metadata, two.
    EXPECT_GT(list->visualRect(m.index(1)).height(), list->visualRect(m.index(2)).height());
    // Clicking the metadata line offers it for selection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(m.index(1)).center());
    auto* line = list->findChild<QTextEdit*>(QStringLiteral("logged-events-metadata"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->toPlainText(), QStringLiteral("level=p1"));
    // The text can be selected and copied but not changed.
    EXPECT_TRUE(line->isReadOnly());
    test::grabInBothAppearances(design, view.get(), QStringLiteral("logged-events-small"));
}

// The keyboard starts on Refresh while the log is empty and moves to the list once its rows come
// (the window loads after it is shown); a user who moved on meanwhile keeps the focus.
TEST_F(LoggedEventsViewTest, TheKeyboardStartsOnTheListOnceTheRowsCome) {
    {
        // The inner scope destroys this window before the event is logged, so the second one
        // starts afresh on a log with one row.
        auto view = open();
        // focusWidget() names the child that holds the focus within this window, even if the
        // desktop has not made the window active.
        EXPECT_EQ(view->focusWidget(), find(view.get(), "logged-events-refresh"));
    }
    service->log(AnalyticsService::Event::login);
    auto view = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->eventModel().rowCount() == 1; }));
    EXPECT_EQ(view->focusWidget(), find(view.get(), "logged-events-list"));
    // Takes the focus off the list first. The click then leaves it on Refresh, and the reload it
    // starts must not pull it back to the list although rows arrive again.
    find(view.get(), "logged-events-export")->setFocus();
    click(view.get(), "logged-events-refresh");
    EXPECT_EQ(view->focusWidget(), find(view.get(), "logged-events-refresh"));
}

TEST_F(LoggedEventsViewTest, RelativeTimesInNamedForm) {
    // Both times are passed in, so the results do not depend on when the test runs.
    const TimePoint now = fromReferenceSeconds(800000000.0);
    using namespace std::chrono;
    EXPECT_EQ(namedRelativeTimeText(now - minutes(5), now), "5 minutes ago");
    // Exactly 24 hours already reads as a day with a name, not as a count of hours.
    EXPECT_EQ(namedRelativeTimeText(now - hours(24), now), "yesterday");
    EXPECT_EQ(namedRelativeTimeText(now - hours(3), now), "3 hours ago");
    EXPECT_EQ(namedRelativeTimeText(now - seconds(1), now), "1 second ago");
}

TEST_F(LoggedEventsViewTest, ExportSavesTheJsonTakenBeforeThePanel) {
    service->log(AnalyticsService::Event::login);
    auto view = open();
    const auto target = std::filesystem::path(files::tempDirectory()) / "events.json";
    // Known content, so that an untouched file can be told from a written one.
    files::writeAtomically(target, "old");

    dialogs.answer = std::nullopt;  // cancelled: nothing written
    click(view.get(), "logged-events-export");
    // The panel was asked even though it was cancelled; the checks below index the first request.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, QStringLiteral("Export Logged Events"));
    EXPECT_EQ(dialogs.requests[0].suggestedName, QStringLiteral("logged-events.json"));
    EXPECT_EQ(dialogs.requests[0].nameFilters, QStringList{QStringLiteral("JSON (*.json)")});
    EXPECT_EQ(files::readAll(target), std::optional<std::string>("old"));

    // The target still exists, so this export has to replace the old content, and the permissions
    // checked below are those of the replaced file.
    dialogs.answer = QString::fromStdString(target.string());
    click(view.get(), "logged-events-export");
    EXPECT_EQ(files::readAll(target), service->exportJSON());
    // Private, as the diagnostic log.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(LoggedEventsViewTest, EmptyLogStillExportsAnEmptyArrayAndAsksBeforeReset) {
    auto view = open();
    const auto target = std::filesystem::path(files::tempDirectory()) / "none.json";
    dialogs.answer = QString::fromStdString(target.string());
    click(view.get(), "logged-events-export");
    const auto written = files::readAll(target);
    ASSERT_TRUE(written.has_value());
    // The first character that is not white space must be the opening bracket. A blank text would
    // give npos on both sides and pass, which the search for the closing bracket rules out.
    EXPECT_EQ(written->find_first_not_of(" \n"), written->find('['));
    EXPECT_NE(written->find(']'), std::string::npos);
    // Even an empty log asks first; the default refusal ends it there.
    click(view.get(), "logged-events-reset");
    EXPECT_EQ(confirmations.requests.size(), 1u);
}

TEST_F(LoggedEventsViewTest, ResetAsksThenEmpties) {
    service->log(AnalyticsService::Event::login);
    service->log(AnalyticsService::Event::logout);
    auto view = open();
    confirmations.answer = false;
    click(view.get(), "logged-events-reset");
    ASSERT_EQ(confirmations.requests.size(), 1u);
    EXPECT_EQ(confirmations.requests[0].title, QStringLiteral("Reset all logged events?"));
    EXPECT_EQ(confirmations.requests[0].message,
              QStringLiteral("This deletes every event recorded on this computer. It cannot be undone."));
    EXPECT_EQ(confirmations.requests[0].confirmText, QStringLiteral("Reset"));
    EXPECT_EQ(confirmations.requests[0].cancelText, QStringLiteral("Cancel"));
    // Asked and refused: both rows must still be in the store.
    EXPECT_EQ(repository->rows.size(), 2u);

    confirmations.answer = true;
    click(view.get(), "logged-events-reset");
    EXPECT_TRUE(repository->rows.empty());
    EXPECT_EQ(countShown(view.get()), QStringLiteral("0 events"));
    EXPECT_TRUE(find(view.get(), "logged-events-empty")->isVisible());
}

TEST_F(LoggedEventsViewTest, FailedResetStillReloads) {
    service->log(AnalyticsService::Event::login);
    auto view = open();
    // reset() now throws before it clears, so the rows stay.
    repository->failReset = true;
    // Without a reload the label would still say "1 event", so the "2 events" below proves that
    // one took place.
    service->log(AnalyticsService::Event::logout);  // logged after the window loaded
    confirmations.answer = true;
    click(view.get(), "logged-events-reset");
    EXPECT_EQ(countShown(view.get()), QStringLiteral("2 events"));
}

TEST_F(LoggedEventsViewTest, TenThousandEventsScroll) {
    for (int i = 0; i < 10000; ++i) {
        // Every tenth event has metadata and so a taller row: 1,000 tall rows among 9,000 short
        // ones, which keeps the list from relying on one height.
        repository->record(i % 10 == 0 ? "memory_eviction" : "node_expanded",
                           i % 10 == 0 ? Meta{{"level", "p2"}} : Meta{});
    }
    auto view = open();
    auto* list = find<QListView>(view.get(), "logged-events-list");
    EXPECT_EQ(view->eventModel().rowCount(), 10000);
    EXPECT_EQ(countShown(view.get()), QStringLiteral("10000 events"));
    // Rows must not be widgets of their own, or the number here would grow with the rows in view.
    EXPECT_LT(list->viewport()->findChildren<QWidget*>().size(), 5);
    // The list lays rows out in batches; scroll to the end once they are all placed.
    int last = -1;
    // The maximum grows as batches are placed, so each pass handles events and then scrolls to the
    // end known so far. The limit of 500 passes turns a list that never gets there into a failure,
    // not a hang.
    for (int i = 0; i < 500 && last != 9999; ++i) {
        QApplication::processEvents();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        // Probes just above the bottom edge. Where no row lies there, the index is invalid and its
        // row is -1, so the loop goes on.
        last = list->indexAt(QPoint(20, list->viewport()->height() - 3)).row();
    }
    EXPECT_EQ(last, 9999);
}

TEST_F(LoggedEventsViewTest, Screenshot) {
    // Eight events of six types, one of them with metadata, so the picture shows a chip with a
    // count of 3 and rows of both heights. Nothing is compared here.
    service->log(AnalyticsService::Event::appLaunched);
    service->log(AnalyticsService::Event::graphCreated);
    service->log(AnalyticsService::Event::nodeExpanded);
    service->log(AnalyticsService::Event::nodeExpanded);
    service->log(AnalyticsService::Event::chatMessage);
    service->log(AnalyticsService::Event::memoryEviction, {{"level", "p1"}});
    service->log(AnalyticsService::Event::nodeExpanded);
    service->log(AnalyticsService::Event::exportPDF);
    auto view = open();
    test::grabInBothAppearances(design, view.get(), QStringLiteral("logged-events"));
}

}  // namespace
}  // namespace kelvra
