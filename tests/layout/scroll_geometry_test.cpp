/*
 * Checks three pure calculations behind scrolling: how large the document is, which origin centres
 * a rectangle, and which origin just brings one into view. The tables give exact expected values,
 * compared without tolerance. An empty optional means there is nothing to scroll to, either
 * because the input is unusable or because the rectangle already shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/layout/scroll_geometry.h"
#include "layout/layout_fixtures.h"

using namespace kelvra;
using namespace kelvra::scrolling;

namespace {

using kelvra::test::kInf;
using kelvra::test::kNaN;

TEST(ScrollGeometry, DocumentSize) {
    struct Row {
        const char* name;
        CanvasRect bounds;
        CanvasSize visible;
        CanvasSize document;
    };
    // Per axis the result is the largest of the visible size, the minimum (1600 by 1000) and the
    // far edge of the cards plus 100. Cards ending at 2000 and 500 give 2100 across, but 600 down
    // loses to 1000. Nothing is remembered between calls, so a smaller window gives a smaller
    // document again.
    const Row rows[] = {
        {"empty board, small window", {}, {800, 600}, {1600, 1000}},
        {"empty board, window larger than the minimum", {}, {1900, 1200}, {1900, 1200}},
        {"cards reaching x 2000 and y 500", {100, 100, 1900, 400}, {800, 600}, {2100, 1000}},
        {"the same board in a wider and taller window", {100, 100, 1900, 400}, {2300, 1100}, {2300, 1100}},
        {"the window shrinks back", {100, 100, 1900, 400}, {640, 480}, {2100, 1000}},
        {"cards reaching far in both directions", {100, 100, 40000, 9000}, {1200, 800}, {40200, 9200}},
        {"bounds that are not numbers add nothing", {kNaN, kNaN, kNaN, kNaN}, {800, 600}, {1600, 1000}},
        {"infinite bounds add nothing", {0, 0, kInf, kInf}, {800, 600}, {1600, 1000}},
        {"a visible size that is not a number", {100, 100, 1900, 400}, {kNaN, kNaN}, {2100, 1000}},
        {"huge bounds stop at the largest document",
         {0, 0, 1e300, 1e300},
         {800, 600},
         {kMaxDocumentExtent, kMaxDocumentExtent}},
    };
    for (const Row& r : rows) EXPECT_EQ(documentSize(r.bounds, r.visible), r.document) << r.name;
}

TEST(ScrollGeometry, CentringOriginPutsTheTargetCentreInTheMiddle) {
    // The target around a node at (285, 130) and its children at (190, 206) and (380, 206).
    const CanvasRect target{60, 60, 450, 216};
    EXPECT_EQ(centringOrigin(target, {1000, 500, 800, 600}), (CanvasPoint{285 - 400, 168 - 300}))
        << "no clamping at the document's edge: the origin may be negative";
    EXPECT_EQ(centringOrigin(target, {0, 0, 400, 200}), (CanvasPoint{85, 68}));
    // Where the view is now does not matter, only its size.
    EXPECT_EQ(centringOrigin({5000, 3000, 100, 100}, {0, 0, 1000, 800}),
              centringOrigin({5000, 3000, 100, 100}, {7000, -20, 1000, 800}));
    EXPECT_EQ(centringOrigin({1e300, 1e300, 1e300, 1e300}, {0, 0, 800, 600}),
              (CanvasPoint{1.5e300 - 400, 1.5e300 - 300}))
        << "huge numbers stay finite";

    // One coordinate that is not finite, in the target or in the view, is enough to give no
    // origin.
    EXPECT_FALSE(centringOrigin({kNaN, 0, 10, 10}, {0, 0, 800, 600}));
    EXPECT_FALSE(centringOrigin({0, 0, kInf, 10}, {0, 0, 800, 600}));
    EXPECT_FALSE(centringOrigin({0, 0, 10, 10}, {0, 0, kNaN, 600}));
}

TEST(ScrollGeometry, RevealOriginScrollsTheLeastThatShowsTheRectangle) {
    struct Row {
        const char* name;
        CanvasRect wanted;
        std::optional<CanvasPoint> origin;  // from a view at (1000, 500), 800 × 600
    };
    // The view covers x 1000 to 1800 and y 500 to 1100, and each axis is solved alone. A card
    // ending at 1700 + 260 = 1960 needs the origin 1960 - 800 = 1160, while y stays at 500. For
    // the rectangle 2000 wide, aligning the right edge would give 2400 and hide its left edge, so
    // the left edge wins.
    const Row rows[] = {
        {"inside already", {1100, 600, 260, 140}, std::nullopt},
        {"touching the edges is inside", {1000, 500, 800, 600}, std::nullopt},
        {"cut at the right edge", {1700, 600, 260, 140}, CanvasPoint{1160, 500}},
        {"cut at the bottom edge", {1100, 1050, 260, 140}, CanvasPoint{1000, 590}},
        {"left of the view", {200, 600, 260, 140}, CanvasPoint{200, 500}},
        {"above and right of the view", {2500, 100, 260, 140}, CanvasPoint{1960, 100}},
        {"wider than the view shows its left edge", {1200, 600, 2000, 140}, CanvasPoint{1200, 500}},
        {"an empty rectangle asks nothing", {0, 0, 0, 0}, std::nullopt},
        {"a rectangle of NaN asks nothing", {kNaN, 0, 10, 10}, std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(revealOrigin(r.wanted, {1000, 500, 800, 600}), r.origin) << r.name;
    EXPECT_FALSE(revealOrigin({0, 0, 10, 10}, {0, 0, 0, 0})) << "no view yet";
}

}  // namespace
