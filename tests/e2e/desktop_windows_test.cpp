// The windows as a desktop application's under a window manager: two boards that each keep their
// view and show their minimap, a minimised detail window that comes back when it is opened again,
// and the real executable that runs once per store (a second launch raises the first's window
// and ends) and ends when its main window is closed.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QScrollBar>
#include <QTest>

#include <map>

#include "app/shell/application_shell.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "e2e/app_runs.h"
#include "e2e/screen.h"
#include "e2e/x_display.h"
#include "e2e/x_windows.h"  // last: Xlib's macros
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/minimap_view.h"
#include "presentation/views/main_window/single_windows.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

// A root with `children` concepts in one row, each title led by `title`.
Uuid storeWideBoard(DIContainer& c, const std::string& title, int children) {
    // One time is taken for the root, the board and, with an offset, the children. The board then
    // holds children + 1 concepts, the number that open() in the test below waits for.
    const auto now = SystemTimeSource::shared().now();
    NodeInfo root = NodeInfo::makeNew(title, std::nullopt, 0, now);
    const auto board = KnowledgeGraphInfo::makeNew(root.id, title, now);
    c.stores.graphRepository->createGraph(board);
    c.stores.nodeRepository->create(root);
    // Child i is stamped i + 1 seconds after the root, so no two concepts of a board share a time.
    for (int i = 0; i < children; ++i)
        c.stores.nodeRepository->create(NodeInfo::makeNew(title + " " + std::to_string(i), root.id, 1,
                                                          now + std::chrono::seconds(i + 1)));
    return board.id;
}

TEST(DesktopWindowsTest, BoardsKeepTheirViewsAndAMinimisedDetailWindowComesBack) {
    XDisplay& display = sharedDisplay();
    if (!display.isUp()) GTEST_SKIP() << "no Xvfb on this machine";
    applicationOn(display.name());
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    auto c = harness.build();
    {
        // The shell is built on the container, so it lives in a block of its own and is gone
        // before the container is reset below.
        ApplicationShell shell(*c, LaunchOptions{});
        shell.showMainWindow();
        // The boards are stored and opened after the start-up task, so its work cannot overlap
        // with the steps of the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.startupTask()->isFinished(); }, 20000));
        GraphViewModel& graph = *c->canvas.graphViewModel;
        CanvasViewportModel& canvasModel = *c->canvas.viewportModel;
        const Uuid rivers = storeWideBoard(*c, "River", 30);
        const Uuid peaks = storeWideBoard(*c, "Peak", 24);
        // True once the board is active, all its concepts are loaded (30 children and the root
        // make 31) and no centring or restored origin is pending. Without the last two conditions
        // a view could be read before it has moved.
        const auto open = [&](const Uuid& id, std::size_t concepts) {
            c->workspace.manager->open(id);
            return QTest::qWaitFor(
                [&] {
                    return graph.activeBoardId() == id && graph.allNodes().size() == concepts &&
                           !canvasModel.pendingCenterTarget() && !canvasModel.pendingViewOrigin();
                },
                10000);
        };
        // Looked up again at each use, so no pointer to the canvas is held across a change of
        // board.
        const auto host = [&] {
            return shell.mainWindow()->findChild<CanvasScrollHost*>(QStringLiteral("canvas"));
        };
        // The minimap is looked up once, before the wait; if there is none, the wait runs its full
        // 5 seconds and gives false.
        const auto minimapShown = [&] {
            auto* map = shell.mainWindow()->findChild<MiniMapView*>();
            return QTest::qWaitFor([&] { return map && map->isVisible(); }, 5000);
        };
        // The root's whole card must lie in the visible part. The graph, its root and the position
        // are dereferenced, so call this after open() has returned true.
        const auto rootShown = [&] {
            const auto root = graph.currentGraph()->rootNodeId;
            return host()->visibleRect().contains(cardRect(*graph.position(*root)));
        };

        ASSERT_TRUE(open(rivers, 31));
        EXPECT_TRUE(minimapShown()) << "no minimap on the first board";
        EXPECT_TRUE(rootShown()) << "the first board opens away from its root";
        host()->horizontalScrollBar()->setValue(700);
        // Read back instead of assuming 700, because a scroll bar clamps a value to its range.
        const double riversView = host()->visibleRect().x;
        screenshot(QStringLiteral("e2e-desktop-1-first-board-scrolled"));

        ASSERT_TRUE(open(peaks, 25));
        EXPECT_TRUE(minimapShown()) << "no minimap on the second board";
        EXPECT_TRUE(rootShown()) << "the second board shows the first board's view";
        screenshot(QStringLiteral("e2e-desktop-2-second-board"));

        ASSERT_TRUE(open(rivers, 31));
        // Compared exactly: the board must return to the very origin it was left at, not merely
        // near its root.
        EXPECT_EQ(host()->visibleRect().x, riversView) << "the first board lost its view";
        EXPECT_TRUE(minimapShown());

        // The detail window, minimised through the window manager, comes back when opened again.
        canvasModel.setSelectedNodeId(*graph.currentGraph()->rootNodeId);
        QWidget* detail = shell.windows().open(QStringLiteral("detail-panel"));
        ASSERT_TRUE(detail && QTest::qWaitForWindowExposed(detail));
        detail->showMinimized();
        // Minimising goes through the window manager and takes effect later; opening the window
        // before that would not test the way back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isMinimized(); }, 5000));
        // The same pointer shows that the existing window is used again and no second one is made.
        EXPECT_EQ(shell.windows().open(QStringLiteral("detail-panel")), detail);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !detail->isMinimized() && detail->isVisible(); }, 5000))
            << "the minimised detail window stays hidden";
        // Qt also counts a minimised window as visible, so exposure is what shows that the window
        // is back on the display.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(detail));
        screenshot(QStringLiteral("e2e-desktop-3-detail-restored"));
    }
    c.reset();
    settle();
}

