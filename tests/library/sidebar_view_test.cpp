/*
 * Drives a real SidebarView over library fixtures and fakes, then checks both what the view shows
 * and what it hands back. Boards are written to the stores, the view model loads them, and the
 * view exposes them as list rows. Clicks, keys and menu actions travel the other way, into
 * callbacks, the fake tour, exports and confirmations, or back to the stores. Tests that read rows
 * therefore create boards first, reload, and only then look rows up. Where a result arrives later,
 * the test lets pending work settle or polls for it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVariantAnimation>

#include "presentation/design/design_environment.h"
#include "presentation/design/typography.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/library/board_list.h"
#include "presentation/views/library/search_overlay.h"
#include "presentation/views/library/sidebar_view.h"
#include "support/library_fixture.h"
#include "support/library_view_fakes.h"
#include "support/png_grab.h"

namespace kelvra {
namespace {

using namespace std::chrono_literals;
using test::library::FakeBoardExports;
using test::library::FakeGuidedTour;
using test::library::LibraryFixture;

// Members are initialised in declaration order, and that order matters: the workspace is built
// from the base fixture's boards and preferences, the model from the workspace, and the reference
// from its owner. Views are locals of the test bodies, so they are destroyed before anything
// declared here.
class SidebarViewTest : public LibraryFixture {
protected:
    DesignEnvironment design;
    WorkspaceManager workspace{boards, preferences};
    std::unique_ptr<SidebarViewModel> modelOwner = makeSidebarModel(workspace);
    SidebarViewModel& model = *modelOwner;
    FakeGuidedTour tour;
    FakeBoardExports exports;
    test::library::ScriptedConfirmations confirmations;
    // Board ids in the order the view asked to open them; a test that wants to judge one click
    // alone clears the list first.
    std::vector<Uuid> opened;
    int newBoards = 0;
    std::vector<QString> windows;
    std::vector<QUrl> urls;
    int settingsOpened = 0;

    // Builds a visible view wired to the fixture's recorders. The callbacks capture the fixture
    // itself, so the returned view must not outlive the test. The caller owns the view, and each
    // call creates a new one that reads the design settings in force at that moment.
    std::unique_ptr<SidebarView> show(const std::string& base = "https://example.org/") {
        // The three callbacks are given by position: settings, then windows by id, then web
        // addresses.
        SidebarActions actions{[this] { ++settingsOpened; },
                               [this](const QString& id) { windows.push_back(id); },
                               [this](const QUrl& url) { urls.push_back(url); }};
        auto view = std::make_unique<SidebarView>(
            design, SidebarView::Dependencies{.model = model,
                                              .tour = tour,
                                              .exports = exports,
                                              .confirmations = confirmations,
                                              .onOpenBoard = [this](const Uuid& id) { opened.push_back(id); },
                                              .onNewBoard = [this] { ++newBoards; },
                                              .onSelectResult = [](const SearchResult&) {},
                                              .websiteBase = base,
                                              .actions = actions});
        view->resize(SidebarView::kWidth, 640);
        view->show();
        return view;
    }
    // Loads the boards into the model and lets the resulting work settle, so that rows can be read
    // straight afterwards. Tests call it after changing the stores directly.
    void reload() {
        model.loadBoards();
        test::settle();
    }
    // Searches the whole subtree by object name and type. The result is null when nothing matches,
    // and most callers dereference it at once, so renaming a widget in the view ends in a crash
    // here rather than a failed expectation.
    template <class T = QWidget>
    static T* find(QWidget* root, const char* name) {
        return root->findChild<T*>(QString::fromLatin1(name));
    }
    // Goes through the model's data roles, so rows are checked without painting; a role with no
    // value reads as an empty string.
    static QString roleText(BoardListModel& rows, int row, int role) {
        return rows.index(row).data(role).toString();
    }
    static bool roleFlag(BoardListModel& rows, int row, int role) {
        return rows.index(row).data(role).toBool();
    }
    // The point is in viewport coordinates, which is why the mouse events that use it are sent to
    // the list's viewport and not to the list.
    QPoint centreOf(BoardListView* list, int row) {
        return list->visualRect(list->rows().index(row)).center();
    }
};

// The row has three states: hidden while the tour runs, "Resume" when it was dismissed midway, and
// "Take the tour" once it is past the end. Every change of the fake must reach the row without
// rebuilding the view.
TEST_F(SidebarViewTest, TourRowFollowsTheTour) {
    tour.set(0, false);  // running
    auto view = show();
    auto* row = find<QAbstractButton>(view.get(), "sidebar-tour");
    EXPECT_FALSE(row->isVisible());

    tour.set(2, true);  // hidden at the third tip
    EXPECT_TRUE(row->isVisible());
    // The index counts from zero and the label from one, so index 2 reads as 3 of 7.
    EXPECT_EQ(row->text(), QString::fromUtf8("Resume tour \u00B7 3 / 7"));
    EXPECT_EQ(row->toolTip(), "Continue the guided tour");
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(tour.index, 2);  // shows again at the third tip
    EXPECT_FALSE(tour.dismissed);
    EXPECT_FALSE(row->isVisible());

    // With seven tips the valid indexes are 0 to 6, so 7 means finished even though the tour was
    // not dismissed.
    tour.set(7, false);  // run past the last tip
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(row->text(), "Take the tour");
    EXPECT_EQ(row->toolTip(), "Replay the guided tour");
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(tour.index, 0);
    // Both clicks went through the same resume call: the first kept index 2, the second started
    // over at 0.
    EXPECT_EQ(tour.resumes, 2);
}

TEST_F(SidebarViewTest, FooterLinksAndTheirAddresses) {
    auto view = show("https://kelvra.example/");
    std::vector<QWidget*> footer;
    for (const char* name : {"sidebar-link-support", "sidebar-link-privacy", "sidebar-link-reportIssue"})
        footer.push_back(find(view.get(), name));
    const auto dots = view->findChildren<QLabel*>("sidebar-link-separator");
    ASSERT_EQ(dots.size(), 2);
    // "Support", "·", "Privacy", "·", "Report Issue" in reading order: no dot before the first.
    std::vector<std::tuple<int, int, QString>> order;
    // Positions are mapped into the view's coordinates, so widgets with different parents can be
    // compared.
    auto at = [&](QWidget* w) { return w->mapTo(view.get(), QPoint(0, 0)); };
    // The cast is unchecked and relies on the three named widgets being buttons.
    for (QWidget* w : footer)
        order.emplace_back(at(w).y(), at(w).x(), static_cast<QAbstractButton*>(w)->text());
    for (QLabel* d : dots) order.emplace_back(at(d).y(), at(d).x(), d->text());
    // Tuples compare by y, then x, which gives reading order as long as everything on one line
    // shares the same top.
    std::sort(order.begin(), order.end());
    std::vector<QString> texts;
    for (const auto& entry : order) texts.push_back(std::get<2>(entry));
    EXPECT_EQ(texts, (std::vector<QString>{"Support", QString::fromUtf8("\u00B7"), "Privacy",
                                           QString::fromUtf8("\u00B7"), "Report Issue"}));
    EXPECT_EQ(footer[1]->accessibleName(), "Privacy Policy");
    EXPECT_EQ(footer[2]->accessibleName(), "Report an Issue");
    EXPECT_EQ(footer[0]->accessibleDescription(), "Opens in your web browser");
    // Clicks run in the order support, privacy, report issue, and the addresses below are expected
    // in that same order.
    for (QWidget* w : footer) QTest::mouseClick(static_cast<QAbstractButton*>(w), Qt::LeftButton);
    EXPECT_EQ(urls,
              (std::vector<QUrl>{QUrl("https://kelvra.example/help"), QUrl("https://kelvra.example/privacy"),
                                 QUrl("https://kelvra.example/contact")}));

    struct Case {
        std::string base;
        QString expected;
    };
    // One trailing slash of the base is dropped before the path is appended. So ".../app/" becomes
    // ".../app" and then ".../app/help", while a base ending in "//" keeps one slash and yields
    // "//help".
    const std::vector<Case> cases = {
        {"https://kelvra.example", "https://kelvra.example/help"},
        {"https://kelvra.example/", "https://kelvra.example/help"},
        {"https://kelvra.example/app/", "https://kelvra.example/app/help"},
        {"https://kelvra.example//", "https://kelvra.example//help"},  // only one final slash goes
    };
    for (const Case& c : cases)
        EXPECT_EQ(SidebarView::site(c.base, "/help").toString(), c.expected) << c.base;
}

// The column grows with the text and never so narrow that the footer's links leave their line
// (a wrapped line would start with its separator).
TEST_F(SidebarViewTest, TheColumnGrowsWithTheTextAndKeepsTheFooterOnOneLine) {
    for (const double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        // Set before the view is built, so each pass lays out a new view at its own scale.
        design.accessibility().setTextScale(scale);
        auto view = show();
        QApplication::processEvents();
        // show() asks for the unscaled width, so at scale 2.0 this holds only if the view itself
        // insists on at least twice kWidth. It may be wider, because the footer line can need more
        // room.
        EXPECT_GE(view->width(), std::lround(SidebarView::kWidth * scale));
        // The first link's top is the reference; a link that wrapped would have a larger y.
        const int top = find(view.get(), "sidebar-link-support")->mapTo(view.get(), QPoint()).y();
        for (const char* name : {"sidebar-link-privacy", "sidebar-link-reportIssue"})
            EXPECT_EQ(find(view.get(), name)->mapTo(view.get(), QPoint()).y(), top) << name;
    }
    design.accessibility().setTextScale(1.0);
}

// Each entry point must reach its own callback exactly once. Logged events goes through the
// generic window callback, so the id it passes is what tells it apart.
TEST_F(SidebarViewTest, EntryPointsOpenWhatTheyName) {
    auto view = show();
    EXPECT_EQ(view->objectName(), "sidebar");
    EXPECT_GE(view->width(), 240);
    QTest::mouseClick(find<QAbstractButton>(view.get(), "sidebar-new-board"), Qt::LeftButton);
    EXPECT_EQ(newBoards, 1);
    QTest::mouseClick(find<QAbstractButton>(view.get(), "sidebar-settings"), Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 1);
    auto* events = find<QAbstractButton>(view.get(), "sidebar-logged-events");
    EXPECT_EQ(events->accessibleName(), "Logged Events");
    EXPECT_EQ(events->size(), QSize(30, 30));
    QTest::mouseClick(events, Qt::LeftButton);
    EXPECT_EQ(windows, std::vector<QString>{"logged-events"});
}

// The model holds whether search is presented and the view follows it: opening by click and
// closing by key both end in a change of the model, and the content is hidden for as long as the
// overlay is up.
TEST_F(SidebarViewTest, SearchTriggerPresentsTheOverlayInPlaceOfTheContent) {
    auto view = show();
    auto* trigger = find<QAbstractButton>(view.get(), "sidebar-search");
    EXPECT_EQ(trigger->accessibleName(), "Search concepts");
    QTest::mouseClick(trigger, Qt::LeftButton);
    EXPECT_TRUE(model.overlay().isPresented);
    SearchOverlay* overlay = view->searchOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(view->content()->isVisible());
    model.presentOverlay();  // again: nothing changes
    // Comparing pointers shows that the second request kept the existing overlay instead of
    // building a new one, which would have lost the typed text.
    EXPECT_EQ(view->searchOverlay(), overlay);

    QTest::keyClick(overlay->field(), Qt::Key_Escape);  // the overlay's close handler dismisses
    EXPECT_FALSE(model.overlay().isPresented);
    // The view gives up its overlay as soon as it is dismissed, so the pointer taken above must
    // not be used from here on.
    EXPECT_FALSE(view->searchOverlay());
    EXPECT_TRUE(view->content()->isVisible());
}

TEST_F(SidebarViewTest, SearchOpenedAndClosedFasterThanItsFadeLeavesNothingBehind) {
    design.accessibility().setReduceMotion(false);  // the overlay and the content fade
    auto view = show();
    // Each close fades the content back while the fade of the close before still runs on it.
    for (int round = 0; round < 4; ++round) {
        // No events are processed between presenting and dismissing, so no fade can finish inside
        // the loop and the rounds pile up on the same content widget.
        model.presentOverlay();
        ASSERT_TRUE(view->searchOverlay());
        model.dismissOverlay();
    }
    QWidget* content = view->content();
    // Fades are looked for as direct children of the content, so an empty list means that each one
    // has ended and been deleted. The wait is capped at three seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return content->findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly).isEmpty(); },
        3000))
        << "a fade never ends";
    // Objects released with deleteLater go away only when their deferred delete event is
    // delivered; flushing those events first makes the effect check see the final state.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(content->graphicsEffect(), nullptr) << "the content stays faded";
    EXPECT_TRUE(content->isVisible());
}

TEST_F(SidebarViewTest, EmptyLibraryShowsItsLine) {
    auto view = show();
    reload();
    // The same label is kept across both reloads, so the view has to toggle its visibility rather
    // than recreate it.
    auto* empty = find<QLabel>(view.get(), "sidebar-empty");
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), "No boards yet. Create one to start.");
    EXPECT_FALSE(view->boardList()->isVisible());
    boardWithRoot("First");
    reload();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(view->boardList()->isVisible());
}

// Covers the three lock states: never locked, locked, and locked but lifted. A lifted lock is
// still stored, so the row counts as durably locked but not effectively locked, and its texts and
// menu rights follow the effective state.
TEST_F(SidebarViewTest, RowsShowTheirFlags) {
    const auto plain = boardWithRoot("Plain");
    const auto locked = boardWithRoot("Secret");
    locks.storeLock(locked.id, true);
    const auto lifted = boardWithRoot("Lifted");
    locks.storeLock(lifted.id, true);
    locks.setLifted({lifted.id});
    workspace.open(plain.id);
    auto view = show();
    reload();
    view->setLoadedBoardId(plain.id);
    BoardListModel& rows = view->boardRows();
    ASSERT_EQ(rows.rowCount(), 3);
    // Rows are found by board id, so the test does not depend on how the list is sorted.
    const int p = rows.rowOf(plain.id), s = rows.rowOf(locked.id), l = rows.rowOf(lifted.id);

    EXPECT_EQ(roleText(rows, p, BoardListModel::IdentifierRole), "sidebar-board-Plain");
    EXPECT_EQ(roleText(rows, p, BoardListModel::DeleteIdentifierRole), "sidebar-delete-board-Plain");
    EXPECT_EQ(roleText(rows, p, BoardListModel::DeleteLabelRole), "Delete board Plain");
    EXPECT_EQ(roleText(rows, p, Qt::AccessibleTextRole), "Plain");
    EXPECT_EQ(roleText(rows, p, Qt::AccessibleDescriptionRole), "Open this board. Double-click to rename.");
    EXPECT_TRUE(roleFlag(rows, p, BoardListModel::IsOpenRole));
    EXPECT_TRUE(roleFlag(rows, p, BoardListModel::IsActiveRole));
    // The active row is the selected one, whatever the active tab is.
    EXPECT_TRUE(view->boardList()->selectionModel()->isSelected(rows.index(p)));
    // Being open follows the workspace's tabs, while being active follows setLoadedBoardId.
    // Closing the tab therefore clears the first flag and leaves the second.
    workspace.close(plain.id);
    EXPECT_TRUE(roleFlag(rows, p, BoardListModel::IsActiveRole));
    EXPECT_FALSE(roleFlag(rows, p, BoardListModel::IsOpenRole));

    EXPECT_TRUE(roleFlag(rows, s, BoardListModel::EffectivelyLockedRole));
    EXPECT_EQ(roleText(rows, s, Qt::AccessibleTextRole), "Locked board Secret");
    EXPECT_EQ(roleText(rows, s, Qt::AccessibleDescriptionRole), "Authenticate to open this board");
    // Without the editable flag, a row whose lock is in force offers no rename.
    EXPECT_FALSE(rows.flags(rows.index(s)) & Qt::ItemIsEditable);

    EXPECT_TRUE(roleFlag(rows, l, BoardListModel::IsDurableLockedRole));
    EXPECT_FALSE(roleFlag(rows, l, BoardListModel::EffectivelyLockedRole));
    EXPECT_EQ(roleText(rows, l, Qt::AccessibleTextRole), "Lifted");

    // The menus: the lock item always enabled; exports and deletion only without a lock in force.
    struct Expected {
        int row;
        QString lockText;
        bool othersEnabled;
    };
    // The lock text follows the stored lock and the other items follow the lock in force. That is
    // why the lifted row pairs "Remove Lock" with enabled exports and deletion.
    for (const Expected& e : {Expected{p, QString::fromUtf8("Lock Board\u2026"), true},
                              Expected{s, QString::fromUtf8("Remove Lock\u2026"), false},
                              Expected{l, QString::fromUtf8("Remove Lock\u2026"), true}}) {
        // The menu is made without a parent, so the unique pointer is its only owner.
        std::unique_ptr<QMenu> menu(view->boardList()->makeRowMenu(e.row, nullptr));
        QStringList texts;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                texts << "-";
                continue;
            }
            texts << a->text();
            // For the locked row, only the lock item passes the name test; every other item must
            // be disabled. For the other two rows, the second operand makes all items expected
            // enabled.
            EXPECT_EQ(a->isEnabled(), a->objectName() == "sidebar-menu-lock" || e.othersEnabled)
                << a->objectName().toStdString();
        }
        EXPECT_EQ(texts, (QStringList{e.lockText, "-", QString::fromUtf8("Export as PDF\u2026"),
                                      QString::fromUtf8("Export as Markdown\u2026"),
                                      QString::fromUtf8("Export Board\u2026"), "-",
                                      QString::fromUtf8("Delete Board\u2026")}));
    }
}

TEST_F(SidebarViewTest, ClickOpensAndTheMenuExportsAndTogglesTheLock) {
    const auto target = boardWithRoot("Target");
    auto view = show();
    reload();
    BoardListView* list = view->boardList();
    // The point lies 40 pixels left of the row's centre, and a press there must open the board; a
    // press inside the delegate's delete rectangle asks for deletion instead.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOf(list, 0) - QPoint(40, 0));
    EXPECT_EQ(opened, std::vector<Uuid>{target.id});

    std::unique_ptr<QMenu> menu(list->makeRowMenu(0, nullptr));
    // The export actions are triggered in this order, and the fake must record its calls in the
    // same order, each with the id of this row's board.
    for (const char* name :
         {"sidebar-menu-export-pdf", "sidebar-menu-export-markdown", "sidebar-menu-export-board"})
        menu->findChild<QAction*>(name)->trigger();
    EXPECT_EQ(exports.calls,
              (std::vector<std::string>{"pdf " + target.id.toString(), "markdown " + target.id.toString(),
                                        "json " + target.id.toString()}));

    locks.answer = false;  // refused: nothing changes
    // The menu built before the exports is used for both lock attempts, since no lock is stored
    // until the second one succeeds.
    menu->findChild<QAction*>("sidebar-menu-lock")->trigger();
    test::settle();
    EXPECT_FALSE(roleFlag(view->boardRows(), 0, BoardListModel::IsDurableLockedRole));
    locks.answer = true;
    menu->findChild<QAction*>("sidebar-menu-lock")->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return roleFlag(view->boardRows(), 0, BoardListModel::IsDurableLockedRole); }));
    // The refused attempt counts as a call too, so index 1 is the accepted one.
    ASSERT_EQ(locks.calls.size(), 2u);
    EXPECT_EQ(locks.calls[1].title, "Target");
    // The item's text is checked on a menu built after the change, when the lock is already
    // stored.
    std::unique_ptr<QMenu> after(list->makeRowMenu(0, nullptr));
    EXPECT_EQ(after->findChild<QAction*>("sidebar-menu-lock")->text(),
              QString::fromUtf8("Remove Lock\u2026"));
}

TEST_F(SidebarViewTest, RenameInPlace) {
    // The board's root and the board itself start with different titles. An unwanted save would
    // therefore show up, because the stored board title would turn from "Old board" into "Old
    // name".
    const auto target = boardWithRoot("Old name", "Old board");
    const auto locked = boardWithRoot("Locked name");
    locks.storeLock(locked.id, true);
    auto view = show();
    reload();
    BoardListView* list = view->boardList();
    const int row = view->boardRows().rowOf(target.id);
    // The rename field (a closed one goes away with the deferred deletions).
    auto field = [&] {
        // Without this flush, a field that has closed but is not yet deleted could still be found
        // as a child and pass for an open one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return list->findChild<QLineEdit*>("sidebar-rename-board");
    };

    // Double click: the field shows the current title and takes the focus.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centreOf(list, row) - QPoint(40, 0));
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->text(), "Old name");
    EXPECT_EQ(field()->placeholderText(), "Board name");
    // Focus may arrive only after the window has handled more events, so it is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return field()->hasFocus(); }));
    EXPECT_EQ(list->rowDelegate()->renamingRow(), row);

    // Escape discards the draft; the next rename starts again from the stored title.
    field()->setText("Discarded");
    QTest::keyClick(field(), Qt::Key_Escape);
    test::settle();
    // A renaming row of -1 means that no row is being renamed.
    EXPECT_EQ(list->rowDelegate()->renamingRow(), -1);
    ASSERT_TRUE(list->startRename(row));
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->text(), "Old name");

    // Unchanged or blank drafts store nothing.
    for (const char* draft : {"  Old name  ", "   "}) {
        // Trimmed, the first draft equals the current title and the second is empty; neither
        // counts as a change.
        field()->setText(draft);
        QTest::keyClick(field(), Qt::Key_Return);
        test::settle();
        EXPECT_EQ(storeGraphs->fetchGraph(target.id)->title, "Old board") << draft;
        // Reopens the field for the next draft, and after the last one leaves it open for the save
        // below.
        ASSERT_TRUE(list->startRename(row));
    }

    // Return stores the trimmed text on the board and its root.
    field()->setText("  New name \n");
    QTest::keyClick(field(), Qt::Key_Return);
    // The save completes later, so the model is polled; once it shows the new title, both stored
    // titles are expected to match.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.board(target.id)->title == "New name"; }));
    EXPECT_EQ(storeGraphs->fetchGraph(target.id)->title, "New name");
    EXPECT_EQ(storeNodes->fetch(*target.rootNodeId)->title, "New name");

    // Leaving the field commits too.
    const int again = view->boardRows().rowOf(target.id);
    // The row was looked up again because a new title may have moved the board within the list.
    ASSERT_TRUE(list->startRename(again));
    field()->setText("Focus left");
    find<QAbstractButton>(view.get(), "sidebar-search")->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.board(target.id)->title == "Focus left"; }));

    // A row whose lock is in force does not rename; a click still opens it.
    const int lockedRow = view->boardRows().rowOf(locked.id);
    EXPECT_FALSE(list->startRename(lockedRow));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centreOf(list, lockedRow) - QPoint(40, 0));
    EXPECT_FALSE(field());
    // Earlier clicks may have recorded openings, so the list is emptied to judge the next click
    // alone.
    opened.clear();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOf(list, lockedRow) - QPoint(40, 0));
    EXPECT_EQ(opened, std::vector<Uuid>{locked.id});
}

// Two requests run in turn: one from the trash that is cancelled, and one through requestDelete
// that is confirmed. Mind the names: the cancelled request is for "Doomed", so it survives, and
// "Kept" is the board that goes.
TEST_F(SidebarViewTest, DeleteAsksFirstAndClosesTheTab) {
    const auto kept = boardWithRoot("Kept");
    const auto doomed = boardWithRoot("Doomed");
    workspace.open(kept.id);
    workspace.open(doomed.id);
    auto view = show();
    reload();
    BoardListView* list = view->boardList();
    const int row = view->boardRows().rowOf(doomed.id);
    // Taken from the row's visual rectangle, so it is in viewport coordinates too and becomes
    // stale if the row moves.
    const QRect trash = BoardRowDelegate::deleteRect(list->visualRect(view->boardRows().index(row)));

    // Cancel: everything stays. The board waits while the alert is up, and no longer after.
    confirmations.answer = false;
    std::optional<BoardSummary> pendingDuringAlert;
    // The callback observes the pending board from inside the request, as it is cleared again by
    // the time the request returns. It stays installed for the second request and refers to locals
    // of this test, which must still exist then.
    confirmations.during = [&] { pendingDuringAlert = view->pendingDeleteBoard(); };
    QTest::mouseMove(list->viewport(), trash.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, trash.center());
    test::settle();
    EXPECT_TRUE(opened.empty());  // the trash never opens the board
    ASSERT_EQ(confirmations.requests.size(), 1u);
    ASSERT_TRUE(pendingDuringAlert);
    EXPECT_EQ(pendingDuringAlert->id, doomed.id);
    // Refers to an element of the recorded requests, so it is read only before the next request is
    // added.
    const ConfirmationRequest& asked = confirmations.requests[0];
    EXPECT_EQ(asked.title, QString::fromUtf8("Delete the board \u201CDoomed\u201D and all of its concepts?"));
    EXPECT_EQ(asked.message, "");
    EXPECT_EQ(asked.confirmText, "Delete");
    EXPECT_EQ(asked.cancelText, "Cancel");
    EXPECT_TRUE(asked.destructive);
    EXPECT_FALSE(view->pendingDeleteBoard());
    EXPECT_EQ(view->boardRows().rowCount(), 2);

    // Delete: the board goes and so does its tab.
    confirmations.answer = true;
    view->requestDelete(kept.id);  // what the menu item does
    test::settle();
    EXPECT_EQ(confirmations.requests.back().title,
              QString::fromUtf8("Delete the board \u201CKept\u201D and all of its concepts?"));
    // Removal finishes later, so the row count is polled before the tabs and the store are
    // checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->boardRows().rowCount() == 1; }));
    EXPECT_EQ(workspace.openBoardIds(), std::vector<Uuid>{doomed.id});
    EXPECT_FALSE(storeGraphs->fetchGraph(kept.id));
}

// A lock in force stops the deletion before anything is asked: no board becomes pending and no
// confirmation is requested. The only board is in row 0, so no lookup is needed.
TEST_F(SidebarViewTest, LockedRowsCannotBeDeletedFromTheirTrash) {
    const auto locked = boardWithRoot("Locked");
    locks.storeLock(locked.id, true);
    auto view = show();
    reload();
    BoardListView* list = view->boardList();
    const QRect trash = BoardRowDelegate::deleteRect(list->visualRect(view->boardRows().index(0)));
    QTest::mouseMove(list->viewport(), trash.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, trash.center());
    test::settle();
    EXPECT_FALSE(view->pendingDeleteBoard());
    EXPECT_TRUE(confirmations.requests.empty());
}

TEST_F(SidebarViewTest, OpenRowsUseTheLargerTitleStyle) {
    const auto open = boardWithRoot("Open board");
    boardWithRoot("Closed board");
    workspace.open(open.id);
    auto view = show();
    reload();
    EXPECT_GT(Typography::style(TypographyToken::title3).weight,
              Typography::style(TypographyToken::body).weight);
    EXPECT_TRUE(roleFlag(view->boardRows(), view->boardRows().rowOf(open.id), BoardListModel::IsOpenRole));
}

// Prepares one list with many row states at once (active, open, locked, purchased course, plain,
// and a long title) and renders it. The result is a picture, so there are no expectations here.
TEST_F(SidebarViewTest, Screenshot) {
    const auto active = boardWithRoot("Photosynthesis");
    const auto open = boardWithRoot("The French Revolution and the long nineteenth century");
    const auto locked = boardWithRoot("Private journal");
    locks.storeLock(locked.id, true);
    auto course = boardWithRoot("Linear algebra course");
    course.isPurchasedCourse = true;
    // The returned course is a local value, so the changed flag has to be written back to the
    // store before the reload can pick it up.
    storeGraphs->updateGraph(course);
    boardWithRoot("Baroque music");
    boardWithRoot("Plate tectonics");
    workspace.open(active.id);
    workspace.open(open.id);
    // Dismissed at index 2, so the picture includes the resume row.
    tour.set(2, true);
    // Reduced motion is set before the view exists, which keeps fades out of the picture.
    design.accessibility().setReduceMotion(true);
    auto view = show();
    reload();
    view->setLoadedBoardId(active.id);
    BoardListView* list = view->boardList();
    // Puts the pointer over the open but inactive row before the grab, so that the hovered state
    // falls on a row other than the active one.
    QTest::mouseMove(list->viewport(), centreOf(list, view->boardRows().rowOf(open.id)));
    test::grabInBothAppearances(design, view.get(), QStringLiteral("sidebar-rows"));
}

}  // namespace
}  // namespace kelvra
