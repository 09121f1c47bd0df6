// The export and import commands as the running application offers them: the library row's
// exports, the File menu's imports with Edit > Undo, the detail panel's exports of the selected
// concept, the progress overlay and the error alert; files through a fake panel.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUndoStack>

#include <deque>
#include <fstream>

#include "app/shell/application_shell.h"
#include "data/services/workspace/auto_backup_service.h"
#include "data/services/workspace/export_service.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "presentation/design/dialogs.h"
#include "presentation/viewmodels/backups/backups_view_model.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/components/toast_center.h"
#include "presentation/viewmodels/export/export_view_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/workspace/onboarding_view_model.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/components/success_toast.h"
#include "presentation/views/detail_window/detail_panel_window.h"
#include "presentation/views/library/board_list.h"
#include "presentation/views/main_window/export_progress_overlay.h"
#include "presentation/views/main_window/single_windows.h"
#include "shared/files.h"
#include "support/png_grab.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;

// Drives the real shell and container through menu actions, key presses and modal boxes, then
// checks the repositories, the written files and what the windows show. The queued dialogs take
// the place of the file panels: a test pushes paths before it triggers a command, and an empty
// queue answers as a cancelled panel does. The container is built with the fixture, `show()` adds
// the shell over it, and `finish` wraps a command that ends in `commandFinished`. A board count
// taken before an import is the measure for both the import and its undo. Modal questions block
// the code that raises them, so their answers are put on timers before the command starts.
class QueuedFileDialogs final : public FileDialogs {
public:
    std::deque<QString> saves, opens;
    std::vector<SaveFileRequest> saveRequests;
    std::vector<QWidget*> parents;
    // Runs inside the first `saveFile` call after it is set, while the caller still waits for its
    // answer, so a test can look at the windows at that moment.
    std::function<void()> whileSaveOpen;
    std::optional<QString> saveFile(QWidget* parent, const SaveFileRequest& request) override {
        saveRequests.push_back(request);
        parents.push_back(parent);
        // The callback is swapped for an empty one before it runs, so it happens once, even if it
        // were to lead to another save request.
        if (whileSaveOpen) std::exchange(whileSaveOpen, {})();
        if (saves.empty()) return std::nullopt;
        QString next = saves.front();
        saves.pop_front();
        return next;
    }
    std::optional<QString> openFile(QWidget* parent, const OpenFileRequest& request) override {
        parents.push_back(parent);
        // The expectation applies to both the board and the workspace import, which must offer the
        // same filter. A mismatch fails the test but still hands out the queued path, so the
        // command can go on.
        EXPECT_EQ(request.nameFilters, QStringList{QStringLiteral("Workspace (*.json *.svjson)")});
        if (opens.empty()) return std::nullopt;
        QString next = opens.front();
        opens.pop_front();
        return next;
    }
};

class ExportCommandsShellTest : public ::testing::Test {
protected:
    // The shell was built over `*c`, so it goes before the container. `settle()` runs while the
    // harness, the dialogs and the temporary folder still exist, since members are destroyed only
    // after this body.
    ~ExportCommandsShellTest() override {
        shell.reset();
        c.reset();
        settle();
    }

