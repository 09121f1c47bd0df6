// The reactions between the container's models: the concept's edits reach the canvas (one card
// for a rename, the whole board for a change of its shape), its requests select and open boards,
// and a new board becomes the active tab on the canvas, in the library and in the tab titles.

#include <algorithm>

#include "app/container/model_reactions.h"
#include "data/services/diagnostics/analytics_service.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_generation_model.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/viewmodels/workspace/workspace_tab_model.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

// Checks that a change made through one of the container's models shows up in the others. The
// fixture stores a root with two children as one board and loads it on the canvas before each test
// body starts. Tests then call an edit, emit a signal or report a new board, and wait where the
// result arrives later. A title written straight to the store serves as a probe: the canvas shows
// it only after a full reload.
class ModelReactionsTest : public ::testing::Test {
protected:
    ModelReactionsTest() {
        const TimePoint now = SystemTimeSource::shared().now();
        root = NodeInfo::makeNew("Optics", std::nullopt, 0, now);
        lens = NodeInfo::makeNew("Lenses", root.id, 1, now);
        mirror = NodeInfo::makeNew("Mirrors", root.id, 1, now);
        board = KnowledgeGraphInfo::makeNew(root.id, "Optics", now);
        c->stores.graphRepository->createGraph(board);
        for (const NodeInfo* n : {&root, &lens, &mirror}) c->stores.nodeRepository->create(*n);
        bool loaded = false;
        c->canvas.graphViewModel->loadBoard(board.id, [&] { loaded = true; });
        // The callback writes to a local variable, so the wait has to happen in here. A
        // constructor cannot use the ASSERT macros, so a load that fails to end within five
        // seconds is recorded as a failure and the test body still runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
    }
    ~ModelReactionsTest() override {
        // The container goes first and pending work gets its turn while the harness and the
        // directory still exist.
        c.reset();
        settle();
    }

    std::string canvasTitle(const Uuid& id) const {
        const auto& nodes = c->canvas.graphViewModel->allNodes();
        const auto it =
            std::find_if(nodes.begin(), nodes.end(), [&](const NodeInfo& n) { return n.id == id; });
        // A node that is not on the canvas reads as an empty title, so waiting for a title simply
        // goes on until the node appears.
        return it == nodes.end() ? std::string() : it->title;
    }
    // A title written to the store behind every model's back: it shows only when the canvas
    // reads the board again.
    void renameBehindTheModels(const Uuid& id, const std::string& title) {
        c->stores.nodeRepository->modify(id, [&](NodeInfo& n) { n.title = title; });
    }

    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};
    std::unique_ptr<DIContainer> c = harness.build();
    NodeInfo root, lens, mirror;
    KnowledgeGraphInfo board;
};

TEST_F(ModelReactionsTest, ARenameChangesOneCardAndAShapeChangeReloadsTheBoard) {
    renameBehindTheModels(mirror.id, "Mirrors (stored)");
    c->selectedConcept.editsModel->rename(lens.id, "Thin lenses");
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvasTitle(lens.id) == "Thin lenses"; }, 5000));
    // Gives a reload the chance to arrive; without it the next check could pass merely because the
    // reload was late.
    settle();
    EXPECT_EQ(canvasTitle(mirror.id), "Mirrors") << "the board was not read again";

    c->selectedConcept.editsModel->duplicate(lens.id);
    // Three stored nodes and the copy make four. The probe title must now show, as the board was
    // read again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->canvas.graphViewModel->allNodes().size() == 4u; }, 5000));
    EXPECT_EQ(canvasTitle(mirror.id), "Mirrors (stored)");
}

TEST_F(ModelReactionsTest, SelectionAndBoardRequestsReachTheCanvasAndTheTabs) {
    // The signal is emitted by hand and its effect checked on the next line, so this reaction has
    // to run within the same call.
    emit c->selectedConcept.generationModel->selectNodeRequested(lens.id);
    EXPECT_EQ(c->canvas.viewportModel->selectedNodeId(), lens.id);

    c->selectedConcept.editsModel->detach(mirror.id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The canvas may have no active board for a moment, so the optional is tested before
            // it is read.
            return c->canvas.graphViewModel->activeBoardId() &&
                   *c->canvas.graphViewModel->activeBoardId() != board.id;
        },
        5000));
    EXPECT_EQ(c->workspace.manager->activeBoardId(), c->canvas.graphViewModel->activeBoardId());
    // The detached concept keeps its identifier on its new board, so the selection can be compared
    // with the old one.
    EXPECT_EQ(c->canvas.viewportModel->selectedNodeId(), mirror.id);
}

TEST_F(ModelReactionsTest, ANewBoardIsOpenedShownListedAndNamedInTheTabs) {
    // The board is already in the store; only the announcement is made here. The active tab and
    // the canvas must follow at once, while the library and the tab titles are waited for.
    c->composer.modelReactions->boardCreated(board.id);
    EXPECT_EQ(c->workspace.manager->activeBoardId(), board.id);
    EXPECT_EQ(c->canvas.graphViewModel->activeBoardId(), board.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->workspace.sidebarViewModel->boards().empty(); }, 5000));
    EXPECT_EQ(c->workspace.sidebarViewModel->boards().front().id, board.id);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return c->workspace.tabModel->boardTitles().contains(board.id); }, 5000));
    const auto events = c->diagnostics.analyticsService->fetchAll();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const auto& e) { return e.eventType == "graph_created"; }));
}

}  // namespace
}  // namespace kelvra::test
