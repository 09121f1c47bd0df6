#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/layout/scroll_geometry.h"
#include "layout/layout_fixtures.h"

using namespace kelvra;
using namespace kelvra::scrolling;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ScrollGeometry, DocumentSize) {
    struct Row {
        const char* name;
        CanvasRect bounds;
        CanvasSize visible;
        CanvasSize document;
    };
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
        {"huge bounds stop at the largest document", {0, 0, 1e300, 1e300}, {800, 600},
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

    EXPECT_FALSE(centringOrigin({kNaN, 0, 10, 10}, {0, 0, 800, 600}));
    EXPECT_FALSE(centringOrigin({0, 0, kInf, 10}, {0, 0, 800, 600}));
    EXPECT_FALSE(centringOrigin({0, 0, 10, 10}, {0, 0, kNaN, 600}));
}

}  // namespace
