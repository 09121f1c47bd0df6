// The running shell offscreen over a private store: what its windows show a new user and how
// they follow the models (the key notice of a first start, names after a rename).

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSpinBox>
#include <QTextEdit>
#include <QUndoCommand>
#include <QUndoGroup>
#include <QUndoStack>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/shell/application_shell.h"
#include "data/media/media_folders.h"
#include "data/services/diagnostics/diagnostic_logger.h"
#include "domain/entities/errors.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/components/toast_center.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "presentation/viewmodels/settings/settings_router.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/viewmodels/workspace/workspace_tab_model.h"
#include "presentation/views/components/success_toast.h"
#include "presentation/views/concept/concept_tab.h"
#include "presentation/views/help/help_view.h"
#include "presentation/views/main_window/single_windows.h"
#include "presentation/views/settings/settings_view.h"
#include "presentation/views/workspace/workspace_tab_bar.h"
#include "support/png_grab.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

class ShellWindowsTest : public ::testing::Test {
protected:
    ~ShellWindowsTest() override {
        shell.reset();
        settle();
    }

    // Shows the main window and waits for the start-up task (a first start: the sample board).
    void start() {
        shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
        shell->showMainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 20000));
    }
    template <class T = QWidget>
    T* find(QWidget* root, const char* name) {
        return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    std::string libraryTitle(const Uuid& id) {
        for (const auto& row : c->workspace.sidebarViewModel->boards())
            if (row.id == id) return row.title;
        return {};
    }
    // A concept of the board on the canvas with a parent and no children.
    std::optional<NodeInfo> aLeafOnTheCanvas() {
        std::optional<NodeInfo> leaf;
        for (const NodeInfo& node : c->canvas.graphViewModel->allNodes())
            if (node.parentId && c->stores.nodeRepository->fetchChildren(node.id).empty()) leaf = node;
        return leaf;
    }
    // A leaf selected on the canvas whose notes can no longer be read: its deletion is refused.
    std::optional<NodeInfo> aSelectedLeafWhoseNotesCannotBeRead() {
        std::optional<NodeInfo> leaf = aLeafOnTheCanvas();
        if (!leaf) return std::nullopt;
        c->canvas.viewportModel->setSelectedNodeId(leaf->id);
        if (!QTest::qWaitFor([&] { return c->selectedConcept.selection->node().has_value(); }))
            return std::nullopt;
        c->stores.persistenceController->runUnitOfWork(
            [](StoreContext& store) { store.execute("ALTER TABLE Note RENAME TO NoteAside"); });
        return leaf;
    }
    std::string tabTitle(const Uuid& id) {
        const auto& titles = c->workspace.tabModel->boardTitles();
        const auto it = titles.find(id);
        return it == titles.end() ? std::string() : it->second;
    }

    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    std::unique_ptr<DIContainer> c = harness.build();
    std::unique_ptr<ApplicationShell> shell;
};

TEST_F(ShellWindowsTest, AFirstStartWithoutAKeySaysOnceWhatToDo) {
    start();
    auto* banner = find(shell->mainWindow(), "provider-key-banner");
    ASSERT_TRUE(banner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isVisible(); }));
    auto* open = find<QAbstractButton>(banner, "provider-key-banner-open-settings");
    ASSERT_TRUE(open);
    open->click();
    ASSERT_TRUE(shell->settingsWindow());
    EXPECT_TRUE(shell->settingsWindow()->isVisible());
    auto* settings = static_cast<SettingsView*>(shell->settingsWindow());
    EXPECT_EQ(settings->currentPage(), settings->page(SettingsTab::aiProvider)) << "where the key goes";
    EXPECT_FALSE(banner->isVisible()) << "said once";
}

TEST_F(ShellWindowsTest, AStoredKeyMeansNoNotice) {
    c->ai.keychain->saveAPIKey("sk-test", "openai");
    start();
    auto* banner = find(shell->mainWindow(), "provider-key-banner");
    ASSERT_TRUE(banner);
    settle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(banner->isVisible());
}

// A rename reaches the tab and the library entry: of the board in the library (which the root's
// card on the canvas shows too), and of its root on the canvas (stored, then the board reloaded,
// as the concept's rename does).
TEST_F(ShellWindowsTest, ARenameOfABoardOrItsRootRefreshesItsTabAndLibraryEntry) {
    start();
    const Uuid board = *c->workspace.manager->activeBoardId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tabTitle(board).empty() && !libraryTitle(board).empty(); }));
    auto& graph = *c->canvas.graphViewModel;
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph.currentGraph() && !graph.layoutNodes().empty(); }));
    ASSERT_EQ(graph.currentGraph()->id, board);

    c->workspace.sidebarViewModel->renameBoard(board, "Renamed Board");
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabTitle(board) == "Renamed Board"; }))
        << "tab: " << tabTitle(board);
    EXPECT_EQ(libraryTitle(board), "Renamed Board");
    EXPECT_TRUE(QTest::qWaitFor([&] { return graph.layoutNodes().front().title == "Renamed Board"; }))
        << "canvas: " << graph.layoutNodes().front().title;

    auto root = c->stores.nodeRepository->fetch(*c->stores.graphRepository->fetchGraph(board)->rootNodeId);
    ASSERT_TRUE(root);
    root->title = "Renamed Root";
    c->stores.nodeRepository->update(*root);
    bool reloaded = false;
    c->canvas.graphViewModel->reload([&] { reloaded = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabTitle(board) == "Renamed Root"; }))
        << "tab: " << tabTitle(board);
    EXPECT_TRUE(QTest::qWaitFor([&] { return libraryTitle(board) == "Renamed Root"; }))
        << "library: " << libraryTitle(board);
}

// Quit from the menu takes every window away before the application is asked to end (which
// may then wait for a generation to stop).
TEST_F(ShellWindowsTest, QuitHidesEveryWindowBeforeTheApplicationEnds) {
    start();
    shell->openSettings();
    shell->windows().open(QStringLiteral("diagnostics"));
    QStringList visibleAtQuit{QStringLiteral("<not asked>")};
    shell->setQuitAction([&] {
        visibleAtQuit.clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) visibleAtQuit << w->objectName();
    });
    auto* quit = shell->mainWindow()->findChild<QAction*>(QStringLiteral("menu-quit"));
    ASSERT_TRUE(quit);
    quit->trigger();
    EXPECT_TRUE(visibleAtQuit.isEmpty()) << visibleAtQuit.join(QStringLiteral(", ")).toStdString();
}

