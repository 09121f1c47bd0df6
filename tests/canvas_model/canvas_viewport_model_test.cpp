#include <algorithm>
#include <cmath>
#include <set>

#include "support/canvas_model_fixture.h"

namespace kelvra::test::canvas {
namespace {

// A root with 999 leaves in one row: leaf k (in creation order) is centred at x = 190 + 190 k,
// y = 206.
class CullingTest : public CanvasModelTest {
protected:
    void SetUp() override {
        std::vector<NodeRow> rows{{"root", "", 0}};
        for (int k = 0; k < 999; ++k) rows.push_back({"leaf " + std::to_string(k), "root", 1});
        board = storeBoard(rows);
        loadAndWait(board.graph.id);
    }
    std::set<std::string> visibleTitles() const {
        std::set<std::string> out;
        for (const NodeInfo& n : viewport.visibleNodes()) out.insert(n.title);
        return out;
    }
    static std::set<std::string> leaves(int from, int to) {
        std::set<std::string> out;
        for (int k = from; k <= to; ++k) out.insert("leaf " + std::to_string(k));
        return out;
    }
    Board board;
};

// The culled cards are in step with the layout whenever the layout announces a change: a view that
// redraws on positionsChanged never draws a card of the old list at a place of the new one.
TEST_F(CanvasModelTest, EveryLayoutAnnouncementFindsTheCulledCardsInStep) {
    std::vector<NodeRow> rows{{"root", "", 0}};
    for (int k = 0; k < 12; ++k) rows.push_back({"leaf " + std::to_string(k), "root", 1});
    const Board board = storeBoard(rows);
    std::vector<std::string> problems;
    std::vector<std::string> heard;
    const auto check = [&](const char* signal) {
        heard.emplace_back(signal);
        const std::vector<NodeInfo>& all = model.allNodes();
        for (const NodeInfo& card : viewport.visibleNodes()) {
            if (&card < all.data() || &card >= all.data() + all.size())
                problems.push_back(std::string(signal) + ": " + card.title +
                                   " is not a record of the loaded nodes");
            else if (!model.position(card.id))
                problems.push_back(std::string(signal) + ": " + card.title + " has no position");
        }
    };
    QObject::connect(&model, &GraphViewModel::allNodesChanged, [&] { check("allNodes"); });
    QObject::connect(&model, &GraphViewModel::layoutNodesChanged, [&] { check("layoutNodes"); });
    QObject::connect(&model, &GraphViewModel::positionsChanged, [&] { check("positions"); });
    QObject::connect(&viewport, &CanvasViewportModel::visibleNodesChanged, [&] { check("visibleNodes"); });

    loadAndWait(board.graph.id);
    viewport.applyViewport(CanvasRect{0, 0, 1600, 600});  // from here on, culled by the rectangle
    heard.clear();
    toggleAndWait(board.root());  // everything under the root goes
    // The culled list is announced last, after the layout's own changes of the same step.
    EXPECT_EQ(heard, (std::vector<std::string>{"layoutNodes", "positions", "visibleNodes"}));
    toggleAndWait(board.root());  // and comes back
    storeNodes->create(NodeInfo::makeNew("late", board.root(), 1, kT0 + std::chrono::hours(1)));
    reloadAndWait();

    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

TEST_F(CullingTest, BeforeAnyViewTheTopOfTheTreeWithinTheCap) {
    ASSERT_EQ(viewport.renderCap(), 300);
    ASSERT_EQ(viewport.visibleNodes().size(), 300u);
    EXPECT_EQ(viewport.visibleNodes().front().title, "root");
    EXPECT_TRUE(std::equal(viewport.visibleNodes().begin(), viewport.visibleNodes().end(),
                           model.layoutNodes().begin()));
    EXPECT_EQ(viewport.lastCullRect(), CanvasRect{});
}

TEST_F(CullingTest, CullsAroundTheViewAndAgainOnlyPastTheHysteresis) {
    ModelSignals spies(model, viewport);
    // The first report always culls: cards meeting (-900, -900, 2800, 2600), that is leaves 0 to 9
    // (leaf 9's left edge is at 1800; leaf 10's at 1990).
    viewport.applyViewport({0, 0, 1000, 800});
    EXPECT_EQ(visibleTitles(), leaves(0, 9));
    EXPECT_EQ(viewport.lastCullRect(), (CanvasRect{-900, -900, 2800, 2600}));

    // 400 to the right: the cards still cover it; nothing culled, nothing announced but the view.
    viewport.applyViewport({400, 0, 1000, 800});
    EXPECT_EQ(visibleTitles(), leaves(0, 9));
    EXPECT_EQ(viewport.lastCullRect(), (CanvasRect{-900, -900, 2800, 2600}));
    EXPECT_EQ(spies.visibleNodes.count(), 1);
    EXPECT_EQ(spies.visibleRect.count(), 2);

    // 460 from the last cull: culled again.
    viewport.applyViewport({460, 0, 1000, 800});
    EXPECT_EQ(viewport.lastCullRect(), (CanvasRect{-440, -900, 2800, 2600}));
    EXPECT_EQ(visibleTitles(), leaves(0, 11));

    // A window grown by more than 450 on one side culls too.
    viewport.applyViewport({460, 0, 1500, 800});
    EXPECT_EQ(viewport.lastCullRect(), (CanvasRect{-440, -900, 3300, 2600}));
    EXPECT_EQ(visibleTitles(), leaves(0, 14));

    // The same rectangle again announces nothing.
    const int before = spies.total();
    viewport.applyViewport({460, 0, 1500, 800});
    EXPECT_EQ(spies.total(), before);
}

TEST_F(CullingTest, TheCapFollowsTheBudgetAndDropsUnderMemoryPressure) {
    // An empty view shows the top of the tree: as many nodes as the cap allows.
    budgetMB = 512;
    viewport.applyViewport({0, 0, 0, 0});
    EXPECT_EQ(viewport.visibleNodes().size(), 150u);
    budgetMB = 4096;
    viewport.recomputeVisible();
    EXPECT_EQ(viewport.visibleNodes().size(), 800u);
    budgetMB = -1;
    viewport.recomputeVisible();
    EXPECT_EQ(viewport.visibleNodes().size(), 60u);

    budgetMB = 4096;
    viewport.recomputeVisible();
    QSignalSpy lowCap(&viewport, &CanvasViewportModel::memoryPressureLowCapChanged);
    viewport.setMemoryPressureLowCap(true);
    EXPECT_EQ(viewport.visibleNodes().size(), 60u) << "culled again at once";
    viewport.setMemoryPressureLowCap(true);
    EXPECT_EQ(lowCap.count(), 1);
    // The cap holds for views with more cards than it, too.
    viewport.applyViewport({0, 0, 100000, 800});
    EXPECT_EQ(viewport.visibleNodes().size(), 60u);
}

TEST_F(CullingTest, AViewOfNaNShowsTheTopOfTheTreeAndIsAnnouncedOnce) {
    viewport.applyViewport({0, 0, 1000, 800});
    QSignalSpy rect(&viewport, &CanvasViewportModel::visibleCanvasRectChanged);
    viewport.applyViewport({NAN, 0, 1000, 800});
    EXPECT_EQ(viewport.visibleNodes().size(), 300u);
    EXPECT_EQ(viewport.visibleNodes().front().title, "root");
    viewport.applyViewport({NAN, 0, 1000, 800});
    EXPECT_EQ(rect.count(), 1);
    // A real rectangle afterwards culls again.
    viewport.applyViewport({0, 0, 1000, 800});
    EXPECT_EQ(visibleTitles(), leaves(0, 9));
}

TEST_F(CanvasModelTest, RequestCenterTargetsTheNodeAndItsChildren) {
    // root (285, 130) with leaves A (190, 206) and B (380, 206).
    const Board board = storeBoard({{"root", "", 0}, {"A", "root", 1}, {"B", "root", 1}});
    loadAndWait(board.graph.id);
    // The scroll host carries out the load's own request for the root first.
    viewport.setCenterImmediately(false);
    viewport.setPendingCenterTarget(std::nullopt);
    ModelSignals spies(model, viewport);

    viewport.requestCenter(board["root"]);
    EXPECT_EQ(viewport.pendingCenterTarget(), (CanvasRect{60, 60, 450, 216}));
    viewport.requestCenter(board["A"]);  // a leaf: its card grown by 40
    EXPECT_EQ(viewport.pendingCenterTarget(), (CanvasRect{60, 136, 260, 140}));

    // The same request while the target is still pending changes nothing; once the scroll host
    // has cleared it, the request sets it again.
    viewport.requestCenter(board["A"]);
    EXPECT_EQ(spies.centreTarget.count(), 2);
    viewport.setPendingCenterTarget(std::nullopt);
    viewport.requestCenter(board["A"]);
    EXPECT_EQ(spies.centreTarget.count(), 4);

    // A node that is not laid out: nothing happens.
    viewport.requestCenter(Uuid::random());
    EXPECT_EQ(viewport.pendingCenterTarget(), (CanvasRect{60, 136, 260, 140}));

    // A collapsed node: only its own card counts (the root alone now sits at (190, 130)).
    toggleAndWait(board["root"]);
    viewport.requestCenter(board["root"]);
    EXPECT_EQ(viewport.pendingCenterTarget(), (CanvasRect{60, 60, 260, 140}));
    EXPECT_FALSE(viewport.centerImmediately());
    EXPECT_EQ(spies.immediately.count(), 0);
}

}  // namespace
}  // namespace kelvra::test::canvas