TEST(DesktopWindowsTest, TheHelpCommandTwiceGivesOneRaisedWindow) {
    XDisplay& display = sharedDisplay();
    if (!display.isUp()) GTEST_SKIP() << "no Xvfb on this machine";
    // Which window is active is settled with the window manager, so the checks below cannot hold
    // without one.
    if (!display.hasWindowManager()) GTEST_SKIP() << "no window manager to raise windows";
    applicationOn(display.name());
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    auto c = harness.build();
    {
        ApplicationShell shell(*c, LaunchOptions{});
        shell.showMainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.startupTask()->isFinished(); }, 20000));
        auto* command = shell.mainWindow()->findChild<QAction*>(QStringLiteral("menu-help"));
        ASSERT_NE(command, nullptr);
        // Counts the visible top-level windows by name, so a second help window is found even if
        // the shell's own lookup still gives the first.
        const auto helpWindows = [] {
            int n = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                n += w->objectName() == QStringLiteral("help") && w->isVisible() ? 1 : 0;
            return n;
        };
        command->trigger();
        QWidget* help = shell.windows().window(QStringLiteral("help"));
        ASSERT_TRUE(help && QTest::qWaitForWindowActive(help));
        EXPECT_NE(help->findChild<QLineEdit*>(QStringLiteral("help-search-field")), nullptr);

        // Takes the focus off the help window first; if it were still active, the second command
        // would pass without raising anything.
        shell.mainWindow()->activateWindow();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::activeWindow() == shell.mainWindow(); }, 5000));
        command->trigger();
        EXPECT_EQ(shell.windows().window(QStringLiteral("help")), help);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == help; }, 5000))
            << "the open help window was not raised";
        EXPECT_EQ(helpWindows(), 1);
        screenshot(QStringLiteral("e2e-desktop-help-window"));
    }
    c.reset();
    settle();
}

// Both copies start with the same argument and so meet over the same store.
std::unique_ptr<QProcess> launch(const QString& display) {
    return launchExecutable(display, {QStringLiteral("--ui-testing")});
}

TEST(DesktopWindowsTest, TheExecutableRunsOncePerStoreAndEndsWithItsMainWindow) {
    XDisplay& display = sharedDisplay();
    if (!display.isUp()) GTEST_SKIP() << "no Xvfb on this machine";
    if (!display.hasWindowManager()) GTEST_SKIP() << "no window manager to minimise and close windows";
    applicationOn(display.name());
    XWindows x(display.name());
    ASSERT_TRUE(x.isOpen());

    auto first = launch(display.name());
    std::vector<unsigned long> mains;
    // The list is filled anew at each poll, and the wait ends at exactly one window with that
    // title, so front() below is valid.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            mains = x.windowsOf(first->processId(), QStringLiteral("Kelvra"));
            return mains.size() == 1;
        },
        30000))
        << "the main window never came up";
    const auto main = mains.front();

    // A second launch over the same store raises the first's window and ends; nothing else opens.
    // A request that reaches the window manager before the window is mapped is dropped: ask again.
    bool iconic = false;
    // Up to five requests with 2 seconds for each, 10 seconds at most; the loop stops as soon as
    // the window is minimised.
    for (int attempt = 0; attempt < 5 && !iconic; ++attempt) {
        x.minimise(main);
        iconic = QTest::qWaitFor([&] { return x.isIconic(main); }, 2000);
    }
    // Without a minimised window the later check that it was raised would pass by itself.
    ASSERT_TRUE(iconic);
    auto second = launch(display.name());
    // The second copy must end by itself, without a crash and with code 0. These checks do not
    // stop the test, so the clean-up further down still runs if one fails.
    EXPECT_TRUE(second->waitForFinished(15000)) << "a second copy runs over the same store";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // The second process may end before the first has its window back, hence a wait here too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !x.isIconic(main); }, 10000))
        << "the running copy's window stays minimised";
    EXPECT_EQ(first->state(), QProcess::Running);
    screenshot(QStringLiteral("e2e-desktop-4-raised-by-second-launch"));
    // Returns at once if the process has ended; it matters when the wait above failed and the copy
    // still runs.
    endProcess(*second);

    // Closing the main window ends the process.
    x.close(main);
    // The process gets 20 seconds to end unaided; endProcess() below stops it if it has not.
    EXPECT_TRUE(first->waitForFinished(20000)) << "the process runs on after its main window closed";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    endProcess(*first);
}

}  // namespace
}  // namespace kelvra::test