// The account controls are the real ones: the top bar's menu, the profile window and the two
// account tabs of the settings window.
TEST_F(ShellWindowsTest, TheAccountWindowsAreTheRealOnes) {
    start();
    auto* menu = shell->mainWindow()->findChild<QMenu*>(QStringLiteral("user-menu-items"));
    ASSERT_TRUE(menu);
    QStringList names;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) names << a->text();
    EXPECT_EQ(names, (QStringList{"Register…", "Log in…", "Settings…"}));
    QWidget* profile = shell->windows().open(QStringLiteral("profile"));
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->findChild<QWidget*>(QStringLiteral("profile-first-name")));
    QWidget* settings = shell->openSettings();
    ASSERT_TRUE(settings);
    auto* consultant = settings->findChild<QWidget*>(QStringLiteral("setting-page-reviewer"));
    ASSERT_TRUE(consultant);
    EXPECT_TRUE(consultant->findChild<QWidget*>(QStringLiteral("reviewer-profession")));
    auto* privacy = settings->findChild<QWidget*>(QStringLiteral("setting-page-privacy"));
    ASSERT_TRUE(privacy);
    EXPECT_TRUE(privacy->findChild<QWidget*>(QStringLiteral("privacy-download-data")));
}

// The creator profile window is the real one, at its size, loading until a creator is named.
TEST_F(ShellWindowsTest, TheCreatorProfileWindowIsTheRealOne) {
    start();
    QWidget* window = shell->windows().open(QStringLiteral("creator-profile"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Creator Profile");
    EXPECT_EQ(window->size(), QSize(560, 620));
    EXPECT_EQ(window->minimumSize(), QSize(480, 520));
    auto* loading = find(window, "creator-profile-loading");
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->isVisibleTo(window));
}

// A press on the active board's tab shows that board, from a post page or from the user's posts.
TEST_F(ShellWindowsTest, TheActiveBoardsTabGoesBackToTheBoard) {
    start();
    auto* bar = shell->mainWindow()->findChild<WorkspaceTabBar*>();
    ASSERT_TRUE(bar);
    const Uuid board = *c->workspace.manager->activeBoardId();
    ASSERT_TRUE(bar->tab(board));
    MainRouter& router = *c->workspace.mainRouter;
    struct Row {
        const char* name;
        MainTab page;
        bool post;
    };
    for (const Row& row : {Row{"a post over the board", MainTab::canvas, true},
                           Row{"a post over the user's posts", MainTab::myPosts, true},
                           Row{"the user's posts", MainTab::myPosts, false}}) {
        SCOPED_TRACE(row.name);
        router.setActiveTab(row.page);
        router.setPostDetail(row.post ? std::optional(PostDetailTarget{Uuid::random(), std::nullopt})
                                      : std::nullopt);
        QCoreApplication::processEvents();
        bar->tab(board)->click();
        EXPECT_FALSE(router.postDetail().has_value());
        EXPECT_EQ(router.activeTab(), MainTab::canvas);
        EXPECT_EQ(c->workspace.manager->activeBoardId(), std::optional(board));
    }
}

// The auxiliary windows are heard as windows named by their titles, every text in them is heard
// by its words, and Escape or Ctrl+W closes each from where the keyboard is.
TEST_F(ShellWindowsTest, AuxiliaryWindowsAreNamedWindowsWithNamedTextsAndCloseFromTheKeyboard) {
    start();
    const std::vector<std::pair<const char*, const char*>> windows = {
        {"reviewer-inbox", "Consultant Inbox"},
        {"creator-profile", "Creator Profile"},
        {"help", "Kelvra Help"},
        {"diagnostics", "Diagnostics"},
        {"backups", "Backups"},
        {"logged-events", "Logged Events"},
        {"profile", "Profile"},
    };
    for (const auto& [id, title] : windows) {
        SCOPED_TRACE(id);
        QWidget* window = shell->windows().open(QString::fromLatin1(id));
        ASSERT_TRUE(window);
        QCoreApplication::processEvents();
        QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->role(), QAccessible::Window);
        EXPECT_EQ(frame->text(QAccessible::Name), QString::fromLatin1(title));
        // Every text shown is heard by its words.
        QStringList unnamed;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            for (int i = 0; i < node->childCount(); ++i) {
                QAccessibleInterface* child = node->child(i);
                if (!child || child->state().invisible) continue;
                const bool text = child->role() == QAccessible::StaticText;
                if (text && child->text(QAccessible::Name).trimmed().isEmpty()) {
                    auto* label = qobject_cast<QLabel*>(child->object());
                    if (!label || !label->text().isEmpty() || !label->pixmap().isNull())
                        unnamed << (child->object()
                                        ? QString::fromLatin1(child->object()->metaObject()->className()) +
                                              QLatin1Char('#') + child->object()->objectName()
                                        : QStringLiteral("?"));
                }
                walk(child);
            }
        };
        walk(frame);
        EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();

        for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            SCOPED_TRACE(keys.toString().toStdString());
            window = shell->windows().open(QString::fromLatin1(id));
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            // From where the window puts the keyboard (Help: its empty search field).
            QWidget* focus = QApplication::focusWidget();
            if (!focus || !window->isAncestorOf(focus)) focus = window;
            focus->setFocus(Qt::OtherFocusReason);
            QTest::keySequence(focus, keys);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !shell->windows().isOpen(QString::fromLatin1(id)); }));
        }
    }
}

// The concept's detail window closes from the keyboard (Escape, Ctrl+W, and Ctrl+E as the menu's
// Show/Hide Detail Panel) wherever its focus is, and the application's commands work from it
// (Ctrl+, opens Settings; Ctrl+F the search, over the main window). Escape in the rename field
// ends the rename and leaves the window open.
TEST_F(ShellWindowsTest, TheDetailWindowClosesFromTheKeyboardAndTakesTheApplicationsKeys) {
    start();
    const Uuid board = *c->workspace.manager->activeBoardId();
    const auto nodes = c->canvas.graphViewModel->allNodes();
    ASSERT_FALSE(nodes.empty());
    c->canvas.viewportModel->setSelectedNodeId(nodes.front().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->selectedConcept.selection->nodeId() == nodes.front().id; }));
    const auto openPanel = [&]() -> QWidget* {
        QWidget* window = shell->windows().open(QStringLiteral("detail-panel"));
        if (!window) return nullptr;
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) return nullptr;
        return window;
    };
    const struct {
        const char* name;
        QKeySequence keys;
        bool closes;
        std::function<bool()> done;  // what else the keys did
    } rows[] = {
        {"Escape", QKeySequence(Qt::Key_Escape), true, [] { return true; }},
        {"Ctrl+W", QKeySequence(Qt::CTRL | Qt::Key_W), true,
         [&] { return c->workspace.manager->activeBoardId() == std::optional(board); }},
        {"Ctrl+E", QKeySequence(Qt::CTRL | Qt::Key_E), true, [] { return true; }},
        {"Ctrl+,", QKeySequence(QStringLiteral("Ctrl+,")), false,
         [&] { return shell->settingsWindow() && shell->settingsWindow()->isVisible(); }},
        {"Ctrl+F", QKeySequence(Qt::CTRL | Qt::Key_F), false,
         [&] { return c->workspace.sidebarViewModel->overlay().isPresented; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* window = openPanel();
        ASSERT_TRUE(window);
        // From the title, where the keyboard starts a rename.
        auto* title = find(window, "detail-title");
        ASSERT_TRUE(title);
        title->setFocus(Qt::TabFocusReason);
        QTest::keySequence(QApplication::focusWidget(), row.keys);
        EXPECT_TRUE(QTest::qWaitFor([&] { return row.done(); })) << "the command did not run";
        if (row.closes) {
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return !shell->windows().isOpen(QStringLiteral("detail-panel")); }));
        } else {
            EXPECT_TRUE(shell->windows().isOpen(QStringLiteral("detail-panel"))) << "the window closed";
            shell->windows().dismiss(QStringLiteral("detail-panel"));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !shell->windows().isOpen(QStringLiteral("detail-panel")); }));
        }
    }

    QWidget* window = openPanel();
    ASSERT_TRUE(window);
    auto* title = find(window, "detail-title");
    title->setFocus(Qt::TabFocusReason);
    QTest::keyClick(title, Qt::Key_F2);
    auto* field = find<QLineEdit>(window, "detail-title-edit");
    ASSERT_TRUE(field && field->isVisible());
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(field, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(field->isVisible()) << "the rename goes on";
    EXPECT_TRUE(shell->windows().isOpen(QStringLiteral("detail-panel"))) << "Escape closed the window";
}

