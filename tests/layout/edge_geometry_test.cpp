/*
 * Checks how parent links become the lines drawn between cards. The path from the selected node to
 * its root is found first; segments then makes one centre-to-centre link per parent and child near
 * the viewport, marking those on the path; orthogonalBusLines turns the links into trunks, buses
 * and drops. Two further functions cut a line to an image's bounds and keep the leading part of a
 * list of lines. The expected numbers rest on cards 180 wide and 60 high, centred on their
 * positions, and the comparisons depend on the order of the lines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "domain/layout/edge_geometry.h"
#include "layout/layout_fixtures.h"

using namespace kelvra;
using namespace kelvra::edges;

namespace {

using kelvra::test::kNaN;

// A node in short form: the parent is given by name and need not be in the list, and an absent
// centre means the node has no position.
struct Placed {
    std::string name;
    std::optional<std::string> parent;
    std::optional<CanvasPoint> centre;
};

std::vector<PlacedNode> placed(const std::vector<Placed>& nodes) {
    std::vector<PlacedNode> out;
    for (const Placed& n : nodes) {
        out.push_back({test::nodeId(n.name), n.parent ? std::optional(test::nodeId(*n.parent)) : std::nullopt,
                       n.centre});
    }
    return out;
}

// Keeps the given order, which matters because a path is compared from the selected node upwards.
std::vector<Uuid> ids(std::initializer_list<const char*> names) {
    std::vector<Uuid> out;
    for (const char* n : names) out.push_back(test::nodeId(n));
    return out;
}

// Bus lines of the whole board, with the view at the top left.
std::vector<EdgeSegment> busLines(const std::vector<PlacedNode>& nodes, const std::optional<Uuid>& selected,
                                  const CanvasRect& viewport = {0, 0, 1600, 1000}) {
    // The path has to be known before the segments are made, as that is where a link gets its
    // highlight mark.
    const auto path = pathNodeIds(selected, nodes);
    return orthogonalBusLines(segments(nodes, path, viewport));
}

// Filters without reordering, so the base lines and the highlighted ones can each be compared as a
// list of their own.
std::vector<EdgeSegment> onlyHighlighted(const std::vector<EdgeSegment>& lines, bool highlighted) {
    std::vector<EdgeSegment> out;
    for (const EdgeSegment& l : lines) {
        if (l.isHighlighted == highlighted) out.push_back(l);
    }
    return out;
}

EdgeSegment line(double x1, double y1, double x2, double y2, bool highlighted = false) {
    return {{x1, y1}, {x2, y2}, highlighted};
}

}  // namespace

namespace kelvra::edges {
// GoogleTest finds this function through the namespace of its argument, so it must stand in
// kelvra::edges; inside the unnamed namespace it would not be found and failures would print raw
// bytes.
void PrintTo(const EdgeSegment& s, std::ostream* os) {
    *os << "(" << s.from.x << ", " << s.from.y << ")-(" << s.to.x << ", " << s.to.y << ")"
        << (s.isHighlighted ? " highlighted" : "");
}
}  // namespace kelvra::edges

namespace {

TEST(EdgeGeometry, ParentWithThreeChildrenGetsTrunkBusAndDrops) {
    // The root's card ends at y = 100 + 30 = 130 and the children's begin at 176 - 30 = 146, so
    // the bus runs halfway between, at 138. It reaches from the leftmost child at 100 to the
    // rightmost at 480.
    const auto nodes = placed({
        {"root", {}, CanvasPoint{290, 100}},
        {"a", "root", CanvasPoint{100, 176}},
        {"b", "root", CanvasPoint{290, 176}},
        {"c", "root", CanvasPoint{480, 176}},
    });
    EXPECT_EQ(busLines(nodes, std::nullopt), (std::vector<EdgeSegment>{
                                                 line(290, 130, 290, 138),  // trunk
                                                 line(100, 138, 480, 138),  // bus
                                                 line(100, 138, 100, 146),  // drops
                                                 line(290, 138, 290, 146),
                                                 line(480, 138, 480, 146),
                                             }));
}

TEST(EdgeGeometry, SingleChildStraightBelowHasNoBus) {
    const auto nodes = placed({{"root", {}, CanvasPoint{190, 100}}, {"a", "root", CanvasPoint{190, 176}}});
    // With parent and child both at x = 190 the bus would have no length, so it is left out; trunk
    // and drop meet at y = 138.
    EXPECT_EQ(busLines(nodes, std::nullopt),
              (std::vector<EdgeSegment>{line(190, 130, 190, 138), line(190, 138, 190, 146)}));
}

TEST(EdgeGeometry, TwoChildrenAtOneXGetTwoDrops) {
    const auto nodes = placed({
        {"root", {}, CanvasPoint{190, 100}},
        {"a", "root", CanvasPoint{190, 176}},
        {"b", "root", CanvasPoint{190, 176}},
    });
    // Drops are made per child and equal ones are not merged, while the bus between two equal x
    // values disappears.
    EXPECT_EQ(busLines(nodes, std::nullopt),
              (std::vector<EdgeSegment>{line(190, 130, 190, 138), line(190, 138, 190, 146),
                                        line(190, 138, 190, 146)}));
}

// root ── a ── a2 ── x (three levels below the root), with siblings b and a1 off the path.
const std::vector<Placed> kDeepBoard = {
    {"root", {}, CanvasPoint{385, 100}},  {"a", "root", CanvasPoint{195, 176}},
    {"b", "root", CanvasPoint{575, 176}}, {"a1", "a", CanvasPoint{100, 252}},
    {"a2", "a", CanvasPoint{290, 252}},   {"x", "a2", CanvasPoint{290, 328}},
};

TEST(EdgeGeometry, SelectedPathIsTheChainToTheRoot) {
    struct Row {
        const char* name;
        std::optional<Uuid> selected;
        std::vector<Uuid> path;
    };
    // The selected identifier is put on the path before its node is looked up, which is why an
    // unknown one gives a path of one entry.
    const Row rows[] = {
        {"no selection", std::nullopt, {}},
        {"the root", test::nodeId("root"), ids({"root"})},
        {"three levels down", test::nodeId("x"), ids({"x", "a2", "a", "root"})},
        {"an identifier no node has", test::nodeId("elsewhere"), ids({"elsewhere"})},
    };
    const auto nodes = placed(kDeepBoard);
    for (const Row& r : rows) EXPECT_EQ(pathNodeIds(r.selected, nodes), r.path) << r.name;

    // A parent that is not loaded ends the walk after its identifier.
    const auto partial = placed({{"a2", "a", CanvasPoint{0, 0}}, {"x", "a2", CanvasPoint{0, 76}}});
    EXPECT_EQ(pathNodeIds(test::nodeId("x"), partial), ids({"x", "a2", "a"}));
    // Parent links that loop stop where they come back.
    const auto loop = placed({{"p", "q", {}}, {"q", "r", {}}, {"r", "p", {}}});
    // These nodes have no positions: the walk needs parent links alone. It ends on returning to p,
    // which is not listed twice.
    EXPECT_EQ(pathNodeIds(test::nodeId("p"), loop), ids({"p", "q", "r"}));
}

TEST(EdgeGeometry, HighlightFollowsThePathLevelByLevel) {
    const auto nodes = placed(kDeepBoard);
    // Serves as the reference for the unselected lines: highlighting adds lines to the list and
    // leaves the base ones in it, unmarked.
    const auto plain = busLines(nodes, std::nullopt);
    const auto lines = busLines(nodes, test::nodeId("x"));
    EXPECT_EQ(onlyHighlighted(lines, false), plain) << "the base lines do not change with the selection";
    // The highlighted bus piece covers only the way from the trunk to the child on the path. At
    // the first level it runs from 195 to 385, while the base bus goes on to b at 575.
    EXPECT_EQ(onlyHighlighted(lines, true), (std::vector<EdgeSegment>{
                                                // root → a: trunk, bus piece back to a, a's drop
                                                line(385, 130, 385, 138, true),
                                                line(195, 138, 385, 138, true),
                                                line(195, 138, 195, 146, true),
                                                // a → a2
                                                line(195, 206, 195, 214, true),
                                                line(195, 214, 290, 214, true),
                                                line(290, 214, 290, 222, true),
                                                // a2 → x, straight below: no bus piece
                                                line(290, 282, 290, 290, true),
                                                line(290, 290, 290, 298, true),
                                            }));

    // A link is highlighted only when both its ends are on the path, so a path of one node marks
    // nothing.
    EXPECT_TRUE(onlyHighlighted(busLines(nodes, test::nodeId("root")), true).empty()) << "the root alone";
    EXPECT_TRUE(onlyHighlighted(busLines(nodes, test::nodeId("elsewhere")), true).empty()) << "unknown id";
}

TEST(EdgeGeometry, LinksWithoutTwoPositionsAreLeftOut) {
    struct Row {
        const char* name;
        std::vector<Placed> nodes;
    };
    // The last rows cover positions that exist but give no usable link: a child exactly on its
    // parent would make a line of no length, and a coordinate that is not a number has no place on
    // the canvas.
    const Row rows[] = {
        {"parent not in the list", {{"a", "root", CanvasPoint{190, 176}}}},
        {"child without a position", {{"root", {}, CanvasPoint{190, 100}}, {"a", "root", std::nullopt}}},
        {"parent without a position", {{"root", {}, std::nullopt}, {"a", "root", CanvasPoint{190, 176}}}},
        {"child on its parent's position",
         {{"root", {}, CanvasPoint{190, 100}}, {"a", "root", CanvasPoint{190, 100}}}},
        {"child position not a number",
         {{"root", {}, CanvasPoint{190, 100}}, {"a", "root", CanvasPoint{kNaN, 176}}}},
        {"parent position not a number",
         {{"root", {}, CanvasPoint{190, kNaN}}, {"a", "root", CanvasPoint{190, 176}}}},
        {"empty list", {}},
    };
    for (const Row& r : rows) {
        const auto nodes = placed(r.nodes);
        // The usable positions in the table all lie inside this viewport, so an empty result comes
        // from the missing or invalid position and not from culling.
        EXPECT_TRUE(segments(nodes, {}, {0, 0, 1600, 1000}).empty()) << r.name;
    }
}

TEST(EdgeGeometry, LinksAreCulledToTheGrownViewport) {
    // A zero viewport at the origin, as before the scroll host reported one: the cull square is
    // (-900, -900) to (900, 900).
    const auto nodes = placed({
        {"near", {}, CanvasPoint{100, 100}},
        {"near-child", "near", CanvasPoint{100, 176}},
        {"reaching", "near", CanvasPoint{1500, 176}},  // only the parent's card meets the square
        {"far", {}, CanvasPoint{2000, 100}},
        {"far-child", "far", CanvasPoint{2000, 176}},  // neither card meets it
        {"edge", "far", CanvasPoint{989, 176}},        // its card's left edge at 899 just meets it
    });
    // One card meeting the square is enough to keep a link, and a kept link stays whole, with its
    // far end outside. The "edge" card starts at 989 - 90 = 899, just inside 900, whereas
    // "far-child" starts at 1910.
    const auto kept = segments(nodes, {}, {});
    EXPECT_EQ(kept, (std::vector<EdgeSegment>{line(100, 100, 100, 176), line(100, 100, 1500, 176),
                                              line(2000, 100, 989, 176)}));
}

TEST(EdgeGeometry, BusSpansOnlyTheChildrenThatStayed) {
    // The parent's card lies far left of the view; two of its three children are near it.
    const auto nodes = placed({
        {"root", {}, CanvasPoint{-3000, 100}},
        {"gone", "root", CanvasPoint{-5000, 176}},
        {"a", "root", CanvasPoint{100, 176}},
        {"b", "root", CanvasPoint{290, 176}},
    });
    // The grown view reaches from x = -900 to 1700. The links to a and b stay because of the
    // children's own cards, and the trunk is still drawn at the parent's x of -3000. The link to
    // "gone" has both cards outside, so the bus starts at 100 instead of -5000.
    const auto lines = orthogonalBusLines(segments(nodes, {}, {0, 0, 800, 600}));
    EXPECT_EQ(lines, (std::vector<EdgeSegment>{line(-3000, 130, -3000, 138), line(100, 138, 290, 138),
                                               line(100, 138, 100, 146), line(290, 138, 290, 146)}))
        << "the bus misses the trunk, as the view shows only part of the family";
}

TEST(EdgeGeometry, HugePositionsGiveFiniteLinesWithinTheImage) {
    // Doubles end near 1.8e308, so adding two of these coordinates, as a careless midpoint would,
    // can overflow to infinity.
    const auto nodes = placed({
        {"root", {}, CanvasPoint{100, 100}},
        {"far-right", "root", CanvasPoint{1e300, 176}},
        {"far-down", "root", CanvasPoint{300, 1e308}},
        {"deep", "far-down", CanvasPoint{300, 1.7e308}},
    });
    // The viewport of 1600 × 1000 with 256 more on each side: 1600 + 512 = 2112 and 1000 + 512 =
    // 1512.
    const CanvasRect image{-256, -256, 2112, 1512};
    const auto lines = orthogonalBusLines(segments(nodes, {}, {0, 0, 1600, 1000}));
    ASSERT_FALSE(lines.empty());
    int drawn = 0;
    for (const EdgeSegment& l : lines) {
        const auto cut = clipped(l, image);
        // No value means that the line misses the image altogether, which is normal for the far
        // ones.
        if (!cut) continue;
        ++drawn;
        for (double v : {cut->from.x, cut->from.y, cut->to.x, cut->to.y}) EXPECT_TRUE(std::isfinite(v));
        // A clipped line may run right to left or upwards, so the smaller coordinates and absolute
        // lengths are used to form a proper rectangle. Half a unit of slack allows for rounding.
        EXPECT_TRUE(image.outset(0.5, 0.5).contains(
            {std::min(cut->from.x, cut->to.x), std::min(cut->from.y, cut->to.y),
             std::abs(cut->to.x - cut->from.x), std::abs(cut->to.y - cut->from.y)}));
    }
    // Without this the test would pass even if clipping dropped all the lines and nothing was
    // checked in the loop.
    EXPECT_GT(drawn, 0);
}

TEST(EdgeGeometry, ClippingAxisLines) {
    const CanvasRect bounds{0, 0, 100, 50};
    EXPECT_EQ(clipped(line(10, -40, 10, 500), bounds), line(10, 0, 10, 50));
    // Clipping keeps the direction and the highlight: a line running right to left from 500 to -3
    // becomes 100 to 0, not 0 to 100.
    EXPECT_EQ(clipped(line(500, 20, -3, 20, true), bounds), line(100, 20, 0, 20, true));
    EXPECT_EQ(clipped(line(10, 10, 20, 10), bounds), line(10, 10, 20, 10));
    EXPECT_EQ(clipped(line(0, 0, 0, 0), bounds), line(0, 0, 0, 0)) << "a point on the edge";
    EXPECT_FALSE(clipped(line(101, 0, 101, 50), bounds));
    // Its x range spans the whole width, but y = 60 is below the bottom at 50; both axes have to
    // meet the bounds.
    EXPECT_FALSE(clipped(line(-10, 60, 200, 60), bounds));
    // A value that is not a number, in the line or in the bounds, gives no line at all.
    EXPECT_FALSE(clipped(line(kNaN, 0, 10, 0), bounds));
    EXPECT_FALSE(clipped(line(0, 0, 10, 0), {kNaN, 0, 100, 50}));
}

TEST(EdgeGeometry, TrimmingByFractionOfTheTotalLength) {
    const std::vector<EdgeSegment> lines = {line(0, 0, 0, 10), line(0, 10, 30, 10)};  // 10 + 30
    struct Row {
        const char* name;
        double fraction;
        std::vector<EdgeSegment> kept;
    };
    // The fraction applies to the total of 40. At 0.125 that is 5, half of the first line; at 0.5
    // it is 20, the first line's 10 and then 10 of the second, which therefore ends at x = 10.
    // Values above 1 keep everything, and one that is not a number keeps nothing.
    const Row rows[] = {
        {"nothing yet", 0, {}},
        {"not a number", kNaN, {}},
        {"within the first line", 0.125, {line(0, 0, 0, 5)}},
        {"the first line exactly", 0.25, {line(0, 0, 0, 10)}},
        {"into the second line", 0.5, {line(0, 0, 0, 10), line(0, 10, 10, 10)}},
        {"all of it", 1, lines},
        {"past the end", 3, lines},
    };
    // At a fraction of exactly 0.25 the list ends with the first line; a piece of zero length from
    // the second would make this comparison fail.
    for (const Row& r : rows) EXPECT_EQ(trimmed(lines, r.fraction), r.kept) << r.name;
}

}  // namespace