    // Returns the main window once the start-up task has finished, a graph is current and the
    // window is active. The checks are EXPECTs because ASSERT needs a void function, so a failed
    // wait is reported and the caller still gets the window.
    QMainWindow* show() {
        shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
        QMainWindow* window = shell->showMainWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 10000));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return c->canvas.graphViewModel->currentGraph().has_value(); }, 10000));
        // The board export test compares the panel's parent with this window, which only works if
        // it is the active one before a command runs.
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 5000));
        return window;
    }
    // Runs a command and waits until its work has delivered.
    template <class F>
    void finish(F command) {
        // The signal is connected before the command runs, so a command that finishes within its
        // own call is counted too. A command that does not emit `commandFinished` would use up the
        // whole 20 seconds and fail, so steps that end in another way are waited for differently.
        int finished = 0;
        auto connection = QObject::connect(c->exports.exportViewModel.get(),
                                           &ExportViewModel::commandFinished, [&] { ++finished; });
        command();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished > 0; }, 20000)) << "the command never finished";
        // The slot holds a reference to the local `finished`, so it must be disconnected before
        // this function returns; the view model outlives the call.
        QObject::disconnect(connection);
        settle();
    }
    QString file(const char* name) { return QString::fromStdString((dir.path() / name).string()); }

    TempDir dir;
    // Declared before the harness because the harness keeps its address. Members are destroyed in
    // reverse order, so the dialogs also outlast the harness and the container.
    QueuedFileDialogs dialogs;
    ShellHarness harness = [this] {
        ShellHarness h{dir / "store.sqlite"};
        h.fileDialogs = &dialogs;
        return h;
    }();
    // Built together with the fixture rather than in `show()`, so a test can change the
    // container's state before any window exists, as the overlay test does with the onboarding.
    std::unique_ptr<DIContainer> c = harness.build();
    std::unique_ptr<ApplicationShell> shell;
};

// Follows one board out to a file and back in: the export comes from the library row's menu, the
// import and the undo from the main window's actions.
TEST_F(ExportCommandsShellTest, BoardRowExportThenImportBoardThenUndo) {
    QMainWindow* window = show();
    const std::size_t boards = c->stores.graphRepository->fetchAllGraphs().size();
    auto* list = window->findChild<BoardListView*>();
    ASSERT_TRUE(list);
    // The menu is made directly for row 0 and not popped up, so no menu event loop has to be
    // answered. The test deletes it once the export is done, since the action triggered below
    // belongs to it.
    QMenu* menu = list->makeRowMenu(0, window);
    auto* exportBoard = menu->findChild<QAction*>(QStringLiteral("sidebar-menu-export-board"));
    ASSERT_TRUE(exportBoard);
    dialogs.saves = {file("board.json")};
    finish([&] { exportBoard->trigger(); });
    ASSERT_TRUE(fs::exists(dir.path() / "board.json"));
    EXPECT_EQ(dialogs.saveRequests.back().title, QStringLiteral("Export Board"));
    EXPECT_EQ(dialogs.parents.back(), window) << "the panel belongs to the window in front";
    EXPECT_TRUE(c->exports.exportViewModel->lastSummary()->starts_with("Exported \u201C"));
    delete menu;

    dialogs.opens = {file("board.json")};
    finish([&] { window->findChild<QAction*>(QStringLiteral("menu-import-board"))->trigger(); });
    // Only the first 13 characters are compared, which fixes the count of 1 and leaves the rest of
    // the sentence open.
    EXPECT_EQ(c->exports.exportViewModel->lastSummary()->substr(0, 13), "Imported 1 ma");
    // The import adds a board next to the exported one and does not replace it, so the count goes
    // up by one although the file came from this same store.
    EXPECT_EQ(c->stores.graphRepository->fetchAllGraphs().size(), boards + 1);
    QAction* undo = window->findChild<QAction*>(QStringLiteral("menu-undo"));
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Import Board"));
    undo->trigger();
    // The summary changes when the undo's work has delivered, which may be after `trigger()`
    // returns, so the count below is read only after this wait.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return c->exports.exportViewModel->lastSummary() ==
                   std::optional<std::string>("Undid import (1 map removed).");
        },
        20000));
    EXPECT_EQ(c->stores.graphRepository->fetchAllGraphs().size(), boards);
    // The import was the only step, so nothing is left to undo. Redo stays off as well: an import
    // that was undone is not offered again.
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("menu-redo"))->isEnabled());
    // The result showed as a toast.
    EXPECT_TRUE(c->diagnostics.toastCenter->current().has_value());
}