// Ctrl+Z and Ctrl+Shift+Z in the concept's window are the application's Undo and Redo: they take
// back the deletion the canvas's toast offers (the window comes forward with the deleted concept's
// parent) and a rename made in the window, and redo a step of the main window even when another
// window with steps of its own was in front just before. A title being edited keeps Ctrl+Z for its
// own typing.
TEST_F(ShellWindowsTest, TheDetailWindowTakesTheApplicationsUndoAndRedo) {
    start();
    NodeRepository& store = *c->stores.nodeRepository;
    const std::optional<NodeInfo> child = aLeafOnTheCanvas();
    ASSERT_TRUE(child);
    const Uuid parent = *child->parentId;
    const std::string parentTitle = store.fetch(parent)->title;
    c->canvas.viewportModel->setSelectedNodeId(child->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->selectedConcept.selection->node().has_value(); }));
    QWidget* window = shell->windows().open(QStringLiteral("detail-panel"));
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* title = find(window, "detail-title");
    auto* field = find<QLineEdit>(window, "detail-title-edit");
    ASSERT_TRUE(title && field);
    // The window in front with the concept's title focused, and keys pressed there.
    const auto focusTitle = [&] {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        title->setFocus(Qt::OtherFocusReason);
    };
    const auto press = [&](const char* keys) {
        focusTitle();
        QTest::keySequence(title, QKeySequence(QString::fromLatin1(keys)));
    };

    ConceptEditsModel& edits = *c->selectedConcept.editsModel;
    edits.deleteNode(child->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits.pendingDeleteUndo().has_value(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->selectedConcept.selection->nodeId() == parent; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }))
        << "the parent's window came forward";
    press("Ctrl+Z");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->selectedConcept.selection->nodeId() == child->id; }))
        << "the deletion did not come back";
    EXPECT_TRUE(store.fetch(child->id).has_value());

    c->canvas.viewportModel->setSelectedNodeId(parent);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto& shown = c->selectedConcept.selection->node();
        return shown && shown->id == parent;
    }));
    focusTitle();
    QTest::keyClick(title, Qt::Key_F2);
    ASSERT_TRUE(field->isVisible());
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Renamed in its window"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.fetch(parent)->title == "Renamed in its window"; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits.pendingRenameUndo().has_value(); }));

    // In the title being edited, Ctrl+Z takes back the typing and leaves the rename's undo alone.
    focusTitle();
    QTest::keyClick(title, Qt::Key_F2);
    ASSERT_TRUE(field->hasFocus());
    const QString before = field->text();
    QTest::keyClicks(field, QStringLiteral(" again"));
    QTest::keySequence(field, QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(field->text(), before);
    EXPECT_TRUE(edits.pendingRenameUndo().has_value()) << "the field's Ctrl+Z undid the rename";
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_FALSE(field->isVisible());

    press("Ctrl+Z");
    EXPECT_TRUE(QTest::qWaitFor([&] { return store.fetch(parent)->title == parentTitle; }))
        << "the rename was not taken back";

    // A step of the main window, undone there; then the Backups window (steps of its own) and the
    // concept's window come to the front in turn.
    struct Step : QUndoCommand {
        explicit Step(int& redone) : QUndoCommand(QStringLiteral("Step")), redone(redone) {}
        void redo() override { ++redone; }
        void undo() override {}
        int& redone;
    };
    int redone = 0;
    QUndoStack* mainSteps = ApplicationShell::undoStackOf(shell->mainWindow());
    ASSERT_TRUE(mainSteps);
    mainSteps->push(new Step(redone));
    mainSteps->undo();
    QWidget* backups = shell->windows().open(QStringLiteral("backups"));
    ASSERT_TRUE(backups);
    backups->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(backups));
    backups->setFocus(Qt::OtherFocusReason);
    ASSERT_NE(shell->undoGroup()->activeStack(), mainSteps);
    press("Ctrl+Shift+Z");
    EXPECT_EQ(redone, 2) << "Redo did not reach the main window's step";
}

// A deletion refused because the concept's notes cannot be read is said over the window where it
// was asked (the main window, the concept's window), in words that say the concept was kept and
// why; the concept's chat shows nothing of it.
TEST_F(ShellWindowsTest, ARefusedDeletionIsSaidOverTheWindowThatAskedNotInTheChat) {
    start();
    NodeRepository& store = *c->stores.nodeRepository;
    const std::optional<NodeInfo> child = aSelectedLeafWhoseNotesCannotBeRead();
    ASSERT_TRUE(child);

    const QString message = QStringLiteral(
        "This concept was not deleted: its note could not be read. Details are in Help \u203A Diagnostics.");
    const struct {
        const char* name;
        std::function<QWidget*()> front;
        double textScale;
    } rows[] = {
        {"the main window", [&]() -> QWidget* { return shell->mainWindow(); }, 1.0},
        {"the concept's window",
         [&]() -> QWidget* { return shell->windows().open(QStringLiteral("detail-panel")); }, 1.0},
        {"the main window in large text", [&]() -> QWidget* { return shell->mainWindow(); }, 1.5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        shell->design().accessibility().setTextScale(row.textScale);
        QWidget* window = row.front();
        ASSERT_TRUE(window);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+Backspace")));
        QDialog* alert = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return (alert = window->findChild<QDialog*>(QStringLiteral("delete-refused-alert"))) != nullptr;
        })) << "nothing was said over the window that asked";
        EXPECT_TRUE(QTest::qWaitForWindowExposed(alert));
        EXPECT_EQ(alert->windowTitle(), QStringLiteral("Concept not deleted"));
        EXPECT_EQ(alert->findChild<QLabel*>(QStringLiteral("alert-message"))->text(), message);
        EXPECT_EQ(alert->focusWidget(), alert->findChild<QWidget*>(QStringLiteral("alert-cancel")))
            << "its one button, OK, has the keyboard";
        EXPECT_FALSE(alert->findChild<QWidget*>(QStringLiteral("alert-confirm"))->isVisible());
        // Its texts whole and readable, its button's focus ring shown, in both appearances.
        EXPECT_TRUE(grabInBothAppearances(shell->design(), alert,
                                          QStringLiteral("delete-refused-alert-%1").arg(row.textScale))
                        .focusRingChecked);
        EXPECT_FALSE(c->selectedConcept.selection->errorMessage()) << "said in the concept's chat";
        EXPECT_TRUE(store.fetch(child->id).has_value());
        QTest::keyClick(alert, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !window->findChild<QDialog*>(QStringLiteral("delete-refused-alert")); }));
    }
    shell->design().accessibility().setTextScale(1.0);
}

