// The canvas as the application shell builds it inside the shown main window, over a real store:
// the minimap of a board opened after the window is on screen, each board's own view, the root of
// a board opened for the first time, the selection kept in sight, the pointer moving the view, and
// the particle fields following the settings.

#include <QAbstractButton>
#include <QMainWindow>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include "app/shell/application_shell.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/canvas/canvas_background_view.h"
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
        c->stores.graphRepository->createGraph(board);
        for (const auto& n : nodes) c->stores.nodeRepository->create(n);
        return board.id;
    }

    // Opens the board as a tab and waits until the canvas shows its concepts.
    void openBoard(const Uuid& id, std::size_t concepts) {
        c->workspace.manager->open(id);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return c->canvas.graphViewModel->activeBoardId() == id &&
                       c->canvas.graphViewModel->allNodes().size() == concepts;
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

// "Animated background" and "Reduce animations" reach every particle field at once: the canvas's
// background and the empty board's composer, at a start with the choice an earlier run stored,
// and live as either is switched.
TEST_F(MainWindowCanvasTest, EveryParticleFieldFollowsTheAnimationSettings) {
    AppSettings stored = c->settings.settingsManager->settings();
    stored.particlesEnabled = false;
    c->settings.settingsManager->setSettings(stored);
    c = harness.rebuild(c);
    start();
    const auto now = SystemTimeSource::shared().now();
    const auto empty = KnowledgeGraphInfo::makeNew(Uuid::random(), "Empty", now);
    c->stores.graphRepository->createGraph(empty);
    c->workspace.manager->open(empty.id);
    const auto field = [&](const char* name) {
        return shell->mainWindow()->findChild<CanvasBackgroundView*>(QString::fromLatin1(name));
    };
    // Looked up afresh until the empty board's composer is on screen: the board the start restored
    // may still be arriving, and its widgets go when it is replaced.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            CanvasBackgroundView* composer = field("composer-particles");
            return composer && field("canvas-background") && composer->parentWidget()->isVisible();
        },
        10000))
        << "the empty board's composer never showed";
    QPointer<CanvasBackgroundView> canvas = field("canvas-background");
    QPointer<CanvasBackgroundView> composer = field("composer-particles");
    EXPECT_EQ(canvas->background(), backgrounds::Background::grid) << "the stored choice is not in force";
    EXPECT_FALSE(canvas->isAnimating());
    EXPECT_FALSE(composer->isAnimating());

    struct Row {
        const char* name;
        bool enabled, reduceAnimations;
    };
    for (const Row& r : {Row{"animated background on", true, false}, Row{"reduce animations on", true, true},
                         Row{"reduce animations off", true, false},
                         Row{"animated background off", false, false}, Row{"back on", true, false}}) {
        AppSettings s = c->settings.settingsManager->settings();
        s.particlesEnabled = r.enabled;
        s.reduceAnimations = r.reduceAnimations;
        c->settings.settingsManager->setSettings(s);
        const bool drifting = r.enabled && !r.reduceAnimations;
        ASSERT_TRUE(canvas && composer) << r.name << ": a field was replaced";
        EXPECT_EQ(canvas->background(),
                  drifting ? backgrounds::Background::particles : backgrounds::Background::grid)
            << r.name;
        EXPECT_EQ(canvas->isAnimating(), drifting) << r.name;
        EXPECT_EQ(composer->isAnimating(), drifting) << r.name;
    }
}

}  // namespace
}  // namespace kelvra::test