// Ctrl+Z (Edit > Undo) undoes the concept deletion while its toast is up, as the shortcut list
// promises, and only then the import beneath it.
TEST_F(ExportCommandsShellTest, UndoTakesBackTheDeletionOfTheToastBeforeTheImport) {
    // Two things can be undone here, made in the order import, then deletion. The one menu action
    // must take them back in the reverse order and change its text to name the next one.
    QMainWindow* window = show();
    const std::size_t boards = c->stores.graphRepository->fetchAllGraphs().size();
    { std::ofstream(dir.path() / "one.json") << c->stores.exportService->exportWorkspace(); }
    dialogs.opens = {file("one.json")};
    finish([&] { window->findChild<QAction*>(QStringLiteral("menu-import-workspace"))->trigger(); });
    ASSERT_GT(c->stores.graphRepository->fetchAllGraphs().size(), boards);

    const Uuid root = *c->canvas.graphViewModel->currentGraph()->rootNodeId;
    const auto children = c->stores.nodeRepository->fetchChildren(root);
    ASSERT_FALSE(children.empty());
    auto* edits = c->selectedConcept.editsModel.get();
    // A child of the root is deleted, not the root itself, so the board stays in place and the
    // later board counts tell of the import alone.
    edits->deleteNode(children.front().id);
    // The deletion has an undo of its own in the edits model. Waiting for it ensures the menu has
    // a deletion to name before its text is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits->pendingDeleteUndo().has_value(); }, 10000));
    ASSERT_FALSE(c->stores.nodeRepository->fetch(children.front().id));

    QAction* undo = window->findChild<QAction*>(QStringLiteral("menu-undo"));
    EXPECT_EQ(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Delete Concept"));
    undo->trigger();
    // The deletion's undo is recognised by the concept being back in the repository, while the
    // import's undo further down is awaited through `commandFinished`.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return c->stores.nodeRepository->fetch(children.front().id).has_value(); }, 10000))
        << "the deletion came back";
    EXPECT_GT(c->stores.graphRepository->fetchAllGraphs().size(), boards) << "the import is still there";
    // The menu text may follow a moment after the concept is restored. Triggering before it names
    // the import would leave open which of the two steps the action takes.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return undo->text() == QStringLiteral("Undo Import Workspace"); }, 5000))
        << undo->text().toStdString();
    finish([&] { undo->trigger(); });
    EXPECT_EQ(c->stores.graphRepository->fetchAllGraphs().size(), boards);
}

// With the start page showing, its empty topic field has the keyboard; it has nothing of its own
// to undo, so Ctrl+Z there is the Edit menu's Undo and takes back the import. Once something is
// typed, Ctrl+Z is the field's again and the next import stays.
TEST_F(ExportCommandsShellTest, CtrlZInTheStartPagesEmptyTopicFieldUndoesTheImport) {
    // Runs the same import twice with the topic field focused, first empty and then with text in
    // it, to show who gets Ctrl+Z in each case.
    QMainWindow* window = show();
    // The ids are copied first because closing a board changes the manager's own list, which must
    // not be the one the loop walks over. With all of them closed, the start page shows.
    const std::vector<Uuid> open = c->workspace.manager->openBoardIds();
    for (const Uuid& id : open) c->workspace.manager->close(id);
    // The start page's topic field with the keyboard (the page is made anew as the workspace
    // changes).
    const auto topicField = [&]() -> QPlainTextEdit* {
        QPlainTextEdit* topic = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Cleared on each poll, so a field seen in an earlier round, whose page may have
                // been replaced since, is not returned.
                topic = nullptr;
                for (auto* field : window->findChildren<QPlainTextEdit*>(QStringLiteral("new-board-input")))
                    if (field->isVisible()) topic = field;
                return topic != nullptr;
            },
            5000))
            << "the start page";
        // The focus is set by hand each time, because a page made anew brings a new field that did
        // not inherit the keyboard from the old one.
        if (topic) topic->setFocus(Qt::OtherFocusReason);
        return topic;
    };
    ASSERT_TRUE(topicField());
    const std::size_t boards = c->stores.graphRepository->fetchAllGraphs().size();
    { std::ofstream(dir.path() / "one.json") << c->stores.exportService->exportWorkspace(); }
    QAction* import = window->findChild<QAction*>(QStringLiteral("menu-import-workspace"));
    dialogs.opens = {file("one.json")};
    finish([&] { import->trigger(); });
    ASSERT_GT(c->stores.graphRepository->fetchAllGraphs().size(), boards);
    // Looked up again after the import: the pointer checked before it may belong to a page that no
    // longer exists.
    QPlainTextEdit* topic = topicField();
    ASSERT_TRUE(topic);
    ASSERT_TRUE(topic->toPlainText().isEmpty());
    // The keys go to the field, not to the action, so this also proves that an empty field lets
    // the shortcut through to the Edit menu.
    finish([&] { QTest::keySequence(topic, QKeySequence(QStringLiteral("Ctrl+Z"))); });
    EXPECT_EQ(c->stores.graphRepository->fetchAllGraphs().size(), boards);

    dialogs.opens = {file("one.json")};
    finish([&] { import->trigger(); });
    const std::size_t imported = c->stores.graphRepository->fetchAllGraphs().size();
    ASSERT_GT(imported, boards);
    topic = topicField();
    ASSERT_TRUE(topic);
    QTest::keyClicks(topic, QStringLiteral("Photosynthesis"));
    // Not wrapped in `finish`, because no export command is expected to run; that wait would time
    // out. One press is enough to clear the word, since the editor joins consecutive typing into a
    // single undo step.
    QTest::keySequence(topic, QKeySequence(QStringLiteral("Ctrl+Z")));
    settle();
    EXPECT_TRUE(topic->toPlainText().isEmpty()) << "the typing was taken back";
    EXPECT_EQ(c->stores.graphRepository->fetchAllGraphs().size(), imported) << "the import stays";
}

