#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include "presentation/design/design_environment.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/edge_layer_view.h"
#include "support/canvas_board.h"

namespace kelvra {
namespace {

// How much ink a row of the picture holds between two columns: the sum of coverage, about the
// width of a vertical line crossing it.
double inkAcross(const QImage& image, int y, int fromX, int toX) {
    double ink = 0;
    for (int x = fromX; x <= toX; ++x) ink += qAlpha(image.pixel(x, y)) / 255.0;
    return ink;
}

class EdgeLayerTest : public ::testing::Test {
protected:
    // A root at (190, 100) with one child straight below: a trunk from y 130 to 138 and a drop
    // from 138 to 146, both at x 190.
    QImage drawPair(bool increasedContrast, bool selectChild) {
        design.accessibility().setReduceMotion(true);
        design.accessibility().setIncreaseContrast(increasedContrast);
        EdgeLayerView view(design);
        view.resize(400, 300);
        view.show();
        auto nodes = std::make_shared<std::vector<PlacedNode>>();
        nodes->push_back({test::boardNodeId(1), std::nullopt, CanvasPoint{190, 100}});
        nodes->push_back({test::boardNodeId(2), test::boardNodeId(1), CanvasPoint{190, 176}});
        view.setNodes(nodes);
        if (selectChild) view.setSelectedNodeId(test::boardNodeId(2));
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }

    DesignEnvironment design;
};

TEST_F(EdgeLayerTest, LineWidthsAndGlowFollowTheContrastSetting) {
    struct Row {
        const char* name;
        bool increased;
        bool selected;
        double ink;  // about the line's width
        bool glows;  // ink reaches 4 points and more from the line
    };
    const Row rows[] = {
        {"plain, standard contrast", false, false, 1.5, false},
        {"plain, increased contrast", true, false, 2, false},
        {"highlighted, standard contrast", false, true, 2, true},
        {"highlighted, increased contrast", true, true, 3, false},
    };
    for (const Row& r : rows) {
        const QImage image = drawPair(r.increased, r.selected);
        const double core = inkAcross(image, 134, 186, 194);
        if (r.glows) {
            EXPECT_GT(core, r.ink) << r.name << ": the glow adds to the line";
            EXPECT_GT(inkAcross(image, 134, 184, 186) + inkAcross(image, 134, 194, 196), 0.2) << r.name;
        } else {
            EXPECT_NEAR(core, r.ink, 0.3) << r.name;
            EXPECT_EQ(inkAcross(image, 134, 150, 185) + inkAcross(image, 134, 195, 230), 0) << r.name;
        }
        EXPECT_EQ(inkAcross(image, 160, 0, 399), 0) << r.name << ": nothing below the child's drop";
    }
}

// The frames of the draw-in go straight onto the layer: the cached image, which every frame would
// draw afresh, is drawn once the lines stand.
TEST_F(EdgeLayerTest, LinesDrawThemselvesInUnlessMotionIsReduced) {
    const test::CanvasBoard board = test::layOut(test::generatedBoard(200, 4));
    EdgeLayerView view(design);
    view.resize(400, 300);
    view.setNodes(board.placed);
    view.show();
    EXPECT_LT(view.trim(), 1);
    (void)QTest::qWaitFor([&] { return view.trim() > 0; }, 3000);
    if (view.trim() < 1) {  // a slow run can reach the end in one step
        view.repaint();
        EXPECT_EQ(view.imageRenders(), 0u) << "a frame of the draw-in";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.trim() == 1; }, 3000));
    view.repaint();
    EXPECT_EQ(view.imageRenders(), 1u) << "the lines stand";

    view.hide();
    design.accessibility().setReduceMotion(true);
    view.show();
    EXPECT_EQ(view.trim(), 1) << "at once under reduce motion";
}

// Counts the paints a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The draw-in starts at the first show, usually before the board has arrived: without lines its
// frames ask for no paint (each would repaint the whole canvas under and over the layer). Lines
// that arrive later are painted.
TEST_F(EdgeLayerTest, ADrawInWithoutLinesAsksForNoPaint) {
    QWidget host;
    host.resize(400, 300);
    auto* view = new EdgeLayerView(design, &host);
    view->resize(400, 300);
    PaintCounter counter;
    view->installEventFilter(&counter);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QCoreApplication::processEvents();
    counter.paints = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->trim() == 1; }, 3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    view->setNodes(test::layOut(test::generatedBoard(20, 3)).placed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 3000));
}

TEST_F(EdgeLayerTest, ScrollingWithinTheCachedImageWorksNothingOutAgain) {
    design.accessibility().setReduceMotion(true);
    const test::CanvasBoard board = test::layOut(test::generatedBoard(2000, 4));
    CanvasScrollHost host(design);
    auto* edges = new EdgeLayerView(design);
    host.addFillingLayer(edges);
    host.resize(800, 600);
    host.setLayoutBounds(board.bounds());
    edges->setNodes(board.placed);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const auto paint = [&] { host.viewport()->repaint(); };
    const auto scrollBy = [&](int dx) {
        host.horizontalScrollBar()->setValue(host.horizontalScrollBar()->value() + dx);
    };

    paint();
    const std::uint64_t first = edges->imageRenders();
    EXPECT_GE(first, 1u);

    scrollBy(EdgeLayerView::kImageMargin - 16);
    paint();
    EXPECT_EQ(edges->imageRenders(), first) << "within the margin: copied from the image";

    scrollBy(2000);
    paint();
    EXPECT_EQ(edges->imageRenders(), first + 1) << "the view left the image";

    edges->setSelectedNodeId(board.nodes[1500].id);
    paint();
    EXPECT_EQ(edges->imageRenders(), first + 2) << "a new selection";

    design.accessibility().setIncreaseContrast(true);
    paint();
    EXPECT_EQ(edges->imageRenders(), first + 3) << "a new look";
}

}  // namespace
}  // namespace kelvra
