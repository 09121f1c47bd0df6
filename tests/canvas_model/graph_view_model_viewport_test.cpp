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
        for (const NodeInfo& n : model.visibleNodes()) out.insert(n.title);
        return out;
    }
    static std::set<std::string> leaves(int from, int to) {
        std::set<std::string> out;
        for (int k = from; k <= to; ++k) out.insert("leaf " + std::to_string(k));
        return out;
    }
    Board board;
};

TEST_F(CullingTest, BeforeAnyViewTheTopOfTheTreeWithinTheCap) {
    ASSERT_EQ(model.renderCap(), 300);
    ASSERT_EQ(model.visibleNodes().size(), 300u);
    EXPECT_EQ(model.visibleNodes().front().title, "root");
    EXPECT_TRUE(
        std::equal(model.visibleNodes().begin(), model.visibleNodes().end(), model.layoutNodes().begin()));
    EXPECT_EQ(model.lastCullRect(), CanvasRect{});
}

TEST_F(CullingTest, CullsAroundTheViewAndAgainOnlyPastTheHysteresis) {
    ModelSignals spies(model);
    // The first report always culls: cards meeting (-900, -900, 2800, 2600), that is leaves 0 to 9
    // (leaf 9's left edge is at 1800; leaf 10's at 1990).
    model.applyViewport({0, 0, 1000, 800});
    EXPECT_EQ(visibleTitles(), leaves(0, 9));
    EXPECT_EQ(model.lastCullRect(), (CanvasRect{-900, -900, 2800, 2600}));

    // 400 to the right: the cards still cover it; nothing culled, nothing announced but the view.
    model.applyViewport({400, 0, 1000, 800});
    EXPECT_EQ(visibleTitles(), leaves(0, 9));
    EXPECT_EQ(model.lastCullRect(), (CanvasRect{-900, -900, 2800, 2600}));
    EXPECT_EQ(spies.visibleNodes.count(), 1);
    EXPECT_EQ(spies.visibleRect.count(), 2);

    // 460 from the last cull: culled again.
    model.applyViewport({460, 0, 1000, 800});
    EXPECT_EQ(model.lastCullRect(), (CanvasRect{-440, -900, 2800, 2600}));
    EXPECT_EQ(visibleTitles(), leaves(0, 11));

    // A window grown by more than 450 on one side culls too.
    model.applyViewport({460, 0, 1500, 800});
    EXPECT_EQ(model.lastCullRect(), (CanvasRect{-440, -900, 3300, 2600}));
    EXPECT_EQ(visibleTitles(), leaves(0, 14));

    // The same rectangle again announces nothing.
    const int before = spies.total();
    model.applyViewport({460, 0, 1500, 800});
    EXPECT_EQ(spies.total(), before);
}

TEST_F(CullingTest, TheCapFollowsTheBudgetAndDropsUnderMemoryPressure) {
    // An empty view shows the top of the tree: as many nodes as the cap allows.
    budgetMB = 512;
    model.applyViewport({0, 0, 0, 0});
    EXPECT_EQ(model.visibleNodes().size(), 150u);
    budgetMB = 4096;
    model.recomputeVisible();
    EXPECT_EQ(model.visibleNodes().size(), 800u);
    budgetMB = -1;
    model.recomputeVisible();
    EXPECT_EQ(model.visibleNodes().size(), 60u);

    budgetMB = 4096;
    model.recomputeVisible();
    QSignalSpy lowCap(&model, &GraphViewModel::memoryPressureLowCapChanged);
    model.setMemoryPressureLowCap(true);
    EXPECT_EQ(model.visibleNodes().size(), 60u) << "culled again at once";
    model.setMemoryPressureLowCap(true);
    EXPECT_EQ(lowCap.count(), 1);
    // The cap holds for views with more cards than it, too.
    model.applyViewport({0, 0, 100000, 800});
    EXPECT_EQ(model.visibleNodes().size(), 60u);
}

TEST_F(CullingTest, AViewOfNaNShowsTheTopOfTheTreeAndIsAnnouncedOnce) {
    model.applyViewport({0, 0, 1000, 800});
    QSignalSpy rect(&model, &GraphViewModel::visibleCanvasRectChanged);
    model.applyViewport({NAN, 0, 1000, 800});
    EXPECT_EQ(model.visibleNodes().size(), 300u);
    EXPECT_EQ(model.visibleNodes().front().title, "root");
    model.applyViewport({NAN, 0, 1000, 800});
    EXPECT_EQ(rect.count(), 1);
    // A real rectangle afterwards culls again.
    model.applyViewport({0, 0, 1000, 800});
    EXPECT_EQ(visibleTitles(), leaves(0, 9));
}

TEST_F(CanvasModelTest, RequestCenterTargetsTheNodeAndItsChildren) {
    // root (285, 130) with leaves A (190, 206) and B (380, 206).
    const Board board = storeBoard({{"root", "", 0}, {"A", "root", 1}, {"B", "root", 1}});
    loadAndWait(board.graph.id);
    // The scroll host carries out the load's own request for the root first.
    model.setCenterImmediately(false);
    model.setPendingCenterTarget(std::nullopt);
    ModelSignals spies(model);

    model.requestCenter(board["root"]);
    EXPECT_EQ(model.pendingCenterTarget(), (CanvasRect{60, 60, 450, 216}));
    model.requestCenter(board["A"]);  // a leaf: its card grown by 40
    EXPECT_EQ(model.pendingCenterTarget(), (CanvasRect{60, 136, 260, 140}));

    // The same request while the target is still pending changes nothing; once the scroll host
    // has cleared it, the request sets it again.
    model.requestCenter(board["A"]);
    EXPECT_EQ(spies.centreTarget.count(), 2);
    model.setPendingCenterTarget(std::nullopt);
    model.requestCenter(board["A"]);
    EXPECT_EQ(spies.centreTarget.count(), 4);

    // A node that is not laid out: nothing happens.
    model.requestCenter(Uuid::random());
    EXPECT_EQ(model.pendingCenterTarget(), (CanvasRect{60, 136, 260, 140}));

    // A collapsed node: only its own card counts (the root alone now sits at (190, 130)).
    toggleAndWait(board["root"]);
    model.requestCenter(board["root"]);
    EXPECT_EQ(model.pendingCenterTarget(), (CanvasRect{60, 60, 260, 140}));
    EXPECT_FALSE(model.centerImmediately());
    EXPECT_EQ(spies.immediately.count(), 0);
}

}  // namespace
}  // namespace kelvra::test::canvas