// Work done in an imported board since the import is named before the undo would remove it:
// Cancel keeps everything and the step, Remove All takes the board with it.
TEST_F(ExportCommandsShellTest, UndoOfAnImportAsksBeforeRemovingABoardChangedSince) {
    // The undo of an import whose board was changed since is triggered twice: the first question
    // is cancelled, the second confirmed. The order matters, because confirming removes the board
    // that the cancelled round checks for.
    QMainWindow* window = show();
    const std::size_t boards = c->stores.graphRepository->fetchAllGraphs().size();
    { std::ofstream(dir.path() / "board.json") << c->stores.exportService->exportWorkspace(); }
    dialogs.opens = {file("board.json")};
    finish([&] { window->findChild<QAction*>(QStringLiteral("menu-import-board"))->trigger(); });
    std::optional<KnowledgeGraphInfo> imported;
    // The imported copy is told from the original by the suffix on its title.
    for (const auto& g : c->stores.graphRepository->fetchAllGraphs())
        if (g.title.ends_with(" (Imported)")) imported = g;
    ASSERT_TRUE(imported);
    // A note on the board's root is enough to count as work done since the import, and it is what
    // makes the undo ask.
    c->stores.noteRepository->upsert(*imported->rootNodeId, "worked on since");

    QAction* undo = window->findChild<QAction*>(QStringLiteral("menu-undo"));
    for (const QString& press : {QStringLiteral("alert-cancel"), QStringLiteral("alert-confirm")}) {
        QString title, message;
        QStringList buttons;
        // The question comes once the boards were read: answered from the alert's own event loop.
        QTimer answer;
        // A repeating timer is used and not a single shot, because the alert appears only after
        // some work and a single try could come too early. It looks every 20 ms until a modal
        // widget is up.
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* alert = QApplication::activeModalWidget();
            if (!alert) return;
            // Stopped before the click, so a later tick cannot press a button in another alert.
            answer.stop();
            title = alert->findChild<QLabel*>(QStringLiteral("alert-title"))->text();
            message = alert->findChild<QLabel*>(QStringLiteral("alert-message"))->text();
            for (auto* b : alert->findChildren<QAbstractButton*>()) buttons << b->objectName();
            alert->findChild<QAbstractButton*>(press)->click();
        });
        answer.start();
        // Cancelling counts as finishing too: both rounds rely on `commandFinished` to end the
        // wait.
        finish([&] { undo->trigger(); });
        EXPECT_EQ(title, QStringLiteral("Undo Import Board?"));
        EXPECT_TRUE(message.startsWith(QStringLiteral("The map this import added has changed since: \u201C")))
            << message.toStdString();
        EXPECT_FALSE(buttons.contains(QStringLiteral("alert-alternative"))) << "nothing else to remove";
        if (press == QStringLiteral("alert-cancel")) {
            EXPECT_TRUE(c->stores.graphRepository->fetchGraph(imported->id)) << "nothing went";
            EXPECT_EQ(undo->text(), QStringLiteral("Undo Import Board")) << "the step is still there";
        }
    }
    EXPECT_FALSE(c->stores.graphRepository->fetchGraph(imported->id));
    EXPECT_EQ(c->stores.graphRepository->fetchAllGraphs().size(), boards);
    EXPECT_EQ(c->exports.exportViewModel->lastSummary(), "Undid import (1 map removed).");
}

