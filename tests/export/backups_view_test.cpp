// The Backups window offscreen over the real model, store and files.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QUndoStack>

#include <fstream>
#include <set>

#include "domain/repositories/url_opener.h"
#include "export_fixture.h"
#include "presentation/design/alert.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/backups/backups_view_model.h"
#include "presentation/views/backups/backups_view.h"
#include "support/png_grab.h"
#include "support/recording_url_opener.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;

// Drives the Backups window over a temporary folder of backup files and an in-memory store, by
// clicking its buttons and sending keys, then checks the texts it shows, the boards in the store
// and where the keyboard focus is. A test writes its backup files, calls open() to build the view
// over them, and finds widgets by object name or accessible name. Restores and undos run on a
// pool, so they go through waitForWork, which turns the event loop until the model reports the
// end. AnsweringConfirmations replies to the restore question at once with `answer` and records
// it; two tests put the design's real modal alert in its place.
class AnsweringConfirmations final : public Confirmations {
public:
    // False until a test opts in, so a restore nobody meant to allow is declined.
    bool answer = false;
    std::vector<ConfirmationRequest> asked;
    bool confirm(QWidget*, const ConfirmationRequest& request) override {
        asked.push_back(request);
        return answer;
    }
};

// The document comes from a separate store that is gone on return, so the window's own store
// starts without boards and boardCount() counts only restored ones. The root and its two children
// make three concepts, the number the restore summary reports.
std::string boardDocument(const std::string& title) {
    ExportStoreServices source;
    source.addBoard(title, {"One", "Two"});
    return source.exporter->exportWorkspace();
}

// The name a screen reader says for `widget`.
std::string spokenName(QWidget* widget) {
    // A null widget, or one without an accessible interface, gives an empty string, so a
    // comparison fails as an ordinary expectation instead of crashing when nothing has the focus.
    QAccessibleInterface* face = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return face ? face->text(QAccessible::Name).toStdString() : std::string();
}

// Member order matters here: the model is built from the base's services and from `pool` and
// `dir`, so those must stay declared above it.
struct BackupsWindow : ExportStoreServices {
    TaskPool pool;
    TempDir dir;
    DesignEnvironment design;
    AnsweringConfirmations confirmations;
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    // The size cap is 256 << 20 = 268435456, far above the small documents used here. Callbacks
    // left as {} are empty, so these tests observe changes through the store and the window only.
    BackupsViewModel model{BackupsViewModel::Dependencies{
        .importService = importer,
        .deleteBoardUseCase = deleteBoard,
        .backupsURL = dir.path(),
        .onWorkspaceChanged = {},
        .pool = &pool,
        .importSizeCap = std::size_t(256) << 20,
        .undoImport = undoImport,
        .holdBackups = {},
        .onBoardsRemoved = {},
        .releaseMemory = {},
        .logger = {},
    }};
    // Stays null until open(), which lets a test write backup files first and have them listed as
    // soon as the window appears.
    std::unique_ptr<BackupsView> view;

