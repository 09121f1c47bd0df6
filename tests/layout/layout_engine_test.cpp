/*
 * Exercises a caching layout engine: when it hands back the layout it already has, when it
 * computes a new one, and what its queries answer before a layout, after one and after
 * invalidation. The tests feed it a four-node board and compare the returned handle with an
 * earlier one, so equal handles mean a cache hit. Content is checked separately, with
 * samePositions against a direct TreeLayout::compute that bypasses the engine. The last test
 * shares one engine between four threads and counts mismatches.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "domain/entities/node_info.h"
#include "domain/layout/layout_engine.h"
#include "layout/layout_fixtures.h"

using namespace kelvra;
using kelvra::test::Named;
using kelvra::test::nodeId;

namespace {

// root with children A, B; A with a1.
NodeInfo node(const std::string& name, std::optional<std::string> parent, std::int64_t depth) {
    NodeInfo n;
    n.id = nodeId(name);
    if (parent) n.parentId = nodeId(*parent);
    n.depth = depth;
    n.title = name;
    return n;
}

// The tests below index into this order: 0 is the root, 1 is A, 2 is B and 3 is a1. Both A and B
// must stay ahead of a1 for those indexes to hold.
std::vector<NodeInfo> smallBoard() {
    return {node("root", {}, 0), node("A", "root", 1), node("B", "root", 1), node("a1", "A", 2)};
}

TEST(LayoutEngine, StartsEmptyAndInvalidatesBackToEmpty) {
    LayoutEngine engine;
    EXPECT_FALSE(engine.hasLayout());
    EXPECT_EQ(engine.boundingRect(), CanvasRect{});
    EXPECT_FALSE(engine.position(nodeId("root")));

    const auto layout = engine.layout(smallBoard());
    EXPECT_TRUE(engine.hasLayout());
    EXPECT_EQ(engine.boundingRect(), layout->bounds());
    EXPECT_EQ(engine.position(nodeId("a1")), layout->position(nodeId("a1")));

    engine.invalidate();
    EXPECT_FALSE(engine.hasLayout());
    EXPECT_EQ(engine.boundingRect(), CanvasRect{});
    EXPECT_FALSE(engine.position(nodeId("a1")));

    // An input without a root is a layout too, an empty one.
    const auto empty = engine.layout(std::vector<NodeInfo>{node("orphan", "nobody", 1)});
    EXPECT_TRUE(empty->empty());
    // The bounding rectangle is empty both here and before the first layout, so only hasLayout
    // tells an empty layout from none.
    EXPECT_TRUE(engine.hasLayout());
    EXPECT_EQ(engine.boundingRect(), CanvasRect{});
}

TEST(LayoutEngine, TheSameStructureIsServedFromTheCacheUntilInvalidated) {
    LayoutEngine engine;
    const auto first = engine.layout(smallBoard());

    // Other titles, other states, another order with B before A: the same structure.
    std::vector<NodeInfo> renamed = smallBoard();
    for (NodeInfo& n : renamed) n.title += " (renamed)";
    renamed[0].state = NodeState::expanded;
    std::swap(renamed[1], renamed[2]);
    // The swap gives root, B, A, a1 and the rotation gives B, A, a1, root.
    std::rotate(renamed.begin(), renamed.begin() + 1, renamed.end());  // the root last
    EXPECT_EQ(engine.layout(renamed), first);
    EXPECT_EQ(engine.layout(renamed)->position(nodeId("A")), (CanvasPoint{190, 206})) << "still A left of B";

    // Asked afresh, the new sibling order shows.
    engine.invalidate();
    const auto fresh = engine.layout(renamed);
    EXPECT_NE(fresh, first);
    // B now comes first among the siblings and takes the leftmost column at 190, while A moves one
    // card and gap (180 + 10) to 380.
    EXPECT_EQ(fresh->position(nodeId("B")), (CanvasPoint{190, 206}));
    EXPECT_EQ(fresh->position(nodeId("A")), (CanvasPoint{380, 206}));
}

TEST(LayoutEngine, AnyStructuralChangeComputesAgain) {
    struct Change {
        std::string name;
        std::function<void(std::vector<NodeInfo>&)> apply;
    };
    // Identifiers that agree in their first eight hex digits are still different nodes.
    Uuid lookalike = nodeId("B");
    {
        auto bytes = lookalike.bytes();
        // nodeId puts a hash in bytes 0 to 7 and the name's text after it, so flipping byte 15
        // leaves the leading digits equal.
        bytes[15] ^= 0xFF;
        lookalike = Uuid(bytes);
    }
    const std::vector<Change> changes = {
        {"a node added", [](auto& nodes) { nodes.push_back(node("b1", "B", 2)); }},
        {"a node removed", [](auto& nodes) { nodes.pop_back(); }},
        {"a node moved to another parent", [](auto& nodes) { nodes[3].parentId = nodeId("B"); }},
        {"a stored depth changed", [](auto& nodes) { nodes[3].depth = 3; }},
        {"a node replaced by one whose identifier shares its first digits",
         [lookalike](auto& nodes) { nodes[2].id = lookalike; }},
        {"a node repeated", [](auto& nodes) { nodes.push_back(nodes[3]); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        LayoutEngine engine;
        const auto first = engine.layout(smallBoard());
        std::vector<NodeInfo> changed = smallBoard();
        change.apply(changed);
        const auto second = engine.layout(changed);
        // The repeated node shows why handles are compared here: a second a1 changes no position,
        // yet the longer list must still miss the cache.
        EXPECT_NE(second, first);
        EXPECT_TRUE(second->samePositions(TreeLayout::compute([&] {
            std::vector<LayoutInput> in;
            for (const NodeInfo& n : changed) in.push_back(LayoutInput::of(n));
            return in;
        }())));
    }
}

TEST(LayoutEngine, SharedBetweenThreadsEveryResultIsWhole) {
    // Two boards of different sizes laid out, read and invalidated from several threads at once:
    // every result is the complete layout of the board it was asked for.
    std::vector<NodeInfo> small = smallBoard();
    std::vector<NodeInfo> large{node("root", {}, 0)};
    // The large board has 501 nodes against 4 in the small one, so a result mixed up between the
    // two shows in its size alone.
    for (int i = 0; i < 500; ++i) large.push_back(node("n" + std::to_string(i), "root", 1));
    const auto expectSmall = TreeLayout::compute([&] {
        std::vector<LayoutInput> in;
        for (const NodeInfo& n : small) in.push_back(LayoutInput::of(n));
        return in;
    }());

    LayoutEngine engine;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The sum i + t puts the threads out of step, so one may invalidate while another
                // computes or still reads its result. A returned layout must therefore stay usable
                // after the engine drops it.
                if ((i + t) % 3 == 0) engine.invalidate();
                const auto result = (i + t) % 2 == 0 ? engine.layout(small) : engine.layout(large);
                const std::size_t expected = (i + t) % 2 == 0 ? small.size() : large.size();
                if (result->size() != expected) ++wrong;
                if ((i + t) % 2 == 0 && !result->samePositions(expectSmall)) ++wrong;
                const CanvasRect bounds = engine.boundingRect();
                // The rectangle may belong to whichever board another thread laid out last, or be
                // empty after an invalidation. Both boards start at the left margin of 100, so x
                // is the one value that can be checked.
                if (!(bounds == CanvasRect{}) && bounds.x != 100) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
