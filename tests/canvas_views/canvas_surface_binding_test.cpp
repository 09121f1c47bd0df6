#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "support/canvas_model_fixture.h"
#include "presentation/design/design_environment.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/canvas_surface_binding.h"
#include "presentation/views/canvas/edge_layer_view.h"
#include "presentation/views/canvas/minimap_view.h"

namespace kelvra::test::canvas {
namespace {

class CanvasSurfaceBindingTest : public CanvasModelTest {
protected:
    CanvasSurfaceBindingTest() {
        area.resize(800, 600);
        auto* layout = new QVBoxLayout(&area);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new CanvasScrollHost(design);
        layout->addWidget(host);
        edges = new EdgeLayerView(design);
        host->addFillingLayer(edges);
        overlay = new CanvasOverlayCluster(design, &area);
        area.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
        bindCanvasSurface(model, {host, edges, overlay});
    }

    // A root with 40 children in one row: about 7,600 points wide.
    Board storeWideBoard() {
        std::vector<NodeRow> rows = {{"root", "", 0}};
        for (int i = 0; i < 40; ++i) rows.push_back({"c" + std::to_string(i), "root", 1});
        return storeBoard(rows);
    }

    double visibleCentreX() const { return host->visibleRect().midX(); }
    bool requestCarriedOut() {
        return QTest::qWaitFor([&] { return !model.pendingCenterTarget(); }, 3000);
    }

    DesignEnvironment design;
    QWidget area;
    CanvasScrollHost* host = nullptr;
    EdgeLayerView* edges = nullptr;
    CanvasOverlayCluster* overlay = nullptr;
};

TEST_F(CanvasSurfaceBindingTest, SurfaceFollowsTheBoardAndReportsTheView) {
    EXPECT_FALSE(overlay->miniMap()->isVisibleTo(&area)) << "no board, no minimap";
    EXPECT_EQ(host->contentLayer()->size(), QSize(1600, 1000));

    const Board board = storeWideBoard();
    loadAndWait(board.graph.id);
    const CanvasRect bounds = model.layoutBounds();
    EXPECT_EQ(host->contentLayer()->width(), static_cast<int>(bounds.maxX() + 100));
    EXPECT_TRUE(overlay->miniMap()->isVisibleTo(&area));
    EXPECT_EQ(overlay->miniMap()->projection().scale(), MiniMapProjection(bounds, {180, 120}).scale());

    host->horizontalScrollBar()->setValue(1234);
    EXPECT_EQ(model.visibleCanvasRect(), host->visibleRect()) << "every scroll reaches the model";
    EXPECT_EQ(model.visibleCanvasRect().x, 1234);
}

TEST_F(CanvasSurfaceBindingTest, RecentringOnTheSameConceptAfterScrollingAwayMovesBack) {
    design.accessibility().setReduceMotion(true);  // centring jumps
    const Board board = storeWideBoard();
    loadAndWait(board.graph.id);
    const double conceptX = model.position(board["c30"])->x;

    model.requestCenter(board["c30"]);
    ASSERT_TRUE(requestCarriedOut());
    EXPECT_EQ(visibleCentreX(), conceptX);

    host->horizontalScrollBar()->setValue(0);
    model.requestCenter(board["c30"]);
    ASSERT_TRUE(requestCarriedOut());
    EXPECT_EQ(visibleCentreX(), conceptX) << "the same target again is carried out again";
}

TEST_F(CanvasSurfaceBindingTest, MinimapPressJumpsAtOnce) {
    const Board board = storeWideBoard();
    loadAndWait(board.graph.id);
    QTest::mousePress(overlay->miniMap(), Qt::LeftButton, {}, QPoint(90, 60));
    ASSERT_TRUE(requestCarriedOut());
    EXPECT_FALSE(model.centerImmediately());
    EXPECT_EQ(host->centringAnimation(), nullptr) << "no animation for the minimap";
    EXPECT_NEAR(visibleCentreX(), model.layoutBounds().midX(), 1);
}

}  // namespace
}  // namespace kelvra::test::canvas
