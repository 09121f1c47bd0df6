/*
 * Times the tree layout and the viewport culling on generated boards, beside plain passes that
 * only read the same kind of data, so each figure can be judged against the cost of touching the
 * nodes at all. Small benchmark functions pick a board size and a branching and hand the nodes to
 * a shared loop: the plain read, the layout after an invalidation, or the repeated layout of a
 * known structure. The culling pair works on the centres of one computed layout. Boards and
 * centres are built before the timed loops, so their cost stays out of the figures.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "domain/entities/node_info.h"
#include "domain/layout/layout_engine.h"
#include "domain/layout/tree_layout.h"
#include "domain/layout/viewport_culling.h"
#include "support/generated_board.h"

using namespace kelvra;

namespace {

// The floor: one pass reading what the layout reads of every node.
void plainPass(benchmark::State& state, const std::vector<NodeInfo>& nodes) {
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const NodeInfo& n : nodes) {
            // A node without a parent adds 0, since an empty optional must not be dereferenced.
            // The total may wrap: it only has to depend on what was read.
            sum += n.id.bytes()[0] + static_cast<std::uint64_t>(n.depth) +
                   (n.parentId ? n.parentId->bytes()[0] : 0);
        }
        // Without a use of the sum the compiler could drop the whole pass.
        benchmark::DoNotOptimize(sum);
    }
    state.counters["nodes"] = static_cast<double>(nodes.size());
}

// A fresh layout each time, as the canvas asks for one after every change.
void freshLayout(benchmark::State& state, const std::vector<NodeInfo>& nodes) {
    LayoutEngine engine;
    for (auto _ : state) {
        // The engine remembers structures it has laid out, so without this the later passes would
        // time a cache hit.
        engine.invalidate();
        benchmark::DoNotOptimize(engine.layout(nodes));
    }
    state.counters["nodes"] = static_cast<double>(nodes.size());
}

void BM_PlainPassBranching4_10000(benchmark::State& state) {
    plainPass(state, test::generatedBoard(10000, 4));
}
BENCHMARK(BM_PlainPassBranching4_10000)->Unit(benchmark::kMicrosecond);

void BM_LayoutBranching4_10000(benchmark::State& state) {
    freshLayout(state, test::generatedBoard(10000, 4));
}
BENCHMARK(BM_LayoutBranching4_10000)->Unit(benchmark::kMicrosecond);

void BM_PlainPassChain2000(benchmark::State& state) {
    plainPass(state, test::generatedBoard(2000, 1));
}
BENCHMARK(BM_PlainPassChain2000)->Unit(benchmark::kMicrosecond);

void BM_LayoutChain2000(benchmark::State& state) {
    freshLayout(state, test::generatedBoard(2000, 1));
}
BENCHMARK(BM_LayoutChain2000)->Unit(benchmark::kMicrosecond);

// The same structure again: served from the cache (same order, and shuffled siblings).
void cachedLayout(benchmark::State& state, int size, bool reordered) {
    const std::vector<NodeInfo> nodes = test::generatedBoard(size, 4);
    std::vector<NodeInfo> again = nodes;
    // Only the order of the list changes; ids, parents and depths stay the same, so the cache must
    // still answer.
    if (reordered) std::swap(again[1], again[2]);
    LayoutEngine engine;
    // Fills the cache before timing starts, and is what each hit is compared with. That comparison
    // runs inside the timed loop and counts in the figure.
    const auto first = engine.layout(nodes);
    for (auto _ : state) {
        auto hit = engine.layout(again);
        if (hit != first) state.SkipWithError("the cache missed");
        benchmark::DoNotOptimize(hit);
    }
    state.counters["nodes"] = static_cast<double>(size);
}
void BM_PlainPassBranching4_2000(benchmark::State& state) {
    plainPass(state, test::generatedBoard(2000, 4));
}
BENCHMARK(BM_PlainPassBranching4_2000)->Unit(benchmark::kMicrosecond);
void BM_CachedLayout2000(benchmark::State& state) {
    cachedLayout(state, 2000, false);
}
BENCHMARK(BM_CachedLayout2000)->Unit(benchmark::kMicrosecond);
void BM_CachedLayout10000(benchmark::State& state) {
    cachedLayout(state, 10000, false);
}
BENCHMARK(BM_CachedLayout10000)->Unit(benchmark::kMicrosecond);
void BM_CachedLayoutReordered10000(benchmark::State& state) {
    cachedLayout(state, 10000, true);
}
BENCHMARK(BM_CachedLayoutReordered10000)->Unit(benchmark::kMicrosecond);

// Culling 10,000 laid-out cards against a view in the middle of the board; the cap is never
// reached, so every centre is looked at.
std::vector<CanvasPoint> laidOutCentres() {
    const auto layout = TreeLayout::compute([] {
        std::vector<LayoutInput> in;
        for (const NodeInfo& n : test::generatedBoard(10000, 4)) in.push_back(LayoutInput::of(n));
        return in;
    }());
    std::vector<CanvasPoint> centres;
    for (const auto& entry : layout.nodes()) centres.push_back(entry.centre);
    return centres;
}

void BM_PlainPassCentres10000(benchmark::State& state) {
    const auto centres = laidOutCentres();
    for (auto _ : state) {
        double sum = 0;
        for (const CanvasPoint& c : centres) sum += c.x + c.y;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["nodes"] = static_cast<double>(centres.size());
}
BENCHMARK(BM_PlainPassCentres10000)->Unit(benchmark::kMicrosecond);

void BM_Cull10000(benchmark::State& state) {
    const auto centres = laidOutCentres();
    const CanvasPoint middle = centres[centres.size() / 2];
    // The view is centred on a real card, so it has at least that card to find: for a centre at
    // (5000, 3000) it starts at (4400, 2600).
    const CanvasRect visible{middle.x - 600, middle.y - 400, 1200, 800};
    std::size_t kept = 0;
    for (auto _ : state) {
        auto hits = culling::cardsMeeting(centres, culling::cullRectFor(visible), 800);
        kept = hits.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["nodes"] = static_cast<double>(centres.size());
    // Lets a reader check that the hits stayed below the cap of 800.
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_Cull10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
