// The running shell offscreen over a private store: what its windows show a new user and how
// they follow the models (the key notice of a first start, names after a rename).

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>

#include <algorithm>
#include <functional>

#include "app/shell/application_shell.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/viewmodels/workspace/workspace_tab_model.h"
#include "presentation/views/main_window/single_windows.h"
#include "presentation/views/settings/settings_view.h"
#include "presentation/views/workspace/workspace_tab_bar.h"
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

// A rename reaches the tab and the library entry: of the board in the library, and of its root
// on the canvas (stored, then the board reloaded, as the concept's rename does).
TEST_F(ShellWindowsTest, ARenameOfABoardOrItsRootRefreshesItsTabAndLibraryEntry) {
    start();
    const Uuid board = *c->workspace.manager->activeBoardId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tabTitle(board).empty() && !libraryTitle(board).empty(); }));

    c->workspace.sidebarViewModel->renameBoard(board, "Renamed Board");
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabTitle(board) == "Renamed Board"; }))
        << "tab: " << tabTitle(board);
    EXPECT_EQ(libraryTitle(board), "Renamed Board");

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
            // (Help's search field keeps Escape for clearing its query.)
            QWidget* focus = QApplication::focusWidget();
            if (!focus || std::string(id) == "help") focus = window;
            focus->setFocus(Qt::OtherFocusReason);
            QTest::keySequence(focus, keys);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !shell->windows().isOpen(QString::fromLatin1(id)); }));
        }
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

}  // namespace
}  // namespace kelvra::test