// The refusal is said over the window where the deletion was asked, though another window came
// to the front before the refusal did.
TEST_F(ShellWindowsTest, ARefusedDeletionIsSaidOverTheAskingWindowWhateverIsInFrontByThen) {
    start();
    NodeRepository& store = *c->stores.nodeRepository;
    const std::optional<NodeInfo> child = aSelectedLeafWhoseNotesCannotBeRead();
    ASSERT_TRUE(child);
    QWidget* asking = shell->windows().open(QStringLiteral("detail-panel"));
    ASSERT_TRUE(asking);
    ASSERT_TRUE(QTest::qWaitForWindowActive(asking));
    auto* title = find(asking, "detail-title");
    ASSERT_TRUE(title);
    title->setFocus(Qt::OtherFocusReason);
    QTest::keySequence(title, QKeySequence(QStringLiteral("Ctrl+Backspace")));
    // Before the refusal comes, Help is in front.
    QWidget* help = shell->windows().open(QStringLiteral("help"));
    ASSERT_TRUE(help);
    QApplication::setActiveWindow(help);
    ASSERT_EQ(QApplication::activeWindow(), help);
    QDialog* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* dialog : QApplication::topLevelWidgets())
            if (dialog->objectName() == QStringLiteral("delete-refused-alert"))
                alert = qobject_cast<QDialog*>(dialog);
        return alert != nullptr;
    })) << "nothing was said";
    EXPECT_EQ(alert->parentWidget(), asking)
        << "said over "
        << (alert->parentWidget() ? alert->parentWidget()->objectName() : QStringLiteral("nothing"))
               .toStdString();
    EXPECT_TRUE(store.fetch(child->id).has_value());
    alert->reject();
}

// A board whose deletion is refused (its notes cannot be removed) keeps its tab, and the main
// window, where the library asked, says why in an alert.
TEST_F(ShellWindowsTest, ARefusedBoardDeletionKeepsItsTabAndIsSaidOverTheMainWindow) {
    start();
    const Uuid board = *c->workspace.manager->activeBoardId();
    c->stores.persistenceController->runUnitOfWork(
        [](StoreContext& store) { store.execute("ALTER TABLE Note RENAME TO NoteAside"); });
    c->workspace.sidebarViewModel->deleteBoard(board);
    QDialog* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return (alert = shell->mainWindow()->findChild<QDialog*>(
                    QStringLiteral("board-delete-refused-alert"))) != nullptr;
    })) << "nothing was said over the main window";
    EXPECT_TRUE(QTest::qWaitForWindowExposed(alert));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Board not deleted"));
    EXPECT_EQ(
        alert->findChild<QLabel*>(QStringLiteral("alert-message"))->text(),
        QStringLiteral("This board was not deleted: its notes could not be removed, so everything was kept. "
                       "Details are in Help \u203A Diagnostics."));
    EXPECT_FALSE(alert->findChild<QWidget*>(QStringLiteral("alert-confirm"))->isVisible());
    test::settle();
    const std::vector<Uuid> open = c->workspace.manager->openBoardIds();
    EXPECT_NE(std::find(open.begin(), open.end(), board), open.end()) << "the tab was closed";
    EXPECT_EQ(c->workspace.manager->activeBoardId(), board);
    EXPECT_TRUE(c->stores.graphRepository->fetchGraph(board));
    QTest::keyClick(alert, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return !shell->mainWindow()->findChild<QDialog*>(QStringLiteral("board-delete-refused-alert"));
    }));
}