// Exports a child of the root twice from the detail panel and reads the files back, to show that
// the export covers the chosen concept's subtree and not the whole board.
TEST_F(ExportCommandsShellTest, DetailPanelExportsStartAtTheSelectedConcept) {
    show();
    const Uuid board = *c->canvas.graphViewModel->activeBoardId();
    const Uuid root = *c->canvas.graphViewModel->currentGraph()->rootNodeId;
    const auto children = c->stores.nodeRepository->fetchChildren(root);
    ASSERT_FALSE(children.empty());
    const NodeInfo& chosen = children.front();
    c->canvas.viewportModel->setSelectedNodeId(chosen.id);
    // The selection follows the canvas with a delay, and the export starts from what is selected,
    // so the panel is opened only once the selection has caught up.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return c->selectedConcept.selection->nodeId() == std::optional<Uuid>(chosen.id); }, 10000));
    shell->windows().open("detail-panel");
    auto* panelWindow = qobject_cast<DetailPanelWindow*>(shell->windows().window("detail-panel"));
    ASSERT_TRUE(panelWindow);

    // PDF goes first and Markdown second, so the summary checked after the loop is the Markdown
    // one.
    for (const QString& format : {QStringLiteral("Export as PDF"), QStringLiteral("Export as Markdown")}) {
        dialogs.saves = {format.endsWith("PDF") ? file("concept.pdf") : file("concept.md")};
        // Queued before `chooseExport()` is called, so it fires from the message box's own event
        // loop, when the box is the active modal widget. Posted afterwards, it would not run,
        // since the call blocks until a button is pressed.
        QTimer::singleShot(0, [format] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == format) b->click();
        });
        finish([&] { panelWindow->chooseExport(); });
    }
    const std::string title = chosen.title;
    EXPECT_EQ(c->exports.exportViewModel->lastSummary(), "Exported \u201C" + title + "\u201D to Markdown.");
    const std::string md = *files::readAll(dir.path() / "concept.md");
    EXPECT_TRUE(md.starts_with("# " + title)) << md;
    // The search also matches deeper headings, since "## Title" contains "# Title", so the root's
    // title may not appear as a heading of any level.
    EXPECT_EQ(md.find("# " + c->stores.nodeRepository->fetch(root)->title + "\n"), std::string::npos)
        << "the board's root is not part of the subtree";
    // A PDF file begins with these five characters, which shows that the first round wrote a PDF
    // and not Markdown under that name.
    EXPECT_EQ(files::readAll(dir.path() / "concept.pdf")->substr(0, 5), "%PDF-");
    (void)board;
}