    // The new view is fully built before the assignment destroys an old one. A test that reopens
    // the window and wants one view at a time on the model must reset `view` first.
    void open(Confirmations& asking) {
        view = std::make_unique<BackupsView>(design, model, asking, opener);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void open() { open(confirmations); }
    // The view goes first, while the model, design and confirmations it was built on still exist.
    // Waiting for the pool then keeps workers from running on into the destruction of the model
    // and the store's services.
    ~BackupsWindow() {
        view.reset();
        pool.waitForDone();
    }
    // The temporary stream is closed at the end of its statement, so the bytes are in the file
    // before the path is returned. Writing to an existing name replaces that file.
    fs::path backup(const std::string& name, const std::string& bytes) {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
        return dir.path() / name;
    }
    // The rows' Restore buttons share one object name, so this returns one button per listed
    // backup. It searches again on every call and so reflects the rows as they are now.
    QList<QAbstractButton*> restoreButtons() {
        return view->findChildren<QAbstractButton*>(QStringLiteral("backup-restore"));
    }
    // The action must start work that ends in workFinished, whether it succeeds or fails;
    // otherwise this waits 20 seconds and records a failure. The connection is made before the
    // action runs, so a signal sent during the action is counted too.
    void waitForWork(const std::function<void()>& action) {
        int done = 0;
        auto c = QObject::connect(&model, &BackupsViewModel::workFinished, [&] { ++done; });
        action();
        EXPECT_TRUE(QTest::qWaitFor([&] { return done > 0; }, 20000));
        // The slot writes to the local `done`, so it must not outlive this call.
        QObject::disconnect(c);
    }
};

TEST(BackupsView, EmptyStateThenRowsAfterRefresh) {
    BackupsWindow w;
    w.open();
    EXPECT_EQ(w.view->objectName(), QStringLiteral("backups"));
    EXPECT_EQ(w.view->windowTitle(), QStringLiteral("Backups"));
    EXPECT_GE(w.view->minimumWidth(), 480);
    auto* empty = w.view->findChild<QWidget*>(QStringLiteral("backups-empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(w.view->findChild<QLabel*>(QStringLiteral("backups-empty-title"))->text(),
              QStringLiteral("No backups yet"));
    EXPECT_EQ(w.view->findChild<QLabel*>(QStringLiteral("backups-empty-description"))->text(),
              QStringLiteral(
                  "Backups are created automatically as you work \u2014 roughly every 10 edits. The 5 most "
                  "recent are kept."));
    EXPECT_FALSE(w.view->findChild<QWidget*>(QStringLiteral("backups-summary"))->isVisible());

    // Written after the window opened, so these files can only show up through the Refresh click.
    w.backup("Solvarine-backup-1.json", boardDocument("Cells"));
    w.backup("Solvarine-backup-2.json", boardDocument("Tissues"));
    // Nothing waits after the click, so the rows must be up to date by the time it returns.
    w.view->findChild<QAbstractButton*>(QStringLiteral("backups-refresh"))->click();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(w.restoreButtons().size(), 2);

    w.view->findChild<QAbstractButton*>(QStringLiteral("backups-reveal-folder"))->click();
    // The whole list is compared, so the folder has to be opened exactly once and nothing else
    // with it.
    EXPECT_EQ(w.opener->opened(), std::vector<std::string>{files::fileURL(w.dir.path())});
}

TEST(BackupsView, RestoreAsksThenAddsTheBoardsAndCtrlZUndoes) {
    BackupsWindow w;
    w.backup("Solvarine-backup-1.json", boardDocument("Cells"));
    w.open();
    w.confirmations.answer = true;
    w.waitForWork([&] { w.restoreButtons().front()->click(); });
    ASSERT_EQ(w.confirmations.asked.size(), 1u);
    EXPECT_EQ(w.confirmations.asked[0].title, QStringLiteral("Restore this backup?"));
    EXPECT_EQ(
        w.confirmations.asked[0].message,
        QStringLiteral("Its maps will be added alongside your current data. You can undo the restore with "
                       "Ctrl+Z in this window while it stays open."));
    EXPECT_FALSE(w.model.pendingRestore());
    EXPECT_EQ(w.boardCount(), 1u);
    auto* summary = w.view->findChild<QLabel*>(QStringLiteral("backups-summary"));
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(summary->text(), QStringLiteral("Restored 1 map with 3 concepts."));
    EXPECT_EQ(w.view->undoStack()->undoText(), QStringLiteral("Restore Backup"));
    QAction* undo = w.view->findChild<QAction*>(QStringLiteral("backups-undo"));
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    // The action is triggered directly; its key binding is covered by the shortcut check above.
    w.waitForWork([&] { undo->trigger(); });
    EXPECT_EQ(w.boardCount(), 0u);
    EXPECT_EQ(summary->text(), QStringLiteral("Undid restore (1 map removed)."))
        << "the undo says what it did";
}

// While a restore or its undo runs the window says it is working and no second restore can be
// started; both end with their summary and the buttons back.
TEST(BackupsView, RestoreButtonsRestWhileARestoreOrItsUndoRuns) {
    BackupsWindow w;
    w.backup("Solvarine-backup-1.json", boardDocument("Cells"));
    w.backup("Solvarine-backup-2.json", boardDocument("Tissues"));
    w.open();
    w.confirmations.answer = true;
    auto* summary = w.view->findChild<QLabel*>(QStringLiteral("backups-summary"));
    // Looks the buttons up afresh each time and gives their enabled states in row order, so one
    // comparison covers both the number of rows and their state.
    auto enabled = [&] {
        std::vector<bool> out;
        for (QAbstractButton* b : w.restoreButtons()) out.push_back(b->isEnabled());
        return out;
    };
    // The expectations inside the action run right after the click, before waitForWork turns the
    // event loop, so they see the window while the work is under way.
    w.waitForWork([&] {
        w.restoreButtons().front()->click();
        EXPECT_EQ(enabled(), (std::vector<bool>{false, false}));
        EXPECT_TRUE(summary->isVisible());
        EXPECT_EQ(summary->text(), QStringLiteral("Working\u2026"));
    });
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true}));
    EXPECT_EQ(summary->text(), QStringLiteral("Restored 1 map with 3 concepts."));

    QAction* undo = w.view->findChild<QAction*>(QStringLiteral("backups-undo"));
    w.waitForWork([&] {
        undo->trigger();
        EXPECT_EQ(enabled(), (std::vector<bool>{false, false}));
        EXPECT_EQ(summary->text(), QStringLiteral("Working\u2026"));
    });
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true}));
    EXPECT_EQ(summary->text(), QStringLiteral("Undid restore (1 map removed)."));
}