// A new board the store refuses (as a full disk would, or a library that could not be opened) is
// told with the store's reason and logged, whichever way it was asked for (Ctrl+N in any window,
// the library's New Board, the tab strip's +); no tab opens and nothing is stored. It is told over
// the window where it was asked, which has the keyboard back after OK.
TEST_F(ShellWindowsTest, ANewBoardTheStoreRefusesIsToldAndLoggedAndOpensNoTab) {
    start();
    c->stores.persistenceController->runUnitOfWork([](StoreContext& store) {
        store.execute(
            "CREATE TRIGGER fault_board BEFORE INSERT ON KnowledgeGraph BEGIN "
            "SELECT RAISE(ABORT, 'database or disk is full'); END");
    });
    // The window in front, with the keyboard where the window puts it.
    const auto front = [&](QWidget* window) -> QWidget* {
        if (!window) return nullptr;
        window->raise();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) return nullptr;
        return window;
    };
    const auto inMain = [&](const char* button) {
        return [&, button]() -> QWidget* {
            QWidget* main = front(shell->mainWindow());
            if (main) find<QAbstractButton>(main, button)->click();
            return main;
        };
    };
    const auto ctrlNIn = [&](std::function<QWidget*()> open) {
        return [&, open]() -> QWidget* {
            QWidget* window = front(open());
            if (!window) return nullptr;
            QWidget* focus = QApplication::focusWidget();
            QTest::keySequence(focus && window->isAncestorOf(focus) ? focus : window,
                               QKeySequence(QStringLiteral("Ctrl+N")));
            return window;
        };
    };
    const auto help = [&] { return shell->windows().open(QStringLiteral("help")); };
    const std::string fullDisk = "database or disk is full.";
    const std::string unopened = "the library could not be opened: a file stands where its folder should be.";
    const struct {
        const char* name;
        std::function<QWidget*()> ask;  // the window where it was asked, or none
        std::string reason;
        bool unopenedLibrary = false;  // a run over a library whose folder is a file
    } rows[] = {
        {"Ctrl+N in the main window", ctrlNIn([&] { return shell->mainWindow(); }), fullDisk},
        {"the library's New Board", inMain("sidebar-new-board"), fullDisk},
        {"the tab strip's +", inMain("new-board-tab"), fullDisk},
        {"Ctrl+N in Help", ctrlNIn(help), fullDisk},
        {"Ctrl+N in Settings", ctrlNIn([&] { return shell->openSettings(); }), fullDisk},
        {"Ctrl+N in Help over a library that could not be opened", ctrlNIn(help), unopened, true},
    };
    const auto shownAlert = []() -> QDialog* {
        for (auto* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("board-create-refused-alert") && top->isVisible())
                return qobject_cast<QDialog*>(top);
        return nullptr;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.unopenedLibrary) {
            shell.reset();
            c.reset();
            settle();
            std::ofstream(dir / "blocked") << "a file where the library's folder should be";
            c = ShellHarness{dir / "blocked" / "Kelvra.sqlite"}.build();
            ASSERT_TRUE(c->stores.persistenceController->loadFailure());
            start();
            // The library bar gives the same reason.
            auto* bar = find<QLabel>(shell->mainWindow(), "library-set-aside-banner-message");
            ASSERT_TRUE(bar);
            EXPECT_TRUE(bar->text().startsWith(QString::fromStdString("T" + row.reason.substr(1))))
                << bar->text().toStdString();
        }
        const std::vector<Uuid> open = c->workspace.manager->openBoardIds();
        const std::optional<Uuid> active = c->workspace.manager->activeBoardId();
        const auto boards = [&]() -> std::int64_t {
            try {
                return c->stores.graphRepository->countGraphs();
            } catch (const RepositoryError&) {
                return -1;  // a library that could not be opened has none to count
            }
        };
        const std::int64_t boardsBefore = boards();
        const auto logged = [&] {
            // The store's own words, whatever their first letter.
            const std::string words = row.reason.substr(1, row.reason.size() - 2);
            const auto entries = c->diagnostics.diagnosticLogger->entries(LogCategory::persistence);
            return std::count_if(entries.begin(), entries.end(), [&](const DiagnosticLogEntry& e) {
                return e.message == "Board not created: it could not be saved" && e.details &&
                       e.details->find(words) != std::string::npos;
            });
        };
        const std::ptrdiff_t loggedBefore = logged();

        QWidget* window = row.ask();
        ASSERT_TRUE(window);
        const QPointer<QWidget> keyboard = window->focusWidget();
        QDialog* alert = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = shownAlert()) != nullptr; })) << "nothing was said";
        EXPECT_TRUE(QTest::qWaitForWindowExposed(alert));
        EXPECT_EQ(alert->parentWidget(), window)
            << "said over "
            << (alert->parentWidget() ? alert->parentWidget()->objectName() : QStringLiteral("nothing"))
                   .toStdString();
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->windowTitle(), QStringLiteral("Board not created"));
        EXPECT_EQ(
            alert->findChild<QLabel*>(QStringLiteral("alert-message"))->text().toStdString(),
            "The new board was not created: " + row.reason + " Details are in Help \u203A Diagnostics.");
        EXPECT_FALSE(alert->findChild<QWidget*>(QStringLiteral("alert-confirm"))->isVisible());
        EXPECT_EQ(logged(), loggedBefore + 1) << "no Diagnostics line";
        test::settle();
        EXPECT_EQ(c->workspace.manager->openBoardIds(), open) << "a tab opened";
        EXPECT_EQ(c->workspace.manager->activeBoardId(), active);
        EXPECT_EQ(boards(), boardsBefore);
        EXPECT_EQ(shell->newBoardsAsked(), 0u) << "the asking window is kept after the end";
        QTest::keyClick(alert, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownAlert() == nullptr; }));
        // The keyboard is back where the new board was asked for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }))
            << "in front: "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName()
                                             : QStringLiteral("nothing"))
                   .toStdString();
        if (keyboard) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == keyboard; }));
        }
    }
}

// The undo of a deletion whose concepts cannot be written back (the concept table refuses inserts)
// is said over the window where Undo was pressed, keeps the concept's media file aside and Undo
// on offer; with the fault gone, Undo there brings the concept back with its file.
TEST_F(ShellWindowsTest, AFailedUndoIsSaidWhereUndoWasPressedAndCanBeTriedAgain) {
    start();
    NodeRepository& store = *c->stores.nodeRepository;
    std::optional<NodeInfo> leaf = aLeafOnTheCanvas();
    ASSERT_TRUE(leaf);
    const std::filesystem::path video = media::prepareMediaFolder(media::MediaFolder::video) / "leaf.mp4";
    std::ofstream(video) << "frames";
    leaf->videoTutorialURL = "file://" + video.string();
    store.update(*leaf);
    c->canvas.viewportModel->setSelectedNodeId(leaf->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->selectedConcept.selection->node().has_value(); }));
    ConceptEditsModel& edits = *c->selectedConcept.editsModel;
    edits.deleteNode(leaf->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits.pendingDeleteUndo().has_value(); }));
    ASSERT_FALSE(std::filesystem::exists(video));
    const auto storeDo = [&](const char* sql) {
        c->stores.persistenceController->runUnitOfWork([&](StoreContext& ctx) { ctx.execute(sql); });
    };
    storeDo("CREATE TRIGGER fault_node BEFORE INSERT ON Node BEGIN SELECT RAISE(ABORT, 'refused'); END");

    QWidget* window = shell->windows().open(QStringLiteral("detail-panel"));
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+Z")));
    QDialog* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("undo-delete-failed-alert"))
                alert = qobject_cast<QDialog*>(top);
        return alert != nullptr;
    })) << "nothing was said";
    EXPECT_EQ(alert->parentWidget(), window) << "said elsewhere than where Undo was pressed";
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Concept not brought back"));
    EXPECT_EQ(
        alert->findChild<QLabel*>(QStringLiteral("alert-message"))->text(),
        QStringLiteral("This concept could not be brought back: it could not be saved again. Try Undo again "
                       "while it is offered. Details are in Help \u203A Diagnostics."));
    EXPECT_FALSE(store.fetch(leaf->id));
    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_TRUE(edits.pendingDeleteUndo()) << "Undo was taken away";
    EXPECT_FALSE(c->selectedConcept.selection->errorMessage()) << "said in a concept's chat";
    alert->reject();

    storeDo("DROP TRIGGER fault_node");
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+Z")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.fetch(leaf->id).has_value(); })) << "not brought back";
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(video); }))
        << "its file did not come back";
    EXPECT_FALSE(edits.pendingDeleteUndo());
}

// The window that asked for a deletion is kept only while the deletion runs: it is let go when
// the deletion ends, whether it went through, was refused or failed.
TEST_F(ShellWindowsTest, TheAskingWindowIsLetGoWhenTheDeletionEnds) {
    start();
    ConceptEditsModel& edits = *c->selectedConcept.editsModel;
    std::optional<NodeInfo> leaf = aLeafOnTheCanvas();
    ASSERT_TRUE(leaf);
    edits.deleteNode(leaf->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits.pendingDeleteUndo().has_value(); }));
    test::settle();
    EXPECT_EQ(shell->deletionsAsked(), 0u) << "a deletion that went through";

    const NodeInfo root =
        *c->stores.nodeRepository->fetch(*c->canvas.graphViewModel->currentGraph()->rootNodeId);
    edits.deleteNode(root.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->selectedConcept.selection->errorMessage().has_value(); }));
    test::settle();
    EXPECT_EQ(shell->deletionsAsked(), 0u) << "a deletion that failed";

    const std::optional<NodeInfo> refused = aSelectedLeafWhoseNotesCannotBeRead();
    ASSERT_TRUE(refused);
    edits.deleteNode(refused->id);
    QDialog* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("delete-refused-alert"))
                alert = qobject_cast<QDialog*>(top);
        return alert != nullptr;
    }));
    EXPECT_EQ(shell->deletionsAsked(), 0u) << "a deletion that was refused";
    alert->reject();
}

