/*
 * Checks the mapping between a board on the canvas and the small panel that shows it, in both
 * directions. A projection is built from the board's bounds and the panel size, which fix one
 * scale and one offset. The tests read these through toMap and mapRect, and go back from a press
 * in the panel to a canvas rectangle through centringTarget. Bounds that cannot be drawn must give
 * no rectangle at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/layout/minimap_projection.h"
#include "layout/layout_fixtures.h"

using namespace kelvra;

namespace {

using kelvra::test::kNaN;
const CanvasSize kMap{180, 120};

// The assertion on the optional leaves this helper before the empty value is read, and the calling
// test goes on with its next check. The tolerance is needed because scales such as 0.05 have no
// exact binary form.
void expectRect(const std::optional<CanvasRect>& got, const CanvasRect& want, const char* name) {
    ASSERT_TRUE(got) << name;
    EXPECT_NEAR(got->x, want.x, 1e-9) << name;
    EXPECT_NEAR(got->y, want.y, 1e-9) << name;
    EXPECT_NEAR(got->width, want.width, 1e-9) << name;
    EXPECT_NEAR(got->height, want.height, 1e-9) << name;
}

TEST(MiniMapProjection, FitsTheBoardIntoTheDrawingArea) {
    struct Row {
        const char* name;
        CanvasRect bounds;
        double scale;
        CanvasPoint boundsTopLeft;  // where the bounds' corner lands in the panel
    };
    // The scale is the smaller of 164 / width and 104 / height, and the spare room is split evenly
    // on the other axis. The wide board gets 164 / 3280 = 0.05, is drawn 400 * 0.05 = 20 high, and
    // starts at 8 + (104 - 20) / 2 = 50.
    const Row rows[] = {
        // One card: the width fills the area, centred vertically.
        {"one node", {100, 100, 180, 60}, 164.0 / 180, {8, 8 + (104 - 60 * 164.0 / 180) / 2}},
        {"a wide board", {100, 100, 3280, 400}, 0.05, {8, 50}},
        {"a tall board", {100, 100, 400, 2080}, 0.05, {8 + (164 - 20) / 2.0, 8}},
    };
    for (const Row& r : rows) {
        const MiniMapProjection p(r.bounds, kMap);
        EXPECT_EQ(p.drawingArea(), (CanvasRect{8, 8, 164, 104})) << r.name;
        EXPECT_NEAR(p.scale(), r.scale, 1e-12) << r.name;
        const CanvasPoint corner = p.toMap({r.bounds.x, r.bounds.y});
        EXPECT_NEAR(corner.x, r.boundsTopLeft.x, 1e-9) << r.name;
        EXPECT_NEAR(corner.y, r.boundsTopLeft.y, 1e-9) << r.name;
        EXPECT_TRUE(p.canDraw()) << r.name;
    }
    // Padding of 8 on both sides would leave 12 - 16 = -4 across, so it goes on both axes, even
    // though the height of 40 had room for it.
    EXPECT_EQ(MiniMapProjection({0, 0, 100, 100}, {12, 40}).drawingArea(), (CanvasRect{0, 0, 12, 40}))
        << "padding that leaves no room is dropped";
}

TEST(MiniMapProjection, ViewportFrameIsCutToTheDrawingArea) {
    const MiniMapProjection p({100, 100, 3280, 400}, kMap);  // scale 0.05, board at (8, 50)
    expectRect(p.mapRect({100, 100, 800, 200}), {8, 50, 40, 10}, "inside the board");
    // The frame maps to x from -97 to 103 and y from -55 to 145. Cut to the area, x runs from 8 to
    // 103, which is 95 wide, and y takes the full 104.
    expectRect(p.mapRect({-2000, -2000, 4000, 4000}), {8, 8, 95, 104},
               "past the board: cut to the area, not to the board");
    EXPECT_FALSE(p.mapRect({100000, 100, 800, 600})) << "wholly outside";
    EXPECT_FALSE(MiniMapProjection({}, kMap).mapRect({0, 0, 800, 600})) << "no board";
}

TEST(MiniMapProjection, PressTargetsCentreTheViewOnThePointUnderThePointer) {
    const CanvasRect visible{400, 300, 800, 600};
    struct Row {
        const char* name;
        CanvasRect bounds;
        CanvasPoint press;
        CanvasPoint centre;  // canvas point the target is centred on
    };
    // A press maps back as bounds corner + (press - drawn corner) / scale. For the wide board, (90
    // - 8) / 0.05 = 1640 and (60 - 50) / 0.05 = 200. The target then starts half a view, 400 by
    // 300, before that point.
    const Row rows[] = {
        {"panel centre, wide board", {100, 100, 3280, 400}, {90, 60}, {100 + 1640, 100 + 200}},
        {"panel centre, tall board", {100, 100, 400, 2080}, {90, 60}, {300, 100 + 1040}},
        {"area corner of the wide board", {100, 100, 3280, 400}, {8, 50}, {100, 100}},
        {"outside the area maps past the board", {100, 100, 3280, 400}, {0, 0}, {100 - 160, 100 - 1000}},
    };
    for (const Row& r : rows) {
        const MiniMapProjection p(r.bounds, kMap);
        expectRect(p.centringTarget(r.press, visible), {r.centre.x - 400, r.centre.y - 300, 800, 600},
                   r.name);
    }
}

TEST(MiniMapProjection, NoBoardMeansNoDrawingAndNoDrag) {
    struct Row {
        const char* name;
        CanvasRect bounds;
    };
    const Row rows[] = {
        {"zero bounds", {}},
        {"one point wide", {100, 100, 1, 400}},
        {"negative height", {100, 100, 400, -60}},
        {"not a number", {kNaN, kNaN, kNaN, kNaN}},
        {"infinite width", {0, 0, std::numeric_limits<double>::infinity(), 60}},
    };
    for (const Row& r : rows) {
        const MiniMapProjection p(r.bounds, kMap);
        EXPECT_FALSE(p.canDraw()) << r.name;
        EXPECT_FALSE(p.centringTarget({90, 60}, {0, 0, 800, 600})) << r.name;
    }
    // Huge but finite bounds still draw and map to finite targets.
    const MiniMapProjection huge({0, 0, 1e300, 1e300}, kMap);
    // The scale here is about 1e-298, and dividing by it must still give a number below the
    // largest double.
    EXPECT_TRUE(huge.canDraw());
    const auto target = huge.centringTarget({90, 60}, {0, 0, 800, 600});
    ASSERT_TRUE(target);
    EXPECT_TRUE(std::isfinite(target->x) && std::isfinite(target->y));
}

}  // namespace
