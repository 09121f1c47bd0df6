/*
 * Tests a scroll host, an edge layer and an overlay with a minimap, tied by bindCanvasSurface to
 * the board model and the viewport model. Scrolling the host updates the visible rectangle in the
 * viewport model, while requests made on that model move the host. Such requests stay pending
 * until the surface has carried them out, so the tests wait for them to clear before they read the
 * view. Other tests send mouse and wheel events to the widgets and check the scroll position and
 * the selection.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "presentation/design/design_environment.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/canvas_surface_binding.h"
#include "presentation/views/canvas/edge_layer_view.h"
#include "presentation/views/canvas/minimap_view.h"
#include "support/canvas_model_fixture.h"

namespace kelvra::test::canvas {
namespace {

// Puts the surface in a real 800 by 600 window. `design` is declared before `area`, so it is
// destroyed after the widgets that were built with it.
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
        // Binding comes after the window is exposed, when the layout has given the host its real
        // size.
        bindCanvasSurface(model, viewport, {host, edges, overlay});
    }

    // A root with 40 children in one row: about 7,600 points wide.
    Board storeWideBoard() {
        std::vector<NodeRow> rows = {{"root", "", 0}};
        for (int i = 0; i < 40; ++i) rows.push_back({"c" + std::to_string(i), "root", 1});
        return storeBoard(rows);
    }

    double visibleCentreX() const { return host->visibleRect().midX(); }
    // Whether the card of `node` lies wholly in the view.
    bool cardShown(const Uuid& node) const {
        // A node the model has no position for counts as not shown, and so does a card that is cut
        // by an edge.
        const auto centre = model.position(node);
        return centre && host->visibleRect().contains(cardRect(*centre));
    }
    // Waits until neither a node to centre on nor a saved origin is pending. Loading a board can
    // leave either one, depending on whether the board has a stored view.
    bool viewRequestsDone() {
        return QTest::qWaitFor(
            [&] { return !viewport.pendingCenterTarget() && !viewport.pendingViewOrigin(); }, 3000);
    }
    // A mouse event at `at` in the view's points (where the pointer is on screen), sent to the
    // widget under it as the window would send it.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QWidget* view = host->viewport();
        const QPoint global = view->mapToGlobal(at);
        // childAt() returns null where no child lies under the point; the viewport itself then
        // gets the event.
        QWidget* target = view->childAt(at);
        if (!target) target = view;
        const QPoint local = target->mapFromGlobal(global);
        // Qt reports no causing button for a move, only the buttons held. For a release the caller
        // passes NoButton as `buttons`, since the left button is up by then.
        QMouseEvent event(type, QPointF(local), QPointF(global),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    bool requestCarriedOut() {
        return QTest::qWaitFor([&] { return !viewport.pendingCenterTarget(); }, 3000);
    }

    DesignEnvironment design;
    QWidget area;
    CanvasScrollHost* host = nullptr;
    EdgeLayerView* edges = nullptr;
    CanvasOverlayCluster* overlay = nullptr;
};

TEST_F(CanvasSurfaceBindingTest, SurfaceFollowsTheBoardAndReportsTheView) {
    EXPECT_FALSE(overlay->miniMap()->isVisibleTo(&area)) << "no board, no minimap";
    // The size of the content layer while no board is loaded.
    EXPECT_EQ(host->contentLayer()->size(), QSize(1600, 1000));

    const Board board = storeWideBoard();
    loadAndWait(board.graph.id);
    const CanvasRect bounds = model.layoutBounds();
    // The content reaches 100 points past the right edge of the layout, with any fraction cut off.
    EXPECT_EQ(host->contentLayer()->width(), static_cast<int>(bounds.maxX() + 100));
    EXPECT_TRUE(overlay->miniMap()->isVisibleTo(&area));
    EXPECT_EQ(overlay->miniMap()->projection().scale(), MiniMapProjection(bounds, {180, 120}).scale());

    host->horizontalScrollBar()->setValue(1234);
    // One scroll bar step is one canvas point, so a value of 1234 is also the x of the visible
    // rectangle.
    EXPECT_EQ(viewport.visibleCanvasRect(), host->visibleRect()) << "every scroll reaches the model";
    EXPECT_EQ(viewport.visibleCanvasRect().x, 1234);
}

TEST_F(CanvasSurfaceBindingTest, RecentringOnTheSameConceptAfterScrollingAwayMovesBack) {
    design.accessibility().setReduceMotion(true);  // centring jumps
    const Board board = storeWideBoard();
    loadAndWait(board.graph.id);
    // Forty columns in about 7,600 points are about 190 each, which puts c30 near 5,800. A view
    // 800 wide can centre there without reaching either end of the scroll range, so the checks
    // below can ask for the exact x.
    const double conceptX = model.position(board["c30"])->x;

    viewport.requestCenter(board["c30"]);
    ASSERT_TRUE(requestCarriedOut());
    EXPECT_EQ(visibleCentreX(), conceptX);

    // Moves the view away while the last target is still c30. If a request equal to the previous
    // one were dropped, the view would stay at 0.
    host->horizontalScrollBar()->setValue(0);
    viewport.requestCenter(board["c30"]);
    ASSERT_TRUE(requestCarriedOut());
    EXPECT_EQ(visibleCentreX(), conceptX) << "the same target again is carried out again";
}

TEST_F(CanvasSurfaceBindingTest, MinimapPressJumpsAtOnce) {
    const Board board = storeWideBoard();
    loadAndWait(board.graph.id);
    // The point (90, 60) is the middle of the 180 by 120 minimap, so the view should land on the
    // middle of the board.
    QTest::mousePress(overlay->miniMap(), Qt::LeftButton, {}, QPoint(90, 60));
    ASSERT_TRUE(requestCarriedOut());
    // The flag for an immediate jump is cleared once the request is done, so it does not carry
    // over to the next one.
    EXPECT_FALSE(viewport.centerImmediately());
    EXPECT_EQ(host->centringAnimation(), nullptr) << "no animation for the minimap";
    EXPECT_NEAR(visibleCentreX(), model.layoutBounds().midX(), 1);
}

TEST_F(CanvasSurfaceBindingTest, EachBoardKeepsItsOwnViewAndABoardOpenedFirstShowsItsRoot) {
    const Board wide = storeWideBoard();
    std::vector<NodeRow> rows = {{"top", "", 0}};
    for (int i = 0; i < 30; ++i) rows.push_back({"d" + std::to_string(i), "top", 1});
    const Board other = storeBoard(rows, "Other");

    loadAndWait(wide.graph.id);
    ASSERT_TRUE(viewRequestsDone());
    EXPECT_TRUE(cardShown(wide.root())) << "a board opened for the first time shows its root";
    host->horizontalScrollBar()->setValue(1234);
    // Fixes the y as well, because the stored origin is compared as a whole, (1234, 0), at the end
    // of the test.
    host->verticalScrollBar()->setValue(0);

    loadAndWait(other.graph.id);
    ASSERT_TRUE(viewRequestsDone());
    EXPECT_TRUE(cardShown(other.root())) << "the other board shows its own root, not the first board's view";

    loadAndWait(wide.graph.id);
    ASSERT_TRUE(viewRequestsDone());
    EXPECT_EQ(host->visibleRect().x, 1234) << "back on the first board, its view is where it was left";

    // The view is in the store for the next run, where the board opens at it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The save finishes some time after the scroll, so the store is polled. There may be
            // no record at first, or one with an earlier offset.
            const auto stored = storeGraphs->fetchViewportState(wide.graph.id);
            return stored && stored->offsetX == 1234;
        },
        5000))
        << "the view never reached the store";
    // A second pair of models that shares the store, the layout engine and the pool with the first
    // but none of its view state. The 1234 expected below can therefore only have come from the
    // store.
    GraphViewModel nextRun{GraphViewModel::Dependencies{
        .boards = std::make_shared<const BoardLibraryUseCase>(storeGraphs, storeNodes),
        .layoutEngine = engine,
        .pool = &pool}};
    CanvasViewportModel nextRunView{
        nextRun, CanvasViewportModel::Dependencies{
                     .boards = std::make_shared<const BoardLibraryUseCase>(storeGraphs, nullptr),
                     .memoryBudgetMB = {},
                     .defaultMemoryBudgetMB = 1024,
                     .pool = &pool}};
    bool loaded = false;
    nextRun.loadBoard(wide.graph.id, [&] { loaded = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
    // No surface is bound to this pair, so nothing carries the request out and it can still be
    // read as pending.
    EXPECT_EQ(nextRunView.pendingViewOrigin(), (CanvasPoint{1234, 0}));
}

TEST_F(CanvasSurfaceBindingTest, ABoardIsAtItsViewWhenItsLoadSettles) {
    // The view as the load settles is what the window's next paint shows: a view taken a turn
    // later would first show the new board at the old board's place. The cards are culled once,
    // where the view will be, not first at the old place.
    const Board wide = storeWideBoard();
    std::vector<NodeRow> rows = {{"top", "", 0}};
    for (int i = 0; i < 30; ++i) rows.push_back({"d" + std::to_string(i), "top", 1});
    const Board other = storeBoard(rows, "Other");
    CanvasRect atSettle;
    int culls = 0;
    QObject::connect(&viewport, &CanvasViewportModel::visibleNodesChanged, &area, [&] { ++culls; });
    // Loads a board and records the view inside the load's own callback, before await() returns.
    // The later comparison then shows whether the view moved in any turn of the event loop after
    // that point.
    const auto load = [&](const Board& board) {
        culls = 0;
        await([&](GraphViewModel::Done done) {
            model.loadBoard(board.graph.id, [&, done = std::move(done)] {
                atSettle = host->visibleRect();
                done();
            });
        });
        ASSERT_TRUE(viewRequestsDone());
        EXPECT_EQ(host->visibleRect(), atSettle) << "the view moved after the load";
        // The count is reset before each load, so one signal means one cull for the whole change
        // of board.
        EXPECT_EQ(culls, 1) << "the cards were culled again once the view was taken";
    };

    // A notice above the canvas that comes and goes with each board, as the window's notices
    // do: the view's size changes while the board is announced, before its view is taken.
    auto* notice = new QWidget;
    notice->setFixedHeight(40);
    static_cast<QVBoxLayout*>(area.layout())->insertWidget(0, notice);
    notice->hide();
    // Each announcement flips the notice, so the host loses or regains height in the middle of the
    // load. An origin or centre worked out from the old size would show up as a later move.
    QObject::connect(&model, &GraphViewModel::allNodesChanged, notice,
                     [notice] { notice->setVisible(!notice->isVisible()); });

    load(wide);  // opened first: centred on its root
    EXPECT_TRUE(atSettle.contains(cardRect(*model.position(wide.root()))));
    host->horizontalScrollBar()->setValue(1234);
    host->verticalScrollBar()->setValue(0);
    load(other);
    EXPECT_TRUE(atSettle.contains(cardRect(*model.position(other.root()))));
    load(wide);  // opened again: where it was left
    EXPECT_EQ(atSettle.x, 1234);
}

TEST_F(CanvasSurfaceBindingTest, TheSelectedCardIsKeptInSight) {
    design.accessibility().setReduceMotion(true);  // centring jumps
    const Board board = storeWideBoard();
    loadAndWait(board.graph.id);
    ASSERT_TRUE(viewRequestsDone());

    // Selecting a card off screen brings it in.
    ASSERT_FALSE(cardShown(board["c30"]));
    // Only the selection is set here; the request that brings the card into view has to follow
    // from it.
    viewport.setSelectedNodeId(board["c30"]);
    ASSERT_TRUE(viewRequestsDone());
    EXPECT_TRUE(cardShown(board["c30"]));

    // Cut at the right edge, then expanded: the relayout brings it in wholly.
    const CanvasRect card = cardRect(*model.position(board["c30"]));
    // Puts the right edge of the view 50 points short of the card's right edge. With a card ending
    // at 5,900 and a view 800 wide, the scroll value is 5,050 and the view ends at 5,850.
    host->horizontalScrollBar()->setValue(static_cast<int>(card.maxX()) - 50 - host->viewport()->width());
    ASSERT_FALSE(cardShown(board["c30"]));
    const auto now = kT0 + std::chrono::hours(1);
    // The new nodes get depth 2, one below c30, which was stored at depth 1.
    storeNodes->create(NodeInfo::makeNew("e1", board["c30"], 2, now));
    storeNodes->create(NodeInfo::makeNew("e2", board["c30"], 2, now + std::chrono::seconds(1)));
    reloadAndWait();
    ASSERT_TRUE(viewRequestsDone());
    EXPECT_TRUE(cardShown(board["c30"])) << "the just-expanded card stays cut at the edge";

    // A card the user has scrolled away from stays where it is after a relayout.
    host->horizontalScrollBar()->setValue(0);
    // Another child forces a new layout while c30 is still selected. This time the card is wholly
    // out of view before the reload, not cut at the edge, and the view must stay at 0.
    storeNodes->create(NodeInfo::makeNew("e3", board["c30"], 2, now + std::chrono::seconds(2)));
    reloadAndWait();
    ASSERT_TRUE(viewRequestsDone());
    EXPECT_EQ(host->visibleRect().x, 0);
}

TEST_F(CanvasSurfaceBindingTest, DraggingTheEmptyPlanePansAndAClickClearsTheSelection) {
    const Board board = storeWideBoard();
    loadAndWait(board.graph.id);
    ASSERT_TRUE(viewRequestsDone());
    host->horizontalScrollBar()->setValue(1000);
    viewport.setSelectedNodeId(board.root());
    ASSERT_TRUE(viewRequestsDone());
    // Read only after the selection has settled, because selecting the root can itself scroll the
    // view away from 1000.
    const CanvasRect view = host->visibleRect();
    // An empty spot low in the view, below every card.
    const QPoint empty(300, host->viewport()->height() - 40);

    mouse(QEvent::MouseButtonPress, empty, Qt::LeftButton);
    mouse(QEvent::MouseMove, empty + QPoint(-30, 0), Qt::LeftButton);
    // The offsets are measured from the press: 30 to the left, then 230 in all. The expected shift
    // is the full 230, so the distance of the first move must not be lost when the drag begins.
    mouse(QEvent::MouseMove, empty + QPoint(-30 - 200, -100), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, empty + QPoint(-30 - 200, -100), Qt::NoButton);
    EXPECT_EQ(host->visibleRect().x, view.x + 230) << "the plane follows the pointer";
    EXPECT_EQ(viewport.selectedNodeId(), board.root()) << "a drag keeps the selection";

    const QPoint still = empty;
    // A press and release at one point with no move between them is a click, which clears the
    // selection that the drag kept.
    mouse(QEvent::MouseButtonPress, still, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, still, Qt::NoButton);
    EXPECT_EQ(viewport.selectedNodeId(), std::nullopt) << "a click on the empty plane clears the selection";
}

TEST_F(CanvasSurfaceBindingTest, ShiftWithTheWheelScrollsSideways) {
    const Board board = storeWideBoard();
    loadAndWait(board.graph.id);
    ASSERT_TRUE(viewRequestsDone());
    host->horizontalScrollBar()->setValue(1000);
    host->verticalScrollBar()->setValue(0);
    const QPoint at = host->viewport()->rect().center();
    // Qt gives wheel angles in eighths of a degree, and 120 is one notch of a common mouse. The
    // turn is on the vertical axis with no pixel delta, so any sideways movement must come from
    // the Shift key.
    const auto wheel = [&](Qt::KeyboardModifiers modifiers, int notches) {
        QWheelEvent event(QPointF(at), QPointF(host->viewport()->mapToGlobal(at)), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(host->viewport(), &event);
    };
    wheel(Qt::ShiftModifier, -1);  // the wheel turned toward the user
    EXPECT_GT(host->horizontalScrollBar()->value(), 1000) << "sideways, to the right";
    EXPECT_LT(host->horizontalScrollBar()->value(), 1000 + host->viewport()->width())
        << "by a step, not a page";
    // A turn toward the user would normally scroll down, so a vertical value still at 0 shows that
    // the turn was not applied to both axes.
    EXPECT_EQ(host->verticalScrollBar()->value(), 0);
    wheel(Qt::ShiftModifier, 1);
    EXPECT_EQ(host->horizontalScrollBar()->value(), 1000) << "and back";
}

}  // namespace
}  // namespace kelvra::test::canvas