// While a restore or its undo runs, and after it, the keyboard is never on a trash button: it
// waits on the list and comes back to the Restore that started the work, so the next key deletes
// no backup.
TEST(BackupsView, TheKeyboardComesBackToTheRestoreNeverToATrashButton) {
    BackupsWindow w;
    w.backup("Solvarine-backup-1.json", boardDocument("Cells"));
    w.backup("Solvarine-backup-2.json", boardDocument("Tissues"));
    w.open();
    // QApplication::focusWidget() is null unless one of the application's windows is active, so
    // every focus check below depends on this.
    w.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.view.get()));
    // A set, because directory_iterator yields entries in no particular order.
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(w.dir.path())) names.insert(entry.path().string());
        return names;
    };
    const auto onTrash = [] {
        QWidget* focused = QApplication::focusWidget();
        return focused && focused->accessibleName() == QStringLiteral("Delete backup");
    };
    // Presses Return and Space on whatever holds the focus and compares the folder before and
    // after. The answer is set to false so that a key landing on a Restore is declined, while one
    // landing on a trash button would delete at once, since deleting asks nothing. The answer
    // stays false afterwards.
    const auto stray = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto before = files();
        w.confirmations.answer = false;
        // The focus is read again for each key, because the first key may have moved it.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space})
            if (QWidget* focused = QApplication::focusWidget()) QTest::keyClick(focused, key);
        settle(w.pool);
        EXPECT_EQ(files(), before) << "a stray key deleted a backup";
    };

    QAbstractButton* restore = w.restoreButtons().front();
    // The row is remembered by its path, so the later check holds even if the button that gets the
    // focus back is a different object for the same backup.
    const QVariant path = restore->property("backupPath");
    restore->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), restore);
    w.confirmations.answer = true;
    w.waitForWork([&] {
        QTest::keyClick(restore, Qt::Key_Space);
        EXPECT_TRUE(w.model.isBusy());
        EXPECT_FALSE(onTrash()) << "while the restore runs";
        EXPECT_EQ(spokenName(QApplication::focusWidget()), "Backup list")
            << "what holds the keyboard says what it is";
    });
    EXPECT_EQ(w.boardCount(), 1u);
    EXPECT_FALSE(onTrash()) << "after the restore";
    // Stops the test here on a null focus, which the next line would dereference.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->property("backupPath"), path) << "back on its Restore";
    // Where it is, the keyboard shows: the Restore's focus ring in both appearances.
    EXPECT_TRUE(grabInBothAppearances(w.design, w.view.get(), QStringLiteral("backups-focus-after-restore"))
                    .focusRingChecked);
    stray("after the restore");

    QAction* undo = w.view->findChild<QAction*>(QStringLiteral("backups-undo"));
    // The confirmations still answer false from stray(), yet the undo has to complete, so it must
    // not depend on a confirmation.
    w.waitForWork([&] {
        undo->trigger();
        EXPECT_FALSE(onTrash()) << "while the undo runs";
        EXPECT_EQ(spokenName(QApplication::focusWidget()), "Backup list");
    });
    EXPECT_EQ(w.boardCount(), 0u);
    EXPECT_FALSE(onTrash()) << "after the undo";
    stray("after the undo");
}

