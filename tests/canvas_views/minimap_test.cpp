/*
 * Drives the minimap with synthetic mouse input and accessibility actions and compares the
 * rectangles it sends through centringRequested with ones worked out by hand. The fixture gives
 * the map nodes, board bounds and a visible rectangle before showing it, so a test starts from a
 * map that can answer. A separate test puts CanvasOverlayCluster in a plain widget and checks its
 * corner position and whether it lets clicks through.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>
#include <QTest>

#include "presentation/design/design_environment.h"
#include "presentation/views/canvas/minimap_view.h"
#include "support/canvas_board.h"

namespace kelvra {
namespace {

// At 0.05 the 3280 by 400 board becomes 164 by 20, which leaves 8 on either side of a 180 wide map
// and 50 above and below in its height of 120.
constexpr CanvasRect kWideBoard{100, 100, 3280, 400};  // scale 0.05, drawn from (8, 50)
constexpr CanvasRect kVisible{400, 300, 800, 600};

// The request keeps the size of the visible rectangle and is not clamped to the canvas: a centre
// of (100, 100) gives {-300, -200, 800, 600}.
CanvasRect targetAround(CanvasPoint c) {
    return {c.x - kVisible.width / 2, c.y - kVisible.height / 2, kVisible.width, kVisible.height};
}

class MiniMapTest : public ::testing::Test {
protected:
    MiniMapTest() : map(design) {
        auto nodes = std::make_shared<std::vector<PlacedNode>>();
        nodes->push_back({test::boardNodeId(1), std::nullopt, CanvasPoint{1740, 130}});
        nodes->push_back({test::boardNodeId(2), test::boardNodeId(1), CanvasPoint{190, 206}});
        // Node 3 has no position; the recenter test needs a selection that cannot be centred on.
        nodes->push_back({test::boardNodeId(3), test::boardNodeId(1), std::nullopt});
        map.setNodes(nodes);
        map.setLayoutBounds(kWideBoard);
        map.setVisibleCanvasRect(kVisible);
        map.show();
    }

    std::vector<CanvasRect> requests(const QSignalSpy& spy) const {
        std::vector<CanvasRect> out;
        for (const auto& args : spy) out.push_back(args.at(0).value<CanvasRect>());
        return out;
    }

    // Declared before map because map is constructed from it and has to be destroyed first.
    DesignEnvironment design;
    MiniMapView map;
};

TEST_F(MiniMapTest, PressAndDragAskToCentreOnThePointUnderThePointer) {
    QSignalSpy spy(&map, &MiniMapView::centringRequested);
    // (90 - 8) / 0.05 = 1640 and (60 - 50) / 0.05 = 200, both counted from the board's origin at
    // (100, 100).
    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(90, 60));
    QTest::mouseMove(&map, QPoint(8, 50));
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(8, 50));
    QTest::mouseMove(&map, QPoint(150, 100));  // no button held: nothing
    EXPECT_EQ(requests(spy), (std::vector<CanvasRect>{
                                 targetAround({100 + 1640, 100 + 200}),  // the centre of the board
                                 targetAround({100, 100}),               // its top-left corner
                             }));
    QTest::mousePress(&map, Qt::RightButton, {}, QPoint(90, 60));
    EXPECT_EQ(spy.size(), 2) << "only the primary button";
}

TEST_F(MiniMapTest, WithoutABoardPressesDoNothing) {
    QSignalSpy spy(&map, &MiniMapView::centringRequested);
    // The fixture has already set a usable board, so these bounds have to take it away again: an
    // empty one, one with a width of 1 and one that is not a number.
    for (const CanvasRect& bounds :
         {CanvasRect{}, CanvasRect{100, 100, 1, 300}, CanvasRect{NAN, NAN, NAN, NAN}}) {
        map.setLayoutBounds(bounds);
        QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(90, 60));
        QTest::mouseMove(&map, QPoint(100, 70));
        QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(100, 70));
    }
    EXPECT_EQ(spy.size(), 0);
}

TEST_F(MiniMapTest, AccessibleAsOneElementWithTheRecenterAction) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&map);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Minimap"));
    EXPECT_EQ(accessible->text(QAccessible::Description),
              QStringLiteral("Overview of the whole concept map. Drag to reposition the canvas."));
    EXPECT_EQ(accessible->childCount(), 0);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), QStringList{QStringLiteral("Recenter on selection")});

    QSignalSpy spy(&map, &MiniMapView::centringRequested);
    actions->doAction(QStringLiteral("Recenter on selection"));
    EXPECT_EQ(spy.size(), 0) << "no selection";
    map.setSelectedNodeId(test::boardNodeId(3));
    actions->doAction(QStringLiteral("Recenter on selection"));
    EXPECT_EQ(spy.size(), 0) << "the selected node has no position";
    map.setSelectedNodeId(test::boardNodeId(2));
    actions->doAction(QStringLiteral("Recenter on selection"));
    EXPECT_EQ(requests(spy), (std::vector<CanvasRect>{targetAround({190, 206})}));
}

TEST(CanvasOverlayCluster, ShowsTheMinimapInTheCornerOnlyWithNodes) {
    DesignEnvironment design;
    QWidget area;
    area.resize(1000, 700);
    // Declared after its parent area, so it is destroyed first and has left the parent's child
    // list before area deletes its children.
    CanvasOverlayCluster cluster(design, &area);
    area.show();
    EXPECT_EQ(cluster.geometry(), QRect(1000 - 16 - 180, 700 - 16 - 120, 180, 120));
    EXPECT_FALSE(cluster.miniMap()->isVisible());
    EXPECT_TRUE(cluster.testAttribute(Qt::WA_TransparentForMouseEvents))
        << "an empty board lets clicks through";

    cluster.setHasNodes(true);
    EXPECT_TRUE(cluster.miniMap()->isVisible());
    EXPECT_FALSE(cluster.testAttribute(Qt::WA_TransparentForMouseEvents));

    area.resize(1200, 800);
    // No events are processed after the resize, so the cluster has to move to (1004, 664) during
    // the resize itself.
    EXPECT_EQ(cluster.pos(), QPoint(1200 - 16 - 180, 800 - 16 - 120));
}

}  // namespace
}  // namespace kelvra
