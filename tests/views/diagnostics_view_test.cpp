/*
 * Exercises the diagnostics window from its controls down to the log, with a real logger in a
 * temporary directory and fakes for the file dialog and the confirmation. Tests write entries on a
 * hand-driven clock, open a view, operate controls found by object name, and then check the entry
 * model, the logger, the clipboard or the exported file. The logger and the view model belong to
 * the fixture while each view belongs to its test, so a view can be closed and reopened over the
 * same state. Later tests also paint a row directly and walk the accessibility tree.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <filesystem>

#include "data/services/diagnostics/diagnostic_logger.h"
#include "presentation/design/segmented_control.h"
#include "presentation/design/sv_theme.h"
#include "presentation/viewmodels/diagnostics_view_model.h"
#include "presentation/views/diagnostics/diagnostics_entry_list.h"
#include "presentation/views/diagnostics/diagnostics_view.h"
#include "shared/files.h"
#include "shared/task.h"
#include "support/png_grab.h"
#include "support/temp_home.h"
#include "support/view_fakes.h"

namespace kelvra {
namespace {

// Declaration order matters here: the logger is built from dir and clock, and the model from the
// logger, so those members must stay in that order.
class DiagnosticsViewTest : public ::testing::Test {
protected:
    DiagnosticsViewTest()
        : logger(std::make_shared<DiagnosticLogger>(dir / "diagnostics.jsonl", clock)), model(logger) {}

    // The caller owns the view, which works with the fixture's own model and fakes. A test can
    // therefore change an answer or the filter after opening and the view will follow it.
    std::unique_ptr<DiagnosticsView> open() {
        auto view = std::make_unique<DiagnosticsView>(design, model, dialogs, confirmations);
        // Pins the day, so the suggested export name can be compared with a literal date whenever
        // the test runs.
        view->setToday([] { return QDate(2026, 3, 14); });
        view->show();
        return view;
    }

    // Entries must be logged before open() for a test to see them without pressing Refresh, since
    // opening is what reads the log.
    void log(LogLevel level, LogCategory category, const std::string& message,
             std::optional<std::string> details = std::nullopt) {
        logger->log(level, category, message, details);
        // Gives each entry its own second. Three calls are stamped t, t+1 s and t+2 s, so newest
        // first has just one right answer.
        clock.advance(std::chrono::seconds(1));
    }

    // Searches the descendants of root, not root itself, and returns null when no child has both
    // that name and type T.
    template <typename T = QWidget>
    static T* find(QWidget* root, const char* id) {
        return root->findChild<T*>(QString::fromLatin1(id));
    }

    // Reads the rows from the entry model in display order, after the filter has been applied, so
    // it checks content and sorting together.
    QStringList messagesShown(DiagnosticsView& view) {
        QStringList out;
        auto& m = view.entryModel();
        for (int i = 0; i < m.rowCount(); ++i)
            out << m.index(i).data(DiagnosticsEntryModel::MessageRole).toString();
        return out;
    }

    DesignEnvironment design;
    test::TempDir dir;
    // Starts an hour in the past. The longest test logs 1000 entries one second apart, which takes
    // 16 minutes 40 seconds, so its timestamps still lie before the real time.
    ManualTimeSource clock{std::chrono::system_clock::now() - std::chrono::hours(1)};
    // Shared with the view model, which lets a test compare what the window shows or exports with
    // the log itself.
    std::shared_ptr<DiagnosticLogger> logger;
    DiagnosticsViewModel model;
    // Both fakes record each request and reply with their answer member. For the file dialog an
    // empty optional means cancelled; for the confirmation, false means refused.
    test::FakeFileDialogs dialogs;
    test::FakeConfirmations confirmations;
};

TEST_F(DiagnosticsViewTest, EveryControlCarriesItsIdentifier) {
    auto view = open();
    EXPECT_EQ(view->objectName(), QStringLiteral("diagnostics"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Diagnostics"));
    EXPECT_NE(find(view.get(), "diagnostics-window"), nullptr);
    struct Button {
        const char* id;
        const char* text;
    };
    for (const Button& b :
         {Button{"diagnostics-refresh", "Refresh"}, Button{"diagnostics-copy", "Copy"},
          Button{"diagnostics-export", "Export\u2026"}, Button{"diagnostics-clear", "Clear"}}) {
        auto* button = find<QAbstractButton>(view.get(), b.id);
        ASSERT_NE(button, nullptr) << b.id;
        // Decoded as UTF-8 because the ellipsis in the Export label lies outside Latin-1.
        EXPECT_EQ(button->text(), QString::fromUtf8(b.text));
        EXPECT_TRUE(button->isEnabled());
    }
    auto* filter = find<SegmentedControl>(view.get(), "diagnostics-filter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->accessibleName(), QStringLiteral("Filter"));
    // The order counts as much as the names: other tests click segments by position, such as 1 for
    // "AI", 2 for "Data" and 5 for "Skills".
    EXPECT_EQ(filter->options(), (QStringList{"All", "AI", "Data", "Export", "App", "Skills", "General"}));
    EXPECT_EQ(filter->selectedIndex(), 0);
    EXPECT_GE(view->minimumWidth(), 560);
    EXPECT_GE(view->minimumHeight(), 360);
}

TEST_F(DiagnosticsViewTest, EmptyLogShowsTheEmptyState) {
    auto view = open();
    auto* empty = find(view.get(), "diagnostics-empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    // The list still exists when the log is empty; it is hidden while the empty state takes its
    // place.
    EXPECT_FALSE(find(view.get(), "diagnostics-list")->isVisible());
    EXPECT_EQ(find<QLabel>(view.get(), "diagnostics-empty-title")->text(),
              QStringLiteral("No diagnostics recorded"));
    EXPECT_EQ(
        find<QLabel>(view.get(), "diagnostics-empty-description")->text(),
        QStringLiteral("Errors and warnings will appear here with precise timestamps. Records older than 7 "
                       "days are removed automatically."));
    test::grabInBothAppearances(design, view.get(), QStringLiteral("diagnostics-empty"));
}

TEST_F(DiagnosticsViewTest, RowsNewestFirstWithBadgesAndIdentifiers) {
    // Logged oldest first, so the expected rows below run in the opposite order.
    log(LogLevel::info, LogCategory::app, "Application started");
    log(LogLevel::warning, LogCategory::persistence, "Store was slow to open");
    log(LogLevel::error, LogCategory::ai, "The provider refused the key", "HTTP 401 from the provider");
    auto view = open();  // opening refreshes
    EXPECT_TRUE(find(view.get(), "diagnostics-list")->isVisible());
    EXPECT_EQ(messagesShown(*view),
              (QStringList{"The provider refused the key", "Store was slow to open", "Application started"}));

    auto& m = view->entryModel();
    struct Row {
        const char* badge;
        const char* category;
        LogLevel level;
    };
    // In display order, newest first. The label is not always the enumerator's name: persistence
    // reads "Data".
    const Row rows[] = {{"ERROR", "AI", LogLevel::error},
                        {"WARNING", "Data", LogLevel::warning},
                        {"INFO", "App", LogLevel::info}};
    for (int i = 0; i < 3; ++i) {
        const QModelIndex index = m.index(i);
        EXPECT_EQ(index.data(DiagnosticsEntryModel::BadgeTextRole).toString(),
                  QString::fromLatin1(rows[i].badge));
        EXPECT_EQ(index.data(DiagnosticsEntryModel::CategoryLabelRole).toString(),
                  QString::fromLatin1(rows[i].category));
        EXPECT_EQ(index.data(DiagnosticsEntryModel::LevelRole).toInt(), static_cast<int>(rows[i].level));
        // "diagnostics-entry-" + the first group of the id, without its hyphen.
        const QString id = QString::fromStdString(m.entry(i).id.toString());
        // The first group of a UUID has eight hexadecimal digits, so left(8) stops just before the
        // hyphen.
        EXPECT_EQ(index.data(DiagnosticsEntryModel::IdentifierRole).toString(),
                  QStringLiteral("diagnostics-entry-") + id.left(8));
        // Checks just the shape, for example 2026-03-14 09:05:07.123, because the clock starts
        // from the real time and the digits differ from run to run.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                        .match(index.data(DiagnosticsEntryModel::TimeTextRole).toString())
                        .hasMatch());
    }
    // A fixed id lets the whole identifier be written out, including its upper-case digits.
    EXPECT_EQ(DiagnosticsEntryModel::identifier(*Uuid::parse("1F0C2A9E-0000-4000-8000-000000000000")),
              QStringLiteral("diagnostics-entry-1F0C2A9E"));
}

TEST_F(DiagnosticsViewTest, FilterShowsOneCategoryAndEmptyStateWhenNone) {
    log(LogLevel::error, LogCategory::ai, "AI failure");
    log(LogLevel::warning, LogCategory::persistence, "Data warning");
    auto view = open();
    auto* filter = find<SegmentedControl>(view.get(), "diagnostics-filter");
    QTest::mouseClick(filter->segment(2), Qt::LeftButton);  // "Data"
    // The click must reach the view model, not just move the highlight, because the view model
    // holds the filter.
    EXPECT_EQ(model.categoryFilter(), LogCategory::persistence);
    EXPECT_EQ(filter->selectedIndex(), 2);
    EXPECT_EQ(messagesShown(*view), QStringList{"Data warning"});

    QTest::mouseClick(filter->segment(5), Qt::LeftButton);  // "Skills": nothing logged there
    // The log still has two entries here. The empty state follows the filtered list, not the log
    // as a whole.
    EXPECT_TRUE(find(view.get(), "diagnostics-empty")->isVisible());

    QTest::mouseClick(filter->segment(0), Qt::LeftButton);  // "All" brings the list back
    // No category at all stands for "All".
    EXPECT_EQ(model.categoryFilter(), std::nullopt);
    EXPECT_EQ(messagesShown(*view), (QStringList{"Data warning", "AI failure"}));
}

TEST_F(DiagnosticsViewTest, ExpandingShowsDetailsOrNoFurtherDetails) {
    log(LogLevel::info, LogCategory::general, "No details");
    // An empty string is a different input from absent details, yet both must look the same once
    // expanded. With the newest first, this entry is row 1, the one without details is row 2 and
    // the one with details is row 0.
    log(LogLevel::info, LogCategory::general, "Empty details", std::string());
    log(LogLevel::error, LogCategory::ai, "With details", "line one\nline two");
    auto view = open();
    auto* list = find<QListView>(view.get(), "diagnostics-list");
    auto& m = view->entryModel();
    // Measured before anything is expanded; the same height is the baseline for all three rows.
    const int collapsed = list->visualRect(m.index(0)).height();

    // Clicking a row expands it; its details show in monospace, selectable.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(m.index(0)).center());
    EXPECT_TRUE(m.index(0).data(DiagnosticsEntryModel::ExpandedRole).toBool());
    // The row itself must grow, as the details are shown inside it.
    EXPECT_GT(list->visualRect(m.index(0)).height(), collapsed);
    auto* details = list->findChild<QTextEdit*>(QStringLiteral("diagnostics-entry-details"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->toPlainText(), QStringLiteral("line one\nline two"));
    // Which of these holds depends on how the font was requested and on the fonts installed.
    // QFontInfo describes the font actually chosen, so it covers a request that carries no
    // fixed-pitch flag.
    EXPECT_TRUE(details->font().fixedPitch() || details->font().styleHint() == QFont::Monospace ||
                QFontInfo(details->font()).fixedPitch());
    EXPECT_TRUE(details->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Absent and empty details both expand to "No further details." (painted, no editor).
    for (int row : {1, 2}) {
        ASSERT_TRUE(
            view->setRowExpanded(m.index(row).data(DiagnosticsEntryModel::IdentifierRole).toString(), true));
        // Empty for both rows, so the model supplies no substitute text of its own.
        EXPECT_TRUE(m.index(row).data(DiagnosticsEntryModel::DetailsRole).toString().isEmpty());
        EXPECT_GT(list->visualRect(m.index(row)).height(), collapsed);
    }
    // Three rows are expanded but just row 0 has details, so there is exactly one editor.
    EXPECT_EQ(list->findChildren<QTextEdit*>(QStringLiteral("diagnostics-entry-details")).size(), 1);

    // Expansion survives a refresh; collapsing removes the details.
    QTest::mouseClick(find<QAbstractButton>(view.get(), "diagnostics-refresh"), Qt::LeftButton);
    // Refresh reads the log again, and the expanded state must be carried over to the new rows.
    EXPECT_TRUE(m.index(0).data(DiagnosticsEntryModel::ExpandedRole).toBool());
    // Aims 10 pixels below the row's top, in its header. The centre, used for the first click, can
    // fall in the details once the row is expanded.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(40, list->visualRect(m.index(0)).top() + 10));
    EXPECT_FALSE(m.index(0).data(DiagnosticsEntryModel::ExpandedRole).toBool());
    test::grabInBothAppearances(design, view.get(), QStringLiteral("diagnostics-collapsed"), true);
}

TEST_F(DiagnosticsViewTest, CopyTakesTheWholeLogWhateverTheFilter) {
    log(LogLevel::error, LogCategory::ai, "AI failure");
    log(LogLevel::warning, LogCategory::persistence, "Data warning");
    auto view = open();
    // Leaves one entry on show while the log holds two, so a copy built from the visible rows
    // would lack "AI failure".
    model.setFilter(LogCategory::persistence);
    // Puts known text on the clipboard first, so a button that did nothing could not pass on text
    // left from before.
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    QTest::mouseClick(find<QAbstractButton>(view.get(), "diagnostics-copy"), Qt::LeftButton);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_EQ(copied, QString::fromStdString(logger->exportText()));
    EXPECT_TRUE(copied.contains(QStringLiteral("AI failure")));
    EXPECT_TRUE(copied.contains(QStringLiteral("Data warning")));
}

TEST_F(DiagnosticsViewTest, ExportSuggestsTheDatedNameAndWritesTheWholeLog) {
    log(LogLevel::error, LogCategory::ai, "AI failure");
    log(LogLevel::warning, LogCategory::persistence, "Data warning");
    auto view = open();
    // Hides the AI entry from the list; the export must contain it all the same.
    model.setFilter(LogCategory::persistence);

    // Cancelled: nothing is written.
    dialogs.answer = std::nullopt;
    QTest::mouseClick(find<QAbstractButton>(view.get(), "diagnostics-export"), Qt::LeftButton);
    // The request is recorded even though it was cancelled, so its contents can be checked here.
    // Stopping on a wrong count protects the indexing below.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    // The date comes from the day pinned in open(), not from the entries or the system clock.
    EXPECT_EQ(dialogs.requests[0].suggestedName, QStringLiteral("Solvarine_Diagnostics_2026-03-14.txt"));
    EXPECT_TRUE(dialogs.requests[0].canCreateDirectories);
    EXPECT_EQ(dialogs.requests[0].nameFilters.size(), 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()) || !std::filesystem::exists(dir / "out.txt"));

    // Confirmed over an existing file: replaced with every category's entries.
    const auto target = dir / "out.txt";
    // With text already in the file, comparing the whole content later proves that it was replaced
    // and not appended to.
    files::writeAtomically(target, "old content");
    dialogs.answer = QString::fromStdString(target.string());
    QTest::mouseClick(find<QAbstractButton>(view.get(), "diagnostics-export"), Qt::LeftButton);
    const auto written = files::readAll(target);
    // A missing file gives an empty optional, which must not be dereferenced by the checks that
    // follow.
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, logger->exportText());
    EXPECT_NE(written->find("AI failure"), std::string::npos);
    // Private, as the log itself.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A path that cannot be written ends silently.
    dialogs.answer = QString::fromStdString((dir / "missing" / "folder" / "x.txt").string());
    QTest::mouseClick(find<QAbstractButton>(view.get(), "diagnostics-export"), Qt::LeftButton);
    // Export does not create missing parent folders: the failed write leaves no trace of them.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    // Month and day are padded to two digits: 5 January gives 01-05, which also keeps the names in
    // date order when sorted.
    EXPECT_EQ(DiagnosticsView::suggestedExportName(QDate(2026, 1, 5)),
              QStringLiteral("Solvarine_Diagnostics_2026-01-05.txt"));
}

TEST_F(DiagnosticsViewTest, ClearAsksFirst) {
    log(LogLevel::error, LogCategory::ai, "AI failure");
    auto view = open();
    // Refused first, so the same entry is still there to be cleared by the second click.
    confirmations.answer = false;
    QTest::mouseClick(find<QAbstractButton>(view.get(), "diagnostics-clear"), Qt::LeftButton);
    ASSERT_EQ(confirmations.requests.size(), 1u);
    // Refers to an element inside the fake's list. It is read before the next click, which adds
    // another request and may move the stored ones.
    const ConfirmationRequest& asked = confirmations.requests[0];
    EXPECT_EQ(asked.title, QStringLiteral("Clear all diagnostics?"));
    EXPECT_EQ(asked.message,
              QStringLiteral("This removes every logged entry from this computer. It cannot be undone."));
    EXPECT_EQ(asked.confirmText, QStringLiteral("Clear"));
    EXPECT_EQ(asked.cancelText, QStringLiteral("Cancel"));
    EXPECT_TRUE(asked.destructive);
    EXPECT_EQ(logger->entries().size(), 1u);  // "Cancel" leaves the log untouched

    confirmations.answer = true;
    QTest::mouseClick(find<QAbstractButton>(view.get(), "diagnostics-clear"), Qt::LeftButton);
    EXPECT_TRUE(logger->entries().empty());
    // The window must follow the cleared log by itself; the test does not press Refresh.
    EXPECT_TRUE(find(view.get(), "diagnostics-empty")->isVisible());
}

TEST_F(DiagnosticsViewTest, ReopeningKeepsTheFilterButNotTheExpansion) {
    log(LogLevel::error, LogCategory::ai, "AI failure", "details");
    log(LogLevel::warning, LogCategory::persistence, "Data warning");
    {
        // The inner block destroys this view before the second one opens. What survives must
        // therefore live in the fixture's view model, and what is lost was the view's own.
        auto view = open();
        QTest::mouseClick(find<SegmentedControl>(view.get(), "diagnostics-filter")->segment(1),
                          Qt::LeftButton);
        // The filter is already on "AI", so row 0 is "AI failure" and not the newer "Data
        // warning".
        ASSERT_TRUE(view->setRowExpanded(
            view->entryModel().index(0).data(DiagnosticsEntryModel::IdentifierRole).toString(), true));
    }
    auto again = open();
    // A new view has to pick up its selected segment from the view model, or the control and the
    // list would disagree.
    EXPECT_EQ(find<SegmentedControl>(again.get(), "diagnostics-filter")->selectedIndex(), 1);
    EXPECT_EQ(messagesShown(*again), QStringList{"AI failure"});
    EXPECT_FALSE(again->entryModel().index(0).data(DiagnosticsEntryModel::ExpandedRole).toBool());
}

TEST_F(DiagnosticsViewTest, ThousandRowsScroll) {
    for (int i = 0; i < 1000; ++i) {
        // The first condition wins: 0, 7 and 21 are errors, although 21 is also divisible by 3; 3
        // is a warning and 1 is info. Categories cycle by the remainder of i, so all of them
        // occur.
        log(i % 7 == 0   ? LogLevel::error
            : i % 3 == 0 ? LogLevel::warning
                         : LogLevel::info,
            allCases<LogCategory>()[i % allCases<LogCategory>().size()], "Entry number " + std::to_string(i));
    }
    auto view = open();
    auto* list = find<QListView>(view.get(), "diagnostics-list");
    EXPECT_EQ(view->entryModel().rowCount(), 1000);
    // Rows are painted, not built as widgets.
    EXPECT_LT(list->viewport()->findChildren<QWidget*>().size(), 5);
    // The list lays rows out in batches; scroll to the end once they are all placed.
    int last = -1;
    // Each pass lets the list place another batch and then jumps to the end. The limit of 500
    // passes makes a list that never finishes fail the check below instead of hanging.
    for (int i = 0; i < 500 && last != 999; ++i) {
        QApplication::processEvents();
        // The maximum grows as more rows are placed, so it is read afresh on each pass.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        // Probes 5 pixels above the bottom edge. indexAt() gives an invalid index, whose row is
        // -1, where there is no item, and the loop then goes on.
        last = list->indexAt(QPoint(20, list->viewport()->height() - 5)).row();
    }
    EXPECT_EQ(last, 999);
}

TEST_F(DiagnosticsViewTest, Screenshot) {
    log(LogLevel::info, LogCategory::app, "Application started");
    log(LogLevel::info, LogCategory::skills, "Loaded 4 skills from the skills folder");
    log(LogLevel::warning, LogCategory::persistence, "Store was slow to open (1.8 s)");
    log(LogLevel::error, LogCategory::export_, "Could not write the PDF: the disk is full");
    log(LogLevel::warning, LogCategory::general, "Network quality is poor; generation may be slow");
    // Details of several lines, so the picture shows a row with a tall details area.
    log(LogLevel::error, LogCategory::ai, "The provider refused the request: the key has no credit left",
        "HTTP 402 Payment Required\nrequest id: 7f3a-21c9\nprovider: chat completions");
    auto view = open();
    auto& m = view->entryModel();
    view->setRowExpanded(m.index(0).data(DiagnosticsEntryModel::IdentifierRole).toString(), true);
    // Row 3 is the slow store warning, fourth from the newest, and has no details. The picture
    // thus shows both kinds of expanded row.
    view->setRowExpanded(m.index(3).data(DiagnosticsEntryModel::IdentifierRole).toString(), true);
    // The refresh button has the keyboard focus: its ring shows in both appearances.
    view->activateWindow();
    // A widget in an inactive window does not get the keyboard focus, so hasFocus() below would
    // fail without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* refresh = find<QAbstractButton>(view.get(), "diagnostics-refresh");
    // The Tab reason marks the focus as coming from the keyboard, the case in which a focus ring
    // is wanted.
    refresh->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(refresh->hasFocus());
    EXPECT_TRUE(
        test::grabInBothAppearances(design, view.get(), QStringLiteral("diagnostics")).focusRingChecked);
}

// Every text of a row follows the text scale: the level badge and the monospaced time and details
// as well as the message. The badge is measured on the painted row (its fill's width).
TEST_F(DiagnosticsViewTest, RowTextsGrowWithTheTextScale) {
    log(LogLevel::error, LogCategory::ai, "The provider refused the key", "HTTP 401 from the provider");
    // Zero in either field means that nothing was found or measured; the assertions at the end
    // reject it.
    struct Look {
        int badgeWidth = 0;
        int detailsPixels = 0;
    };
    // Builds a fresh view for each scale and returns two measurements: the badge from a row
    // painted off screen, the details from the editor in the view.
    auto lookAt = [&](double scale) {
        // Set before the view opens, so the view is built at this scale from the start.
        design.accessibility().setTextScale(scale);
        auto view = open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->entryModel().rowCount() == 1; }));
        const QModelIndex row = view->entryModel().index(0);
        view->setRowExpanded(row.data(DiagnosticsEntryModel::IdentifierRole).toString(), true);
        QApplication::processEvents();
        DiagnosticsEntryDelegate delegate(design);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 900, DiagnosticsEntryDelegate::kHeaderHeight * 3);
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // pixels are read.
            QPainter p(&image);
            delegate.paint(&p, option, row);
        }
        // badgeColors() returns the fill and then the text colour; the fill marks the extent of
        // the badge.
        const QColor fill = DiagnosticsEntryDelegate::badgeColors(LogLevel::error, design.theme()).first;
        Look look;
        // Counts the columns that hold at least one pixel of exactly the fill colour. The break
        // counts a column once however many pixels match: a badge filling columns 10 to 59 gives
        // 50. Blended edge pixels do not match and are left out.
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixelColor(x, y).rgb() == fill.rgb()) {
                    ++look.badgeWidth;
                    break;
                }
            }
        }
        auto* details = find<QTextEdit>(view.get(), "diagnostics-entry-details");
        // pixelSize() is -1 for a font sized in points, which the later check for a positive value
        // would also catch.
        if (details) look.detailsPixels = details->font().pixelSize();
        if (scale > 1)
            test::grabInBothAppearances(design, view.get(), QStringLiteral("diagnostics-scale15"), true);
        return look;
    };
    const Look plain = lookAt(1.0);
    const Look large = lookAt(1.5);
    design.accessibility().setTextScale(1.0);
    // Guards the ratio below: with a width near zero, almost any second measurement would pass.
    ASSERT_GT(plain.badgeWidth, 20);
    // Whole-number arithmetic: a badge 40 pixels wide must reach 40 * 13 / 10 = 52. The bound is
    // below the full 1.5, so the badge need not grow in strict proportion.
    EXPECT_GE(large.badgeWidth, plain.badgeWidth * 13 / 10) << plain.badgeWidth << " -> " << large.badgeWidth;
    ASSERT_GT(plain.detailsPixels, 0);
    // Leaves room for rounding: 11 pixels would need at least 15, while exact scaling would give
    // 16.5.
    EXPECT_GE(large.detailsPixels, plain.detailsPixels * 14 / 10);
}

// Screen readers hear each part for what it is: the window's pane named by its title, a toolbar,
// a named list whose rows say whether they are expanded, and readable badges in every palette.
TEST_F(DiagnosticsViewTest, ScreenReadersHearRolesNamesAndRowStates) {
    log(LogLevel::error, LogCategory::ai, "The provider refused the key", "HTTP 401 from the provider");
    log(LogLevel::info, LogCategory::app, "Application started");
    auto view = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->entryModel().rowCount() == 2; }));
    struct Part {
        const char* id;
        QAccessible::Role role;
        const char* name;
    };
    for (const Part& p : {Part{"diagnostics-window", QAccessible::Pane, "Diagnostics"},
                          Part{"diagnostics-toolbar", QAccessible::ToolBar, "Diagnostics"},
                          Part{"diagnostics-list", QAccessible::List, "Diagnostic entries"},
                          Part{"diagnostics-filter", QAccessible::Grouping, "Filter"},
                          Part{"diagnostics-refresh", QAccessible::Button, "Refresh"}}) {
        // The interface may be null, so it is checked before its role and name are read.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(find(view.get(), p.id));
        ASSERT_NE(iface, nullptr) << p.id;
        EXPECT_EQ(iface->role(), p.role) << p.id;
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromLatin1(p.name)) << p.id;
    }
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(find(view.get(), "diagnostics-list"));
    // One child for each entry and nothing else, so a child's position equals its row.
    ASSERT_EQ(list->childCount(), 2);
    // The error was logged first, so it is the older of the two and stands in row 1.
    QAccessibleInterface* row = list->child(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    // Compares just the end of the name, which leaves other parts of the row free to come before
    // the message.
    EXPECT_TRUE(row->text(QAccessible::Name).endsWith(QStringLiteral("The provider refused the key")));
    EXPECT_TRUE(row->state().expandable);
    EXPECT_TRUE(row->state().collapsed);
    const QString id = view->entryModel().index(1).data(DiagnosticsEntryModel::IdentifierRole).toString();
    ASSERT_TRUE(view->setRowExpanded(id, true));
    // The child is fetched again after the change, so this reads the current state of the row.
    EXPECT_TRUE(list->child(1)->state().expanded);
    EXPECT_FALSE(list->child(1)->state().collapsed);
    // Going from index to child and back must give the same index.
    EXPECT_EQ(list->indexOfChild(list->child(1)), 1);

    // Badge texts reach 4.5:1 on their fills in every palette.
    for (bool dark : {false, true}) {
        for (bool more : {false, true}) {
            for (LogLevel level : {LogLevel::error, LogLevel::warning, LogLevel::info}) {
                // Two appearances, two contrast settings and three levels make twelve pairs of
                // colours, taken from the palettes directly without changing the design
                // environment.
                const auto [fill, text] =
                    DiagnosticsEntryDelegate::badgeColors(level, SVTheme::palette(dark, more));
                EXPECT_GE(contrastRatio(text, fill), 4.5) << dark << more << static_cast<int>(level);
            }
        }
    }
}

}  // namespace
}  // namespace kelvra