// Every window the shell makes takes the application's keys, wherever the window puts the
// keyboard: Ctrl+Q quits from each, and Ctrl+W closes that window alone, never the board behind it.
TEST_F(ShellWindowsTest, EveryWindowTakesTheApplicationsKeys) {
    start();
    const Uuid board = *c->workspace.manager->activeBoardId();
    const auto nodes = c->canvas.graphViewModel->allNodes();
    ASSERT_FALSE(nodes.empty());
    c->canvas.viewportModel->setSelectedNodeId(nodes.front().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->selectedConcept.selection->node().has_value(); }));
    int quits = 0;
    shell->setQuitAction([&] { ++quits; });
    const auto single = [&](const char* id) {
        return [this, id]() -> QWidget* { return shell->windows().open(QString::fromLatin1(id)); };
    };
    const struct {
        const char* name;
        std::function<QWidget*()> open;
    } rows[] = {
        {"settings", [&] { return shell->openSettings(); }},
        {"detail-panel", single("detail-panel")},
        {"reviewer-inbox", single("reviewer-inbox")},
        {"creator-profile", single("creator-profile")},
        {"help", single("help")},
        {"diagnostics", single("diagnostics")},
        {"backups", single("backups")},
        {"logged-events", single("logged-events")},
        {"profile", single("profile")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // In front, with the keyboard where the window puts it (Help: its search field).
        const auto front = [&]() -> QWidget* {
            shell->raiseMainWindow();
            QWidget* window = row.open();
            if (!window) return nullptr;
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window)) return nullptr;
            QWidget* focus = QApplication::focusWidget();
            return focus && window->isAncestorOf(focus) ? focus : window;
        };
        QPointer<QWidget> focus = front();
        ASSERT_TRUE(focus);
        const int before = quits;
        QTest::keySequence(focus, QKeySequence(QStringLiteral("Ctrl+Q")));
        EXPECT_EQ(quits, before + 1) << "Ctrl+Q did not reach Quit";

        focus = front();
        ASSERT_TRUE(focus);
        QPointer<QWidget> window = focus->window();
        QTest::keySequence(focus, QKeySequence(QStringLiteral("Ctrl+W")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window; })) << "Ctrl+W left the window open";
        EXPECT_EQ(c->workspace.manager->activeBoardId(), std::optional(board)) << "a board was closed";
    }
}

// A text field that starts empty has nothing to undo, in every window (so Ctrl+Z there is the
// application's Undo until the user types).
TEST_F(ShellWindowsTest, EmptyTextFieldsStartWithNothingToUndo) {
    start();
    const auto nodes = c->canvas.graphViewModel->allNodes();
    ASSERT_FALSE(nodes.empty());
    c->canvas.viewportModel->setSelectedNodeId(nodes.front().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->selectedConcept.selection->node().has_value(); }));
    std::vector<QWidget*> windows{shell->mainWindow(), shell->openSettings()};
    for (const char* id : {"detail-panel", "reviewer-inbox", "creator-profile", "help", "diagnostics",
                           "backups", "logged-events", "profile"})
        windows.push_back(shell->windows().open(QString::fromLatin1(id)));
    // The start page, with its topic field.
    const std::vector<Uuid> open = c->workspace.manager->openBoardIds();
    for (const Uuid& id : open) c->workspace.manager->close(id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shell->mainWindow()->findChild<QPlainTextEdit*>(QStringLiteral("new-board-input")); }));
    QCoreApplication::processEvents();
    QStringList checked, undoable;
    for (QWidget* window : windows) {
        ASSERT_TRUE(window);
        for (QWidget* field : window->findChildren<QWidget*>()) {
            std::optional<bool> steps;
            if (auto* line = qobject_cast<QLineEdit*>(field);
                line && !line->isReadOnly() && line->text().isEmpty())
                steps = line->isUndoAvailable();
            auto* plain = qobject_cast<QPlainTextEdit*>(field);
            if (plain && !plain->isReadOnly() && plain->document()->isEmpty())
                steps = plain->document()->isUndoAvailable();
            auto* rich = qobject_cast<QTextEdit*>(field);
            if (rich && !rich->isReadOnly() && rich->document()->isEmpty())
                steps = rich->document()->isUndoAvailable();
            if (!steps) continue;
            const QString name = window->objectName() + QLatin1Char('/') + field->objectName();
            checked << name;
            if (*steps) undoable << name;
        }
    }
    EXPECT_TRUE(checked.contains(QStringLiteral("main-window/new-board-input")))
        << checked.join(", ").toStdString();
    EXPECT_TRUE(undoable.isEmpty()) << undoable.join(QStringLiteral(", ")).toStdString();
}

// The text of a text field or spin box.
QString fieldText(QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return plain->toPlainText();
    if (auto* rich = qobject_cast<QTextEdit*>(field)) return rich->toPlainText();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) return spin->text();
    return {};
}