// Covers both ends of the status shown over the main window: the busy overlay while a command is
// open, and the alert after a command fails.
TEST_F(ExportCommandsShellTest, OverlayWhileBusyAndTheErrorAlert) {
    c->workspace.onboardingViewModel->complete();  // no tour card to take the first focus under the overlay
    QMainWindow* window = show();
    auto* overlay = window->findChild<ExportProgressOverlay*>();
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(overlay->isVisible());
    // The workspace export is busy from before its panel: the overlay is up while the panel is.
    dialogs.whileSaveOpen = [&] {
        // These checks run inside the fake panel's `saveFile`, which is the one moment the
        // workspace export can be observed half done.
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_EQ(overlay->text(), QStringLiteral("Working\u2026"));
        grabInBothAppearances(shell->design(), window, QStringLiteral("export-overlay"));
    };
    // No path is queued, so the panel is cancelled as soon as the callback returns. The overlay is
    // checked right after `trigger()` without a wait, so the busy state has to end within the
    // call.
    window->findChild<QAction*>(QStringLiteral("menu-export-workspace"))->trigger();
    EXPECT_FALSE(overlay->isVisible()) << "a cancelled panel ends the busy state";

    // A corrupt file fails with the alert; its OK clears the message.
    std::ofstream(dir.path() / "bad.svjson") << "not a workspace";
    dialogs.opens = {file("bad.svjson")};
    finish([&] { window->findChild<QAction*>(QStringLiteral("menu-import-workspace"))->trigger(); });
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The search assigns `alert` as it polls, so the pointer found by the last poll is the
            // one used below.
            return (alert = window->findChild<QMessageBox*>(QStringLiteral("export-error-alert"))) != nullptr;
        },
        5000));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Export error"));
    EXPECT_EQ(alert->text(), QStringLiteral("Unable to read this file. It may be corrupted."));
    for (QAbstractButton* b : alert->buttons())
        if (b->text() == QStringLiteral("OK")) b->click();
    // The message is cleared in the status model, not just hidden with the alert, so the same
    // error would not still be standing there afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c->exports.exportStatus->errorMessage().has_value(); }, 5000));
}

}  // namespace
}  // namespace kelvra::test

namespace kelvra::test {
namespace {

// Follows a backup from the menu to its restore and back. The restore is confirmed in the backups
// window, yet its undo is taken from the main window's Edit menu.
TEST_F(ExportCommandsShellTest, BackupsWindowOpensOnceAndItsRestoreIsTheEditMenusUndo) {
    QMainWindow* window = show();
    const std::size_t boards = c->stores.graphRepository->fetchAllGraphs().size();
    // A snapshot of the workspace as the writer makes it.
    ASSERT_TRUE(c->exports.autoBackupService->writeSnapshot());
    QAction* menuBackups = window->findChild<QAction*>(QStringLiteral("menu-backups"));
    ASSERT_TRUE(menuBackups);
    menuBackups->trigger();
    QWidget* backups = shell->windows().window("backups");
    ASSERT_TRUE(backups);
    menuBackups->trigger();
    EXPECT_EQ(shell->windows().window("backups"), backups) << "one window, brought forward";
    EXPECT_TRUE(backups->isVisible());
    // The sample board's making may have had the writer keep snapshots already; the newest holds
    // the workspace as it is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->exports.backupsViewModel->backups().empty(); }, 5000))
        << c->exports.autoBackupService->backupsURL().string();

    QApplication::setActiveWindow(backups);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == backups; }, 5000));
    // The button is searched by its text among the alert's children only, so the window's own
    // restore button, which raises the alert, is not pressed again.
    QTimer::singleShot(0, [] {
        QWidget* alert = QApplication::activeModalWidget();
        ASSERT_TRUE(alert);
        for (auto* b : alert->findChildren<QAbstractButton*>())
            if (b->text() == QStringLiteral("Restore")) b->click();
    });
    // Counts the backups model's own signal for the restore and for its undo alike. Waiting for
    // exactly 1 and then exactly 2 also shows that each emits it once.
    int done = 0;
    auto connection =
        QObject::connect(c->exports.backupsViewModel.get(), &BackupsViewModel::workFinished, [&] { ++done; });
    backups->findChild<QAbstractButton*>(QStringLiteral("backup-restore"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 1; }, 20000));
    // A restore adds the snapshot's boards next to the existing ones and does not replace them:
    // with 1 board before, there are 2 after it, and the undo goes back to 1.
    EXPECT_EQ(c->stores.graphRepository->fetchAllGraphs().size(), 2 * boards);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return c->workspace.sidebarViewModel->boards().size() == 2 * boards; }, 5000))
        << "the library shows the restored boards";

    QAction* undo = window->findChild<QAction*>(QStringLiteral("menu-undo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return undo->text() == QStringLiteral("Undo Restore Backup"); }, 5000))
        << undo->text().toStdString();
    undo->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 2; }, 20000));
    EXPECT_EQ(c->stores.graphRepository->fetchAllGraphs().size(), boards);
    // The slot refers to the local counter, while the view model lives on until the fixture is
    // destroyed.
    QObject::disconnect(connection);
}