// A keyboard the user takes elsewhere in the window while a restore runs stays where they put it
// when the restore ends; one left on the list goes back to its Restore.
TEST(BackupsView, WhenARestoreEndsTheKeyboardMovedElsewhereStaysThere) {
    struct Case {
        const char* name;
        // Where the user puts the keyboard while the restore runs (none: it stays on the list).
        std::function<QWidget*(BackupsWindow&)> moveTo;
    };
    const auto trashOfRow = [](BackupsWindow& w, int row) -> QWidget* {
        QList<QWidget*> trashes;
        for (auto* b : w.view->findChildren<QAbstractButton*>())
            if (b->accessibleName() == QStringLiteral("Delete backup")) trashes.push_back(b);
        // value() returns null for a row that is out of range, which the caller's
        // ASSERT_TRUE(moved) then reports. Row 1 is the second trash button found, while the
        // restore is started from the first row.
        return trashes.value(row);
    };
    const Case cases[] = {
        {"left on the list", {}},
        {"Refresh",
         [](BackupsWindow& w) -> QWidget* {
             return w.view->findChild<QAbstractButton*>(QStringLiteral("backups-refresh"));
         }},
        {"Show in File Manager",
         [](BackupsWindow& w) -> QWidget* {
             return w.view->findChild<QAbstractButton*>(QStringLiteral("backups-reveal-folder"));
         }},
        {"the other row's trash button", [&](BackupsWindow& w) { return trashOfRow(w, 1); }},
    };
    // Each case gets its own window, folder and store, so the count of one board after the restore
    // holds for every case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackupsWindow w;
        w.backup("Solvarine-backup-1.json", boardDocument("Cells"));
        w.backup("Solvarine-backup-2.json", boardDocument("Tissues"));
        w.open();
        w.view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.view.get()));
        QAbstractButton* restore = w.restoreButtons().front();
        restore->setFocus(Qt::TabFocusReason);
        w.confirmations.answer = true;
        // Stays null when the case leaves the keyboard alone; the final check then expects the
        // focus on the Restore that started the work.
        QWidget* moved = nullptr;
        w.waitForWork([&] {
            QTest::keyClick(restore, Qt::Key_Space);
            // An ASSERT inside this lambda leaves only the lambda: waitForWork still waits and the
            // checks after it still run.
            ASSERT_TRUE(w.model.isBusy());
            if (!c.moveTo) return;
            moved = c.moveTo(w);
            ASSERT_TRUE(moved);
            moved->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), moved);
        });
        ASSERT_EQ(w.boardCount(), 1u);
        EXPECT_EQ(QApplication::focusWidget(), moved ? moved : restore);
    }
}

// The confirmation's default is Restore: Return in the design's alert restores.
TEST(BackupsView, ReturnInTheConfirmationRestores) {
    BackupsWindow w;
    w.backup("Solvarine-backup-1.json", boardDocument("Cells"));
    AlertConfirmations alerts(w.design);
    w.open(alerts);
    bool answered = false;
    // The click below blocks in the alert's own event loop, so the reply has to be queued
    // beforehand; the timer fires once that loop runs and finds the alert as the active modal
    // widget.
    QTimer::singleShot(0, [&] {
        auto* alert = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!alert) return ADD_FAILURE() << "no confirmation";
        auto* confirm = alert->findChild<QAbstractButton*>(QStringLiteral("alert-confirm"));
        EXPECT_TRUE(confirm && confirm->text() == QStringLiteral("Restore"));
        EXPECT_EQ(alert->focusWidget(), confirm) << "Restore is the default";
        QTest::keyClick(alert, Qt::Key_Return);
        answered = true;
        // If Return did not close the alert, rejecting it lets the blocked click return, and the
        // test fails on its expectations instead of hanging.
        if (alert->isVisible()) alert->reject();  // never leaves the test waiting
    });
    w.waitForWork([&] { w.restoreButtons().front()->click(); });
    EXPECT_TRUE(answered);
    EXPECT_EQ(w.boardCount(), 1u);
}

