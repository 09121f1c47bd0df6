/*
 * Checks the tree layout itself: hand-worked boards, malformed input, extreme depths, random
 * boards and very large ones. Horizontal places come from packing the subtrees by tree level, and
 * vertical places from each node's stored depth. Random boards are compared with ReferenceLayout,
 * a recursive second implementation that shares no layout code with the engine. The spacing test
 * checks margins and gaps without any reference. The size test runs the computation on a thread
 * with a small stack, so recursion per level would crash it.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "domain/layout/tree_layout.h"
#include "layout/layout_fixtures.h"

using namespace kelvra;
using kelvra::test::Named;
using kelvra::test::nodeId;

namespace {

struct WorkedLayout {
    std::string name;
    std::vector<Named> nodes;
    std::map<std::string, CanvasPoint> centres;
    CanvasRect bounds;
};

TEST(TreeLayout, WorkedLayoutsHoldToThePoint) {
    // Cards are 180 by 60 with centres at least 190 apart in a row and rows 76 apart. The top left
    // card has its corner at (100, 100), hence the first centre at (190, 130). Bounds run from
    // card edge to card edge: two columns are 190 + 180 = 370 wide and two rows 76 + 60 = 136
    // high.
    const std::vector<WorkedLayout> cases = {
        {"root alone", {{"root", {}, 0}}, {{"root", {190, 130}}}, {100, 100, 180, 60}},
        {"root with leaves A, B",
         {{"root", {}, 0}, {"A", "root", 1}, {"B", "root", 1}},
         {{"A", {190, 206}}, {"B", {380, 206}}, {"root", {285, 130}}},
         {100, 100, 370, 136}},
        {"root with leaves A, B, C",
         {{"root", {}, 0}, {"A", "root", 1}, {"B", "root", 1}, {"C", "root", 1}},
         {{"A", {190, 206}}, {"B", {380, 206}}, {"C", {570, 206}}, {"root", {380, 130}}},
         {100, 100, 560, 136}},
        {"A with two children, then leaf B",
         {{"root", {}, 0}, {"A", "root", 1}, {"B", "root", 1}, {"a1", "A", 2}, {"a2", "A", 2}},
         {{"a1", {190, 282}}, {"a2", {380, 282}}, {"A", {285, 206}}, {"B", {475, 206}}, {"root", {380, 130}}},
         {100, 100, 465, 212}},
        // B's subtree moves only by what row 1 needs: A has no row below, so b1 sits under the gap.
        {"leaf A, then B with two children",
         {{"root", {}, 0}, {"A", "root", 1}, {"B", "root", 1}, {"b1", "B", 2}, {"b2", "B", 2}},
         {{"A", {190, 206}}, {"B", {380, 206}}, {"b1", {285, 282}}, {"b2", {475, 282}}, {"root", {285, 130}}},
         {100, 100, 465, 212}},
        {"one child sits right under its parent",
         {{"root", {}, 0}, {"A", "root", 1}, {"a1", "A", 2}, {"a2", "A", 2}, {"only", "a2", 3}},
         {{"root", {285, 130}},
          {"A", {285, 206}},
          {"a1", {190, 282}},
          {"a2", {380, 282}},
          {"only", {380, 358}}},
         {100, 100, 370, 288}},
        // The wide middle child does not move the parent off the midpoint of its first and last.
        {"parent centred on first and last child only",
         {{"root", {}, 0},
          {"A", "root", 1},
          {"B", "root", 1},
          {"C", "root", 1},
          {"b1", "B", 2},
          {"b2", "B", 2},
          {"b3", "B", 2},
          {"b4", "B", 2},
          {"b5", "B", 2}},
         {{"A", {190, 206}},
          {"B", {570, 206}},
          {"C", {760, 206}},
          {"b1", {190, 282}},
          {"b2", {380, 282}},
          {"b3", {570, 282}},
          {"b4", {760, 282}},
          {"b5", {950, 282}},
          {"root", {475, 130}}},
         {100, 100, 940, 212}},
    };
    for (const WorkedLayout& c : cases) {
        SCOPED_TRACE(c.name);
        const TreeLayout layout = TreeLayout::compute(test::inputs(c.nodes));
        // Exact comparison works because the expected values are whole numbers reached by adding
        // and halving.
        EXPECT_EQ(test::centresByName(layout, c.nodes), c.centres);
        EXPECT_EQ(layout.bounds(), c.bounds);
        EXPECT_EQ(layout.nodes().front().id, nodeId("root")) << "the root comes first";
    }
}

struct BadInput {
    std::string name;
    std::vector<Named> nodes;
    std::map<std::string, CanvasPoint> centres;  // every node not named here has no position
};

TEST(TreeLayout, BadInputGivesADefinedLayout) {
    // Nodes count only if a chain of parents leads from them to the first parentless node. Of
    // entries with the same identifier the first is used, even when a later one would have been
    // the root.
    const std::vector<BadInput> cases = {
        {"nothing", {}, {}},
        {"every node has a parent", {{"a", "b", 1}, {"b", "a", 1}}, {}},
        {"only the first parentless node is the root",
         {{"root", {}, 0}, {"A", "root", 1}, {"other", {}, 0}, {"o1", "other", 1}},
         {{"root", {190, 130}}, {"A", {190, 206}}}},
        {"a missing parent takes its subtree along",
         {{"root", {}, 0}, {"A", "root", 1}, {"lost", "gone", 1}, {"l1", "lost", 2}},
         {{"root", {190, 130}}, {"A", {190, 206}}}},
        {"a cycle the root does not reach",
         {{"root", {}, 0}, {"c1", "c2", 1}, {"c2", "c1", 1}, {"c3", "c1", 2}, {"self", "self", 1}},
         {{"root", {190, 130}}}},
        {"a repeated identifier counts once, the first",
         {{"root", {}, 0}, {"A", "root", 1}, {"B", "root", 1}, {"A", "B", 2}},
         {{"root", {285, 130}}, {"A", {190, 206}}, {"B", {380, 206}}}},
        {"a repeated root below its own child closes no loop",
         {{"root", {}, 0}, {"A", "root", 1}, {"root", "A", 2}},
         {{"root", {190, 130}}, {"A", {190, 206}}}},
        {"the root's identifier taken first by a child leaves no root",
         {{"root", "A", 1}, {"A", "root", 1}, {"root", {}, 0}},
         {}},
        {"a child listed before its parent still belongs to it",
         {{"a1", "A", 2}, {"root", {}, 0}, {"A", "root", 1}},
         {{"root", {190, 130}}, {"A", {190, 206}}, {"a1", {190, 282}}}},
        // Packing takes A as one level below the root; the card goes to the stored row.
        {"a stored depth that disagrees with the tree picks the row",
         {{"root", {}, 0}, {"A", "root", 3}, {"B", "root", 1}},
         {{"root", {285, 130}}, {"A", {190, 358}}, {"B", {380, 206}}}},
        {"a negative depth moves the other rows down",
         {{"root", {}, 0}, {"A", "root", -1}},
         {{"root", {190, 206}}, {"A", {190, 130}}}},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        const TreeLayout layout = TreeLayout::compute(test::inputs(c.nodes));
        EXPECT_EQ(test::centresByName(layout, c.nodes), c.centres);
        // The lookup by name cannot see a node placed twice, since repeated names fall together in
        // the map, so the count is checked as well.
        EXPECT_EQ(layout.size(), c.centres.size());
        if (c.centres.empty()) {
            EXPECT_EQ(layout.bounds(), CanvasRect{});
        }
    }
}

TEST(TreeLayout, HugeDepthsStayFinite) {
    // The distance between these depths does not fit in 64 signed bits, so the row offset must not
    // be formed as an integer difference. The root holds the smallest depth and therefore defines
    // the top row at y 130.
    const TreeLayout layout = TreeLayout::compute(
        test::inputs({{"root", {}, INT64_MIN}, {"A", "root", INT64_MAX}, {"B", "root", 0}}));
    ASSERT_EQ(layout.size(), 3u);
    for (const auto& entry : layout.nodes()) {
        EXPECT_TRUE(std::isfinite(entry.centre.x) && std::isfinite(entry.centre.y));
    }
    EXPECT_EQ(layout.position(nodeId("root"))->y, 130);
}

// The layout as one would write it straight from its description: a working tree of nodes,
// contours found by walking each subtree, shifts applied to every node below. Slow and
// recursive; a check on the linear engine for small trees.
class ReferenceLayout {
public:
    // Expects unique identifiers: a repeated one below itself would make the recursion endless.
    // The order of the list becomes the order of siblings. Positions are first worked out around
    // an arbitrary origin and moved at the end, so that the smallest x lands on 190 and the
    // smallest y on 130.
    explicit ReferenceLayout(const std::vector<LayoutInput>& nodes) {
        const LayoutInput* root = nullptr;
        for (const auto& n : nodes) {
            if (n.parentId) {
                children_[*n.parentId].push_back(&n);
            } else if (!root) {
                root = &n;
            }
        }
        if (!root) return;
        auto tree = make(*root);
        layoutSubtree(*tree);
        collect(*tree);
        double minX = INFINITY, minY = INFINITY;
        for (const auto& [id, p] : centres) minX = std::min(minX, p.x), minY = std::min(minY, p.y);
        for (auto& [id, p] : centres) p = {p.x - minX + 190, p.y - minY + 130};
    }
    std::map<Uuid, CanvasPoint> centres;

private:
    struct Node {
        Uuid id;
        std::int64_t depth;
        double x = 0;
        std::vector<std::unique_ptr<Node>> children;
    };
    std::unique_ptr<Node> make(const LayoutInput& n) {
        auto node = std::make_unique<Node>(Node{n.id, n.depth, 0, {}});
        // Looking up a leaf inserts an empty list while outer calls are still looping over theirs.
        // That is fine with std::map, where insertion leaves references to other entries valid.
        for (const LayoutInput* c : children_[n.id]) node->children.push_back(make(*c));
        return node;
    }
    // Records one edge of a subtree: the smallest or largest centre x at each level, with level 0
    // at the subtree's own root. Levels count steps in the tree and ignore the stored depth.
    static void visit(const Node& n, int level, bool left, std::map<int, double>& out) {
        auto it = out.find(level);
        if (it == out.end()) {
            out[level] = n.x;
        } else {
            it->second = left ? std::min(it->second, n.x) : std::max(it->second, n.x);
        }
        for (const auto& c : n.children) visit(*c, level + 1, left, out);
    }
    static void shiftSubtree(Node& n, double by) {
        n.x += by;
        for (auto& c : n.children) shiftSubtree(*c, by);
    }
    // Works bottom up: the children are laid out on their own first, then pushed apart from left
    // to right, and only then is the parent placed. A subtree moves as a rigid whole, so distances
    // inside it stay as they were.
    static void layoutSubtree(Node& n) {
        if (n.children.empty()) {
            n.x = 0;
            return;
        }
        for (auto& c : n.children) layoutSubtree(*c);
        // Holds the furthest right centre per level over the siblings placed so far, not just the
        // last one, so a deep early sibling still holds off a later one past a short one between
        // them.
        std::map<int, double> right;
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            Node& child = *n.children[i];
            if (i > 0) {
                std::map<int, double> left;
                visit(child, 0, true, left);
                double shift = 0;
                for (const auto& [d, lx] : left) {
                    // Only levels present on both sides count. With leaf A at 0 and B at 95 over
                    // children at 0 and 190, level 0 asks for 0 + 190 - 95 = 95. Level 1 asks for
                    // nothing, because A has no children.
                    if (right.count(d)) shift = std::max(shift, (right[d] + 180) + 10 - lx);
                }
                // Subtrees are pushed right but never pulled left. B over five leaves starts at
                // 380, already clear of A at 0, and keeps that place although 190 would do.
                if (shift > 0) shiftSubtree(child, shift);
            }
            std::map<int, double> c;
            // The right edge has to be taken after the shift, or the next sibling would be packed
            // against a place this one has left.
            visit(child, 0, false, c);
            for (const auto& [d, rx] : c) right[d] = right.count(d) ? std::max(right[d], rx) : rx;
        }
        n.x = (n.children.front()->x + n.children.back()->x) * 0.5;
    }
    void collect(const Node& n) {
        // The row comes from the stored depth, so a card can land in another row than the one it
        // was packed for.
        centres[n.id] = {n.x, static_cast<double>(n.depth) * 76};
        for (const auto& c : n.children) collect(*c);
    }
    // These pointers lead into the list passed to the constructor and are followed only while it
    // runs.
    std::map<Uuid, std::vector<const LayoutInput*>> children_;
};

// Random boards: every node hangs under an earlier one, the list is shuffled, and some boards
// carry stored depths that disagree with the tree.
std::vector<LayoutInput> randomBoard(std::mt19937& rng, int size, bool skewedDepths) {
    std::vector<LayoutInput> nodes{{Uuid::random(), std::nullopt, 0}};
    for (int i = 1; i < size; ++i) {
        // Lean towards recent nodes for deep, ragged trees.
        const int lo = std::max(0, i - 1 - static_cast<int>(rng() % 6));
        // One time in three the parent is any earlier node, otherwise one of the last six. Either
        // way its index is below i, so no cycle can form and the whole board hangs from node 0.
        const int parent = rng() % 3 == 0 ? static_cast<int>(rng() % i) : lo;
        std::int64_t depth = nodes[parent].depth + 1;
        // Shifts the depth by -1, 0 or +1. Children added later start from the shifted value, so
        // an offset carries down the subtree.
        if (skewedDepths && rng() % 5 == 0) depth += static_cast<std::int64_t>(rng() % 3) - 1;
        nodes.push_back({Uuid::random(), nodes[parent].id, depth});
    }
    // Moves the root away from the front and puts children before their parents, and it also
    // decides the order of siblings.
    std::shuffle(nodes.begin(), nodes.end(), rng);
    return nodes;
}

TEST(TreeLayout, MatchesTheStraightforwardLayoutOnRandomBoards) {
    // The fixed seed repeats the same sequence of shapes on each run with the same library, so the
    // round number in a failure is enough to find the board again. The identifiers do not come
    // from this generator.
    std::mt19937 rng(20);
    for (int round = 0; round < 300; ++round) {
        const bool skewed = round % 2 == 1;
        const auto nodes = randomBoard(rng, 1 + static_cast<int>(rng() % 60), skewed);
        const TreeLayout layout = TreeLayout::compute(nodes);
        const ReferenceLayout reference(nodes);
        ASSERT_EQ(layout.size(), reference.centres.size()) << "round " << round;
        for (const auto& [id, expected] : reference.centres) {
            ASSERT_EQ(layout.position(id), expected) << "round " << round << " node " << id.toString();
        }
    }
}

TEST(TreeLayout, CardsKeepTheMarginsAndTheirGaps) {
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        // Depths must match the tree here. Gaps are kept between cards of one tree level, and a
        // skewed depth could put cards of different levels into the same row.
        const auto nodes = randomBoard(rng, 2 + static_cast<int>(rng() % 200), false);
        const TreeLayout layout = TreeLayout::compute(nodes);
        double minX = INFINITY, minY = INFINITY;
        // A double is usable as the key because cards with the same depth get exactly the same y.
        std::map<double, std::vector<double>> rows;
        for (const auto& entry : layout.nodes()) {
            minX = std::min(minX, entry.centre.x);
            minY = std::min(minY, entry.centre.y);
            rows[entry.centre.y].push_back(entry.centre.x);
        }
        ASSERT_EQ(minX, 190) << "round " << round;
        ASSERT_EQ(minY, 130) << "round " << round;
        EXPECT_EQ(layout.bounds().x, 100);
        EXPECT_EQ(layout.bounds().y, 100);
        for (auto& [y, xs] : rows) {
            std::sort(xs.begin(), xs.end());
            for (std::size_t i = 1; i < xs.size(); ++i) {
                ASSERT_GE(xs[i] - xs[i - 1], 190) << "round " << round << " row " << y;
            }
        }
    }
}

// Runs `work` on a thread whose whole stack is 64 KiB: one frame per tree level would overflow it
// after a few hundred levels.
template <class Work>
void onSmallStack(Work work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Fails if the platform demands a larger minimum stack, in which case the test would not be
    // measuring what it claims.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<Work*>(arg))();
        return nullptr;
    };
    // The thread gets the address of this function's own copy of the work, which stays alive
    // because the join comes before the return.
    ASSERT_EQ(pthread_create(&thread, &attr, body, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(TreeLayout, DeepChainsAndWideRowsNeedNoRecursion) {
    std::vector<LayoutInput> chain{{Uuid::random(), std::nullopt, 0}};
    // Each node is the only child of the one before it, giving 100000 levels in a single column.
    for (int i = 1; i < 100000; ++i) chain.push_back({Uuid::random(), chain.back().id, i});
    std::vector<LayoutInput> star{{Uuid::random(), std::nullopt, 0}};
    for (int i = 1; i <= 20000; ++i) star.push_back({Uuid::random(), star.front().id, 1});

    // Declared outside the thread so that the results outlive it and the assertions run on the
    // normal stack.
    std::optional<TreeLayout> deep, wide;
    onSmallStack([&] {
        deep = TreeLayout::compute(chain);
        wide = TreeLayout::compute(star);
    });
    ASSERT_TRUE(deep && wide);
    ASSERT_EQ(deep->size(), chain.size());
    EXPECT_EQ(deep->position(chain.back().id), (CanvasPoint{190, 130 + 99999.0 * 76}));
    EXPECT_EQ(deep->bounds(), (CanvasRect{100, 100, 180, 99999.0 * 76 + 60}));
    EXPECT_EQ(wide->position(star.back().id), (CanvasPoint{190 + 19999.0 * 190, 206}));
    // The root sits halfway between the first leaf at 190 and the last at 190 + 19999 * 190, which
    // makes the offset 19999 * 95.
    EXPECT_EQ(wide->position(star.front().id), (CanvasPoint{190 + 19999.0 * 95, 130}));
}

}  // namespace
