/*
 * Checks how the set of cards to draw is limited: a cap derived from a memory budget, a rectangle
 * grown around the view, the cards that meet it, and the test for when that rectangle is out of
 * date. The cull rectangle from cullRectFor feeds both cardsMeeting and needsRecull, so its margin
 * has to be larger than the distance the view may move before a new cull. The last test covers the
 * rectangle used to centre the view on a group of cards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/layout/viewport_culling.h"
#include "layout/layout_fixtures.h"

using namespace kelvra;
using namespace kelvra::culling;

namespace {

TEST(ViewportCulling, RenderCapFollowsTheBudget) {
    struct Row {
        const char* name;
        std::int64_t budget;
        std::int64_t defaultBudget;
        bool pressure;
        std::int64_t cap;
    };
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // The cap is 300 * budget / default, cut to whole numbers and held between 60 and 800. For
    // example 300 * 1000 / 1536 = 195.3 gives 195, and 300 * 4096 / 1024 = 1200 gives 800. Memory
    // pressure gives 60 whatever the budget. The extreme rows would overflow in the
    // multiplication, yet must still end at the limit on their own side.
    const Row rows[] = {
        {"the default budget", 1024, 1024, false, 300},
        {"half the default", 512, 1024, false, 150},
        {"a fifth of the default", 1024, 5120, false, 60},
        {"below a fifth", 100, 1024, false, 60},
        {"8/3 of the default", 4096, 1536, false, 800},
        {"16 GiB machine, budget 512", 512, 1536, false, 100},
        {"16 GiB machine, budget 4096", 4096, 1536, false, 800},
        {"4096 at a default of 1024", 4096, 1024, false, 800},
        {"truncated toward zero", 1000, 1536, false, 195},
        {"memory pressure at a large budget", 4096, 1024, true, 60},
        {"a zero budget", 0, 1024, false, 60},
        {"a negative budget", -5000, 1024, false, 60},
        {"a default of zero counts as one", 1, 0, false, 300},
        {"a budget too large to multiply", kMax, 512, false, 800},
        {"the smallest budget", std::numeric_limits<std::int64_t>::min(), 512, false, 60},
        {"a budget too negative to multiply", std::numeric_limits<std::int64_t>::min() / 300 - 1, 512, false,
         60},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(renderCap(r.budget, r.defaultBudget, r.pressure), r.cap) << r.name;
    }
}

TEST(ViewportCulling, CardsMeetingTheGrownVisibleRectangle) {
    const CanvasRect visible{0, 0, 1000, 800};
    const CanvasRect cull = cullRectFor(visible);
    // The view grows by 900 on each side: 1000 + 1800 = 2800 and 800 + 1800 = 2600. The right
    // border is then 1900 and the bottom border 1700.
    EXPECT_EQ(cull, (CanvasRect{-900, -900, 2800, 2600}));

    // A card reaches 90 to either side of its centre and 30 up and down. The points lie a unit or
    // so around the borders to tell a strict comparison from one that accepts touching.
    const std::vector<CanvasPoint> centres = {
        {1989, 100},  // 0: left edge 1899, just inside
        {1991, 100},  // 1: left edge 1901, just outside
        {1990, 100},  // 2: left edge on the right border: touching is not meeting
        {-989, 100},  // 3: right edge -899, just inside
        {500, -929},  // 4: bottom edge -899, just inside
        {500, 1729},  // 5: top edge 1699, just inside
        {500, 1731},  // 6: top edge 1701, just outside
        {NAN, 100},   // 7: not a position
        {500, 400},   // 8: in the middle of the view
    };
    // The result holds indexes into the list of centres, in ascending order, not the points
    // themselves.
    EXPECT_EQ(cardsMeeting(centres, cull, 800), (std::vector<std::uint32_t>{0, 3, 4, 5, 8}));
    // The cap keeps the first ones in order.
    EXPECT_EQ(cardsMeeting(centres, cull, 2), (std::vector<std::uint32_t>{0, 3}));
    EXPECT_TRUE(cardsMeeting(centres, cull, 0).empty());
    EXPECT_TRUE(cardsMeeting(centres, CanvasRect{}, 800).empty());
    EXPECT_TRUE(cardsMeeting(centres, CanvasRect{NAN, 0, 100, 100}, 800).empty());
    // A huge view keeps every real position.
    EXPECT_EQ(cardsMeeting(centres, cullRectFor({-1e307, -1e307, 1.7e308, 1.7e308}), 800).size(), 8u);
}

TEST(ViewportCulling, RecullOnlyPastTheHysteresis) {
    const CanvasRect visible{0, 0, 1000, 800};
    const CanvasRect last = cullRectFor(visible);
    struct Row {
        const char* name;
        std::optional<CanvasRect> last;
        CanvasRect now;
        bool recull;
    };
    // A new cull is due once the view leaves the last cull rectangle shrunk by 450 per side, here
    // x -450 to 1450 and y -450 to 1250. Moving 450 down ends exactly at 1250 and still counts as
    // inside, while moving 460 right ends at 1460 and does not. A rectangle 800 wide shrinks to
    // 800 - 900 = -100, so nothing can be inside it.
    const Row rows[] = {
        {"no cull yet", std::nullopt, visible, true},
        {"unchanged", last, visible, false},
        {"moved 400 right", last, {400, 0, 1000, 800}, false},
        {"moved 400 up and left", last, {-400, -400, 1000, 800}, false},
        {"moved 450 down, to the edge", last, {0, 450, 1000, 800}, false},
        {"moved 460 right", last, {460, 0, 1000, 800}, true},
        {"moved 460 up", last, {0, -460, 1000, 800}, true},
        {"grown by 440 on the right", last, {0, 0, 1440, 800}, false},
        {"grown by 460 on the right", last, {0, 0, 1460, 800}, true},
        {"last cull on an empty view", CanvasRect{}, visible, true},
        {"a last cull too small to shrink", CanvasRect{0, 0, 800, 800}, {100, 100, 10, 10}, true},
        {"a view of NaN", last, {NAN, 0, 1000, 800}, true},
    };
    for (const Row& r : rows) EXPECT_EQ(needsRecull(r.last, r.now), r.recull) << r.name;
}

TEST(ViewportCulling, CentringTargetsAroundTheCards) {
    // A node at (285, 130) with children at (190, 206) and (380, 206).
    const std::vector<CanvasPoint> family = {{285, 130}, {190, 206}, {380, 206}};
    // The three cards together span x 100 to 470 and y 100 to 236. Growing that by 40 per side
    // gives 60 to 510 and 60 to 276, which is 450 by 216.
    EXPECT_EQ(centringTarget(family), (CanvasRect{60, 60, 450, 216}));
    // A leaf: its card grown by 40.
    const std::vector<CanvasPoint> leaf = {{190, 130}};
    EXPECT_EQ(centringTarget(leaf), (CanvasRect{60, 60, 260, 140}));
    // Without cards there is nothing to centre on, so the answer is empty and not a zero
    // rectangle.
    EXPECT_FALSE(centringTarget({}));
}

}  // namespace
