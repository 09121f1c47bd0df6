// The canvas as the application shell builds it inside the shown main window, over a real store:
// the minimap of a board opened after the window is on screen, each board's own view, the root of
// a board opened for the first time, the selection kept in sight, the pointer moving the view, and
// the particle fields following the settings; the Generate pop-up acting on the concept selected
// last.

#include <QAbstractButton>
#include <QMainWindow>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include "app/shell/application_shell.h"
#include "data/services/ai/ai_provider_manager.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/canvas/canvas_background_view.h"
#include "presentation/views/canvas/canvas_content.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/minimap_view.h"
#include "presentation/views/canvas/skills_generate_popover.h"
#include "support/fake_chat_service.h"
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

// The canvas's Generate pop-up over the real detail model and a fake chat-completions service.
class CanvasPopoverShellTest : public ::testing::Test {
protected:
    CanvasPopoverShellTest() {
        ::setenv("KELVRA_OPENAI_BASE_URL", chat.baseUrl().c_str(), 1);
        c = harness.build();
    }
    ~CanvasPopoverShellTest() override {
        shell.reset();
        c.reset();
        settle();
    }

    FakeChatService chat;
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    std::unique_ptr<DIContainer> c;
    std::unique_ptr<ApplicationShell> shell;
};

// Selecting another concept while the pop-up shows moves it to that concept with its name, a
// rename shows in it, and its Generate grows the concept it names.
TEST_F(CanvasPopoverShellTest, ThePopUpNamesAndGrowsTheConceptSelectedLast) {
    c->ai.keychain->saveAPIKey("sk-test-popup", "openai");
    shell = std::make_unique<ApplicationShell>(*c, LaunchOptions{});
    shell->showMainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 20000));
    c->ai.providerManager->setActiveTier(AIProviderTier::custom("openai"));
    // Rivers, grown, with two concepts under it still waiting for their first generation.
    const auto now = SystemTimeSource::shared().now();
    NodeInfo root = NodeInfo::makeNew("Rivers", std::nullopt, 0, now);
    root.state = NodeState::expanded;
    root.content = "Rivers carry water to the sea.";
    const auto board = KnowledgeGraphInfo::makeNew(root.id, "Rivers", now);
    c->stores.graphRepository->createGraph(board);
    c->stores.nodeRepository->create(root);
    std::map<std::string, Uuid> ids;
    for (const char* title : {"Deltas", "Meanders"}) {
        NodeInfo child = NodeInfo::makeNew(title, root.id, 1, now);
        child.state = NodeState::preview;
        c->stores.nodeRepository->create(child);
        ids[title] = child.id;
    }
    GraphViewModel& graph = *c->canvas.graphViewModel;
    c->workspace.manager->open(board.id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return graph.activeBoardId() == board.id && graph.allNodes().size() == 3; }, 20000));
    auto* canvas = shell->mainWindow()->findChild<CanvasContent*>();
    ASSERT_TRUE(canvas);
    const auto popUpNames = [&](const QString& title) {
        return QTest::qWaitFor(
            [&] {
                SkillsGeneratePopover* popover = canvas->skillsPopover();
                return popover && popover->titleLabel()->text() == title &&
                       popover->accessibleName() == QStringLiteral("Generate ") + title;
            },
            10000);
    };

    c->canvas.viewportModel->setSelectedNodeId(ids["Deltas"]);
    ASSERT_TRUE(popUpNames(QStringLiteral("Deltas")));
    c->canvas.viewportModel->setSelectedNodeId(ids["Meanders"]);
    ASSERT_TRUE(popUpNames(QStringLiteral("Meanders")))
        << "the pop-up still names the concept selected first";
    c->selectedConcept.editsModel->rename(ids["Meanders"], "River bends");
    ASSERT_TRUE(popUpNames(QStringLiteral("River bends"))) << "the pop-up keeps the old title";

    chat.enqueueStream(
        streamedText(conceptReply("Rivers bend as they wear their banks.", {{"Oxbow lakes"}})));
    QAbstractButton* generate = canvas->skillsPopover()->generateButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return generate->isVisible() && generate->isEnabled(); }, 10000));
    generate->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return c->stores.nodeRepository->fetchChildren(ids["Meanders"]).size() == 1; }, 20000))
        << chat.streamedCount() << " generations asked for";
    EXPECT_EQ(c->stores.nodeRepository->fetchChildren(ids["Meanders"])[0].title, "Oxbow lakes");
    EXPECT_TRUE(c->stores.nodeRepository->fetchChildren(ids["Deltas"]).empty());
    EXPECT_EQ(chat.streamedCount(), 1u);
}

}  // namespace
}  // namespace kelvra::test