// Ctrl+Backspace deletes the word before the cursor in the text fields of every window, and
// neither it nor Ctrl+D reaches Delete Node or Duplicate Node while a concept is selected; with
// the keyboard on the canvas, Ctrl+Backspace deletes the concept.
TEST_F(ShellWindowsTest, TextFieldsKeepTheirEditingKeysAndTheCanvasItsDelete) {
    start();
    NodeRepository& store = *c->stores.nodeRepository;
    const std::optional<NodeInfo> leaf = aLeafOnTheCanvas();
    ASSERT_TRUE(leaf);
    c->canvas.viewportModel->setSelectedNodeId(leaf->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->selectedConcept.selection->node().has_value(); }));
    QMainWindow* main = shell->mainWindow();
    int deletes = 0, duplicates = 0;
    QObject::connect(main->findChild<QAction*>(QStringLiteral("menu-delete-node")), &QAction::triggered,
                     [&] { ++deletes; });
    QObject::connect(main->findChild<QAction*>(QStringLiteral("menu-duplicate-node")), &QAction::triggered,
                     [&] { ++duplicates; });
    const std::size_t concepts = store.fetchAllNodes().size();

    // The field `name` of `window` in front, with the keyboard.
    const auto focusIn = [&](QWidget* window, const char* name) -> QWidget* {
        if (!window) return nullptr;
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) return nullptr;
        QWidget* field = nullptr;
        if (!QTest::qWaitFor([&] { return (field = find(window, name)) && field->isVisible(); }))
            return nullptr;
        field->setFocus(Qt::OtherFocusReason);
        return field->hasFocus() ? field : nullptr;
    };
    const auto conceptWindow = [&] { return shell->windows().open(QStringLiteral("detail-panel")); };
    const auto settingsOn = [&](SettingsTab tab) {
        c->settings.settingsRouter->setSelectedTab(tab);
        return shell->openSettings();
    };
    const struct {
        const char* name;
        std::function<QWidget*()> focus;
        // What is left of "hello world" typed into it; none: a spin box showing a number.
        std::optional<QString> left;
    } rows[] = {
        {"the main window's concept search",
         [&] {
             shell->raiseMainWindow();
             c->workspace.sidebarViewModel->presentOverlay();
             return focusIn(main, "search-field");
         },
         QStringLiteral("hello ")},
        {"the concept window's chat", [&] { return focusIn(conceptWindow(), "chat-input"); },
         QStringLiteral("hello ")},
        {"the concept window's title",
         [&]() -> QWidget* {
             QWidget* window = conceptWindow();
             QWidget* title = focusIn(window, "detail-title");
             if (!title) return nullptr;
             QTest::keyClick(title, Qt::Key_F2);
             return focusIn(window, "detail-title-edit");
         },
         QStringLiteral("hello ")},
        {"the concept window's notes",
         [&] {
             c->selectedConcept.conceptLoader->setSelectedTab(DetailTab::notes);
             return focusIn(conceptWindow(), "notes-editor");
         },
         QStringLiteral("hello ")},
        {"Help's search",
         [&] { return focusIn(shell->windows().open(QStringLiteral("help")), "help-search-field"); },
         QStringLiteral("hello ")},
        {"Settings' API key",
         [&] { return focusIn(settingsOn(SettingsTab::aiProvider), "api-key-field-openai"); },
         QString()},  // hidden, the key is one word
        {"Settings' default depth",
         [&] { return focusIn(settingsOn(SettingsTab::graph), "setting-default-depth"); }, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* field = row.focus();
        ASSERT_TRUE(field);
        if (row.left) {
            QTest::keySequence(field, QKeySequence::SelectAll);
            QTest::keyClicks(field, QStringLiteral("hello world"));
            ASSERT_EQ(fieldText(field), QStringLiteral("hello world"));
        } else {
            QTest::keyClick(field, Qt::Key_End);
        }
        const QString before = fieldText(field);
        ASSERT_FALSE(before.isEmpty());
        QTest::keySequence(field, QKeySequence(QStringLiteral("Ctrl+Backspace")));
        if (row.left) {
            EXPECT_EQ(fieldText(field), *row.left);
        } else {
            EXPECT_NE(fieldText(field), before) << "the number stayed";
        }
        QTest::keySequence(field, QKeySequence(QStringLiteral("Ctrl+D")));
        EXPECT_EQ(deletes, 0) << "Delete Node ran";
        EXPECT_EQ(duplicates, 0) << "Duplicate Node ran";
        deletes = duplicates = 0;
        // A rename ends without renaming.
        if (field->objectName() == QStringLiteral("detail-title-edit"))
            QTest::keyClick(field, Qt::Key_Escape);
    }
    c->selectedConcept.conceptLoader->setSelectedTab(DetailTab::concept_);
    settle();
    EXPECT_EQ(store.fetchAllNodes().size(), concepts);
    EXPECT_TRUE(store.fetch(leaf->id).has_value());

    // On the canvas the key is Delete Node's.
    shell->windows().dismiss(QStringLiteral("detail-panel"));
    c->workspace.sidebarViewModel->dismissOverlay();
    QWidget* canvas = focusIn(main, "canvas");
    ASSERT_TRUE(canvas);
    ASSERT_EQ(c->canvas.viewportModel->selectedNodeId(), std::optional(leaf->id));
    QTest::keySequence(canvas, QKeySequence(QStringLiteral("Ctrl+Backspace")));
    EXPECT_EQ(deletes, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store.fetch(leaf->id).has_value(); })) << "nothing was deleted";
}

// While a sheet blocks the main window, a window opened from it (a creator's profile, from My
// Courses & Books) runs none of the keys that act on the main window, as the sheet runs none.
TEST_F(ShellWindowsTest, KeysOfTheBlockedMainWindowDoNothingInAWindowOpenedFromItsSheet) {
    start();
    QMainWindow* main = shell->mainWindow();
    struct Step : QUndoCommand {
        explicit Step(int& undone) : QUndoCommand(QStringLiteral("Step")), undone(undone) {}
        void redo() override {}
        void undo() override { ++undone; }
        int& undone;
    };
    int undone = 0;
    ApplicationShell::undoStackOf(main)->push(new Step(undone));
    c->exports.exportStatus->setShowMyCourses(true);
    QDialog* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        sheet = main->findChild<QDialog*>(QStringLiteral("my-courses-sheet-window"));
        return sheet && sheet->isVisible();
    }));
    ASSERT_TRUE(sheet->isModal());
    QWidget* profile = shell->windows().open(QStringLiteral("creator-profile"));
    ASSERT_TRUE(profile);
    ASSERT_TRUE(QTest::qWaitForWindowActive(profile));
    profile->setFocus(Qt::OtherFocusReason);

    QStringList ran;
    for (QAction* menu : main->menuBar()->actions())
        for (QAction* command : menu->menu() ? menu->menu()->actions() : QList<QAction*>{})
            QObject::connect(command, &QAction::triggered, profile,
                             [&ran, command] { ran << command->text(); });
    const std::size_t open = c->workspace.manager->openBoardIds().size();
    for (const char* keys : {"Ctrl+N", "Ctrl+F", "Ctrl+Z"}) {
        SCOPED_TRACE(keys);
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(QString::fromLatin1(keys)));
    }
    EXPECT_TRUE(ran.isEmpty()) << ran.join(", ").toStdString();
    EXPECT_FALSE(c->workspace.sidebarViewModel->overlay().isPresented);
    EXPECT_EQ(undone, 0);
    settle();
    EXPECT_EQ(c->workspace.manager->openBoardIds().size(), open);
    EXPECT_TRUE(sheet->isVisible());

    // The sheet gone, the same keys act again from that window.
    sheet->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }));
    profile->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(profile));
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(undone, 1);
}

// Escape in the concept window's find field clears a typed query and the window stays; with the
// field empty, Escape closes the window as before.
TEST_F(ShellWindowsTest, EscapeInTheConceptsFindFieldClearsTheQueryFirst) {
    start();
    const auto nodes = c->canvas.graphViewModel->allNodes();
    ASSERT_FALSE(nodes.empty());
    c->canvas.viewportModel->setSelectedNodeId(nodes.front().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->selectedConcept.selection->node().has_value(); }));
    QWidget* window = shell->windows().open(QStringLiteral("detail-panel"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* field = find<QLineEdit>(window, "concept-search");
    ASSERT_TRUE(QTest::qWaitFor([&] { return field && field->isVisible(); }));
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(field, QStringLiteral("light"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QString());
    QCoreApplication::processEvents();
    ASSERT_TRUE(shell->windows().isOpen(QStringLiteral("detail-panel"))) << "Escape closed the window";
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shell->windows().isOpen(QStringLiteral("detail-panel")); }));
}

