// A board grown the way a user grows one, fifty times over, with motion on and the canvas pooling
// its cards: a preview concept found through the library's search, Return, "Generate" in the
// canvas pop-up, and the detail window opening after each generation. The replies come from a
// fake chat-completions service on 127.0.0.1. Built with AddressSanitizer, this loop reports any
// use of a freed animation, effect or pooled card on the way.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include "app/shell/application_shell.h"
#include "data/services/ai/ai_provider_manager.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "e2e/screen.h"
#include "e2e/x_display.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/main_window/single_windows.h"
#include "support/growing_fixture.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

constexpr int kGenerations = 50;

TEST(GrowingLoopTest, FiftyGenerationsFromSearchThroughThePopUp) {
    XDisplay& display = sharedDisplay();
    if (!display.isUp()) GTEST_SKIP() << "no Xvfb on this machine";
    applicationOn(display.name());
    ::setenv("KELVRA_REDUCE_MOTION", "0", 1);
    FakeChatService service;
    ::setenv("KELVRA_OPENAI_BASE_URL", service.baseUrl().c_str(), 1);
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    auto c = harness.build();
    c->ai.keychain->saveAPIKey("sk-test-loop", "openai");
    {
        ApplicationShell shell(*c, LaunchOptions{});
        shell.showMainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.startupTask()->isFinished(); }, 20000));
        c->ai.providerManager->setActiveTier(AIProviderTier::custom("openai"));
        QMainWindow* main = shell.mainWindow();
        GraphViewModel& graph = *c->canvas.graphViewModel;
        CanvasViewportModel& canvasModel = *c->canvas.viewportModel;
        ConceptLoader& detail = *c->selectedConcept.conceptLoader;
        // A board of a generated root and two previews under it.
        const auto now = SystemTimeSource::shared().now();
        NodeInfo root = NodeInfo::makeNew("Rivers", std::nullopt, 0, now);
        root.state = NodeState::expanded;
        const auto board = KnowledgeGraphInfo::makeNew(root.id, "Rivers", now);
        c->stores.graphRepository->createGraph(board);
        c->stores.nodeRepository->create(root);
        for (const char* title : {"Deltas", "Meanders"}) {
            NodeInfo child = NodeInfo::makeNew(title, root.id, 1, now);
            child.state = NodeState::preview;
            c->stores.nodeRepository->create(child);
        }
        c->workspace.manager->open(board.id);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return graph.activeBoardId() == board.id && graph.allNodes().size() == 3; }, 20000))
            << "the board never came on the canvas";
        const auto find = [&](QWidget* root, const char* name) {
            return root ? root->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
        };
        const auto shown = [&](QWidget* root, const char* name) {
            QWidget* w = nullptr;
            return QTest::qWaitFor([&] { return (w = find(root, name)) && w->isVisible() && w->isEnabled(); },
                                   10000)
                       ? w
                       : nullptr;
        };

        for (int generation = 0; generation < kGenerations; ++generation) {
            SCOPED_TRACE("generation " + std::to_string(generation));
            // A preview concept of the board, found by its title.
            std::optional<NodeInfo> preview;
            for (const NodeInfo& n : graph.allNodes())
                if (n.state == NodeState::preview) {
                    preview = n;
                    break;
                }
            ASSERT_TRUE(preview) << "no preview concept left";
            QWidget* trigger = shown(main, "sidebar-search");
            ASSERT_TRUE(trigger);
            QTest::mouseClick(trigger, Qt::LeftButton, {}, trigger->rect().center());
            auto* field = qobject_cast<QLineEdit*>(shown(main, "search-field"));
            ASSERT_TRUE(field);
            field->setFocus();
            QTest::keyClicks(field, QString::fromStdString(preview->title));
            ASSERT_TRUE(QTest::qWaitFor([&] { return find(main, "search-result-row") != nullptr; }, 10000))
                << "the search finds nothing for " << preview->title;
            QTest::keyClick(field, Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return canvasModel.selectedNodeId() == preview->id; }, 10000))
                << "Return did not go to " << preview->title;

            // Generate in the canvas pop-up; the concept comes with two previews of its own.
            const std::string name = "Topic " + std::to_string(generation);
            service.enqueueStream(
                streamedText(conceptReply("About " + name + ".", {{name + " alpha"}, {name + " beta"}})));
            // Expansions are spaced half a second apart: a click refused by that waits a moment and
            // clicks again, as a user would.
            const std::size_t asked = service.streamedCount();
            bool started = false;
            for (int click = 0; click < 10 && !started; ++click) {
                QWidget* generate = shown(main, "card-generate");
                ASSERT_TRUE(generate) << "no Generate in the pop-up";
                QTest::mouseClick(generate, Qt::LeftButton, {}, generate->rect().center());
                started = QTest::qWaitFor([&] { return service.streamedCount() > asked; }, 1000);
            }
            ASSERT_TRUE(started) << "Generate never started a generation";
            const bool generated = QTest::qWaitFor(
                [&] {
                    for (const NodeInfo& n : graph.allNodes())
                        if (n.id == preview->id)
                            return n.state != NodeState::preview && n.state != NodeState::generating;
                    return false;
                },
                20000);
            if (!generated) screenshot(QStringLiteral("e2e-growing-loop-stuck"));
            ASSERT_TRUE(generated) << "the generation of " << preview->title << " never ended ("
                                   << service.streamedCount() << " requests)";

            // The detail window opens on it.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    QWidget* window = shell.windows().window(QStringLiteral("detail-panel"));
                    return window && window->isVisible() && detail.selection().nodeId() == preview->id;
                },
                10000))
                << "the detail window did not open on the new concept";
            QTest::qWait(0);
        }
        screenshot(QStringLiteral("e2e-growing-loop-50"));
        EXPECT_GE(graph.allNodes().size(), static_cast<std::size_t>(kGenerations));
    }
    c.reset();
    settle();
}

}  // namespace
}  // namespace kelvra::test