// In Help's search field, a held Ctrl+Z takes back the typing and stops there; a fresh press then
// undoes the import, and its toast shows over Help, where the user pressed it.
TEST_F(ExportCommandsShellTest, UndoFromHelpStopsAtItsFieldThenShowsItsToastOverHelp) {
    // Undo is pressed in a second window here, so three things are at stake: the field's own undo,
    // the main window's step beneath it and the window the toast appears in.
    QMainWindow* window = show();
    const std::size_t boards = c->stores.graphRepository->fetchAllGraphs().size();
    { std::ofstream(dir.path() / "one.json") << c->stores.exportService->exportWorkspace(); }
    dialogs.opens = {file("one.json")};
    finish([&] { window->findChild<QAction*>(QStringLiteral("menu-import-workspace"))->trigger(); });
    const std::size_t imported = c->stores.graphRepository->fetchAllGraphs().size();
    ASSERT_GT(imported, boards);
    // The import's own toast is put away first, so the toast looked for at the end can only come
    // from the undo.
    c->diagnostics.toastCenter->dismiss();
    QUndoStack* steps = ApplicationShell::undoStackOf(window);
    ASSERT_EQ(steps->count(), 1);

    QWidget* help = shell->windows().open(QStringLiteral("help"));
    ASSERT_TRUE(help);
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    auto* field = help->findChild<QLineEdit*>(QStringLiteral("help-search-field"));
    ASSERT_TRUE(field);
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(field, QStringLiteral("backup"));
    // Held: one press and its repeats.
    QTest::simulateEvent(field, true, Qt::Key_Z, Qt::ControlModifier, QString(), false);
    // The last argument marks these nine events as auto-repeats, in contrast to the first press.
    // The field runs out of typing to take back while the key is still down, and the repeats must
    // then go nowhere.
    for (int i = 0; i < 9; ++i)
        QTest::simulateEvent(field, true, Qt::Key_Z, Qt::ControlModifier, QString(), true);
    QTest::simulateEvent(field, false, Qt::Key_Z, Qt::ControlModifier, QString(), false);
    EXPECT_EQ(field->text(), QString());
    settle();
    // The stack holds one step, so index 1 means the import still stands and 0 would mean that it
    // was undone.
    EXPECT_EQ(steps->index(), 1) << "a repeat reached the window's Undo";
    EXPECT_EQ(c->stores.graphRepository->fetchAllGraphs().size(), imported);

    // The field is empty now, as it was at the end of the held press, but this press is a new one,
    // and that is what lets it reach the window's Undo.
    finish([&] { QTest::keySequence(field, QKeySequence(QStringLiteral("Ctrl+Z"))); });
    EXPECT_EQ(c->stores.graphRepository->fetchAllGraphs().size(), boards);
    const QString summary = QString::fromStdString(c->exports.exportViewModel->lastSummary().value_or(""));
    ASSERT_TRUE(summary.startsWith(QStringLiteral("Undid import")));
    // The toast's card on screen, and the window it shows in.
    const auto toastWindow = [&]() -> QWidget* {
        // Widgets of all windows are searched, because the question is which window the toast
        // chose. Matching the message as well as the visibility keeps any other toast card out.
        for (QWidget* w : QApplication::allWidgets()) {
            auto* card = qobject_cast<SuccessToast*>(w);
            if (card && card->isVisible() && card->displayMessage() == summary) return card->window();
        }
        return nullptr;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return toastWindow() != nullptr; }, 5000)) << "no toast";
    EXPECT_EQ(toastWindow(), help) << "the toast showed over "
                                   << (toastWindow() ? toastWindow()->objectName().toStdString() : "nothing");
    EXPECT_EQ(QApplication::activeWindow(), help);
}

}  // namespace
}  // namespace kelvra::test