TEST(BackupsView, CancelAndEscapeClearThePendingRestore) {
    BackupsWindow w;
    w.backup("Solvarine-backup-1.json", boardDocument("Cells"));
    w.open();
    w.confirmations.answer = false;
    // No waitForWork here: the answer is given inside the click, so the pending restore can be
    // checked as soon as it returns.
    w.restoreButtons().front()->click();
    EXPECT_FALSE(w.model.pendingRestore());
    EXPECT_EQ(w.confirmations.asked.size(), 1u);

    // The design's own alert, closed with Escape.
    AlertConfirmations alerts(w.design);
    // Drops the view tied to the recording confirmations before another is built on the same
    // model.
    w.view.reset();
    w.open(alerts);
    bool escaped = false;
    // Queued before the click for the same reason as in the Return test. `escaped` is set only
    // after an alert was found and sent the key, so a missing alert also fails the check on it.
    QTimer::singleShot(0, [&] {
        QWidget* alert = QApplication::activeModalWidget();
        ASSERT_TRUE(alert);
        QTest::keyClick(alert, Qt::Key_Escape);
        escaped = true;
    });
    w.restoreButtons().front()->click();
    EXPECT_TRUE(escaped);
    EXPECT_FALSE(w.model.pendingRestore());
    // Lets the pool come to rest before counting, so a restore started by mistake would show up in
    // the board count.
    settle(w.pool);
    EXPECT_EQ(w.boardCount(), 0u) << "nothing was restored";
}

TEST(BackupsView, FailedRestoreShowsItsAlertAndTrashDeletesWithoutAsking) {
    BackupsWindow w;
    // The unreadable file still gets a row with a Restore button; its content only matters once
    // the restore runs.
    const auto bad = w.backup("Solvarine-backup-1.json", "{ not json");
    w.open();
    w.confirmations.answer = true;
    w.waitForWork([&] { w.restoreButtons().front()->click(); });
    QMessageBox* alert = nullptr;
    // The alert is polled for, since it need not exist yet when workFinished arrives.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (alert = w.view->findChild<QMessageBox*>(QStringLiteral("backups-restore-failed"))) !=
                   nullptr;
        },
        5000));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Restore failed"));
    EXPECT_TRUE(alert->text().startsWith(QStringLiteral("Couldn't restore this backup: ")));
    for (QAbstractButton* b : alert->buttons())
        if (b->text() == QStringLiteral("OK")) b->click();
    // Closing the alert has to clear the model's error as well, and that may take a turn of the
    // event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.model.errorMessage().has_value(); }, 5000));

    // Taken after the restore has asked its question, so the later comparison isolates what the
    // deletion asks.
    const std::size_t asked = w.confirmations.asked.size();
    QAbstractButton* trash = nullptr;
    for (auto* b : w.view->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("Delete backup")) trash = b;
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->toolTip(), QStringLiteral("Delete backup"));
    trash->click();
    // Checked right after the click, so the file must be deleted before the click returns; the
    // empty state below must likewise appear without a Refresh.
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_EQ(w.confirmations.asked.size(), asked) << "deleting asks nothing";
    EXPECT_TRUE(w.view->findChild<QWidget*>(QStringLiteral("backups-empty"))->isVisible());
}

TEST(BackupsView, PicturesWithTwoRowsAndASummary) {
    BackupsWindow w;
    w.backup("Solvarine-backup-1.json", boardDocument("Cells"));
    w.backup("Solvarine-backup-2.json", boardDocument("Tissues"));
    w.open();
    w.confirmations.answer = true;
    w.waitForWork([&] { w.restoreButtons().front()->click(); });
    w.view->resize(560, 440);
    grabInBothAppearances(w.design, w.view.get(), QStringLiteral("backups-window"));
    // At the larger text the window grows to what its content needs, never below its minimum.
    w.design.accessibility().setTextScale(1.5);
    // Lets the new text scale reach the layouts before minimumSizeHint() is read; the second call
    // applies the resize before the pictures are taken.
    QCoreApplication::processEvents();
    // expandedTo takes the larger value in each dimension: a hint of 600 by 300 would give 600 by
    // 320.
    w.view->resize(w.view->minimumSizeHint().expandedTo(QSize(480, 320)));
    QCoreApplication::processEvents();
    grabInBothAppearances(w.design, w.view.get(), QStringLiteral("backups-window-text-scale-1.5"));
}

}  // namespace
}  // namespace kelvra::test