// Help keeps Ctrl+F for its own search, from wherever its keyboard is; the main window's search
// stays closed. The application's other keys work there (Ctrl+, opens Settings).
TEST_F(ShellWindowsTest, HelpKeepsCtrlFForItsOwnSearch) {
    start();
    auto* help = qobject_cast<HelpView*>(shell->windows().open(QStringLiteral("help")));
    ASSERT_TRUE(help);
    help->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    help->searchField()->setText(QStringLiteral("board"));
    QAbstractButton* row = help->row(QStringLiteral("shortcuts"));
    ASSERT_TRUE(row);
    row->setFocus(Qt::OtherFocusReason);
    ASSERT_FALSE(help->searchField()->hasFocus());
    QTest::keySequence(row, QKeySequence(QStringLiteral("Ctrl+F")));
    EXPECT_TRUE(help->searchField()->hasFocus());
    EXPECT_EQ(help->searchField()->selectedText(), QStringLiteral("board")) << "the query is selected";
    EXPECT_FALSE(c->workspace.sidebarViewModel->overlay().isPresented);
    EXPECT_EQ(QApplication::activeWindow(), help);

    QTest::keySequence(help->searchField(), QKeySequence(QStringLiteral("Ctrl+,")));
    ASSERT_TRUE(shell->settingsWindow());
    EXPECT_TRUE(shell->settingsWindow()->isVisible());
}

// Undo and Redo from the keyboard act on the window in front: Backups' Ctrl+Z takes back its own
// step; another window without steps of its own (Diagnostics) undoes the main window's, even
// right after Backups was in front.
TEST_F(ShellWindowsTest, UndoFromTheKeyboardActsOnTheStepsOfTheWindowInFront) {
    start();
    struct Step : QUndoCommand {
        explicit Step(QString& log, QString name) : QUndoCommand(name), log(log) {}
        void redo() override {}
        void undo() override { log += text() + QLatin1Char(';'); }
        QString& log;
    };
    QString undone;
    ApplicationShell::undoStackOf(shell->mainWindow())->push(new Step(undone, QStringLiteral("main")));
    const auto front = [&](const char* id) -> QWidget* {
        QWidget* window = shell->windows().open(QString::fromLatin1(id));
        if (!window) return nullptr;
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) return nullptr;
        window->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        return window;
    };
    QWidget* backups = front("backups");
    ASSERT_TRUE(backups);
    QUndoStack* own = ApplicationShell::undoStackOf(backups);
    ASSERT_TRUE(own);
    own->push(new Step(undone, QStringLiteral("backups")));
    own->push(new Step(undone, QStringLiteral("backups again")));
    QTest::keySequence(backups, QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(undone, QStringLiteral("backups again;")) << "Backups' own Ctrl+Z";

    QWidget* diagnostics = front("diagnostics");
    ASSERT_TRUE(diagnostics);
    QTest::keySequence(diagnostics, QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(undone, QStringLiteral("backups again;main;"));
}

// The detail window is titled and heard as its concept, the first time and every time it opens
// again for the same concept.
TEST_F(ShellWindowsTest, TheDetailWindowKeepsItsConceptsTitleWhenItOpensAgain) {
    start();
    const auto nodes = c->canvas.graphViewModel->allNodes();
    ASSERT_FALSE(nodes.empty());
    c->canvas.viewportModel->setSelectedNodeId(nodes.front().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->selectedConcept.selection->node().has_value(); }));
    const QString expected = QStringLiteral("Kelvra: ") + QString::fromStdString(nodes.front().title);
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        QWidget* window = shell->windows().open(QStringLiteral("detail-panel"));
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowTitle(), expected);
        EXPECT_EQ(window->accessibleName(), expected);
        shell->windows().dismiss(QStringLiteral("detail-panel"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !shell->windows().isOpen(QStringLiteral("detail-panel")); }));
    }
}

// The Log in, Create account and Teach Me sheets are heard as dialogs named as they read.
TEST_F(ShellWindowsTest, TheAccountAndTeachMeSheetsAreNamedDialogs) {
    start();
    QMainWindow* window = shell->mainWindow();
    MainRouter& router = *c->workspace.mainRouter;
    const struct {
        const char* dialog;
        std::function<void()> open;
        const char* name;
    } rows[] = {
        {"login-sheet-window", [&] { router.setRequiresLogin(true); }, "Log in"},
        {"registration-sheet-window", [&] { router.setRequiresRegistration(true); },
         "Create your free account"},
        {"teach-me-sheet-window", [&] { find<QAbstractButton>(window, "teach-me")->click(); }, "Teach Me"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dialog);
        row.open();
        QDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            dialog = window->findChild<QDialog*>(QString::fromLatin1(row.dialog));
            return dialog && dialog->isVisible();
        }));
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(dialog);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->role(), QAccessible::Dialog);
        EXPECT_EQ(heard->text(QAccessible::Name).toStdString(), row.name);
        EXPECT_EQ(dialog->windowTitle().toStdString(), row.name);
        dialog->reject();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !window->findChild<QDialog*>(QString::fromLatin1(row.dialog)); }));
    }
}

// On a screen no taller than the window's default size (the test screen is 800 lines, as a
// laptop's 768 with a panel) the window first opens within the screen's free height, with room
// left for the window manager's title bar. (Its width never goes below what its content needs.)
TEST_F(ShellWindowsTest, TheMainWindowFirstOpensWithinTheScreen) {
    start();
    QMainWindow* window = shell->mainWindow();
    const QRect room = window->screen()->availableGeometry();
    ASSERT_LE(room.height(), 800) << "the screen is taller than the default";
    EXPECT_LT(window->height(), room.height());
}

// The toast shows beside the main window after other windows have come and gone: the ones deleted
// on close (Settings, the single windows) and one deleted while still on screen.
TEST_F(ShellWindowsTest, ToastsStillShowAfterOtherWindowsCameAndWent) {
    start();
    ToastCenter& center = *c->diagnostics.toastCenter;
    // Whether a card with `message` is on screen in a window on screen.
    auto shows = [](const QString& message) {
        for (QWidget* w : QApplication::allWidgets()) {
            auto* card = qobject_cast<SuccessToast*>(w);
            if (card && card->isVisible() && card->window()->isVisible() && card->displayMessage() == message)
                return true;
        }
        return false;
    };
    struct Row {
        const char* name;
        std::function<QWidget*()> open;
        bool deleteWhileShown;
    };
    const Row rows[] = {
        {"Settings", [&] { return shell->openSettings(); }, false},
        {"Diagnostics", [&] { return shell->windows().open(QStringLiteral("diagnostics")); }, false},
        {"Help", [&] { return shell->windows().open(QStringLiteral("help")); }, false},
        {"Help, deleted while shown", [&] { return shell->windows().open(QStringLiteral("help")); }, true},
    };
    int announced = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QPointer<QWidget> window = row.open();
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QCoreApplication::processEvents();
        if (row.deleteWhileShown) {
            delete window.data();
        } else {
            window->close();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window; }));
        shell->mainWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell->mainWindow()));

        const QString message = QStringLiteral("Exported %1").arg(++announced);
        center.announce(message);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(message); })) << message.toStdString();
        center.dismiss();
    }
}

}  // namespace
}  // namespace kelvra::test
