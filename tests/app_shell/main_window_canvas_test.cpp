// The canvas as the application shell builds it inside the shown main window, over a real store:
// the minimap of a board opened after the window is on screen, each board's own view, the root of
// a board opened for the first time, the selection kept in sight, and the pointer moving the view.

#include <QAbstractButton>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>

#include "app/shell/application_shell.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/minimap_view.h"
#include "support/generated_board.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

class MainWindowCanvasTest : public ::testing::Test {
protected:
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    std::unique_ptr<DIContainer> c = harness.build();
    std::unique_ptr<ApplicationShell> shell;

    ~MainWindowCanvasTest() override {
        shell.reset();
        c.reset();
        settle();
    }

    // The shown main window once its start-up task has ended (a first launch: the sample board).
    void start() {
        shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
        shell->showMainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 20000));
    }

    // A stored board of `size` concepts, `branching` children each, titled after `title`.
    Uuid storeBoard(const std::string& title, int size, int branching) {
        std::vector<NodeInfo> nodes = generatedBoard(size, branching);
        // Distinct identifiers per board: the generated ones follow from the index alone.
        std::map<Uuid, Uuid> ids;
        for (auto& n : nodes) ids[n.id] = Uuid::random();
        const auto now = SystemTimeSource::shared().now();
        for (auto& n : nodes) {
            n.id = ids[n.id];
            if (n.parentId) n.parentId = ids[*n.parentId];
            n.title = title + " " + n.title;
            n.createdAt = now;
            n.updatedAt = now;
        }
        const auto board = KnowledgeGraphInfo::makeNew(nodes.front().id, title, now);
        c->graphRepository->createGraph(board);
        for (const auto& n : nodes) c->nodeRepository->create(n);
        return board.id;
    }

    // Opens the board as a tab and waits until the canvas shows its concepts.
    void openBoard(const Uuid& id, std::size_t concepts) {
        c->workspaceManager->open(id);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return c->graphViewModel->activeBoardId() == id &&
                       c->graphViewModel->allNodes().size() == concepts;
            },
            10000))
            << "the board never loaded";
        QTest::qWait(0);
    }

    CanvasScrollHost* host() const {
        return shell->mainWindow()->findChild<CanvasScrollHost*>(QStringLiteral("canvas"));
    }
};

TEST_F(MainWindowCanvasTest, TheMinimapShowsOnABoardOpenedAfterTheWindowIsShown) {
    start();
    const Uuid board = storeBoard("Rivers", 12, 3);
    openBoard(board, 12);
    CanvasScrollHost* canvas = host();
    ASSERT_TRUE(canvas);
    auto* map = shell->mainWindow()->findChild<MiniMapView*>();
    ASSERT_TRUE(map);
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->isVisible(); }, 5000)) << "the minimap never shows";
    // In the canvas's bottom-right corner, inside the window.
    const QRect inCanvas(map->mapTo(canvas, QPoint(0, 0)), map->size());
    EXPECT_TRUE(canvas->rect().contains(inCanvas)) << "minimap outside the canvas";
    EXPECT_GT(inCanvas.left(), canvas->width() / 2);
    EXPECT_GT(inCanvas.top(), canvas->height() / 2);
}

}  // namespace
}  // namespace kelvra::test
