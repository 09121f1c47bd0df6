// The reads an expansion makes before it asks the model (the node, its ancestors, children and
// siblings, the board's size), for a node of a full board of 2,000 in a store of 20,000 nodes;
// the board is full, so each run ends with the refusal right after the reads. And the ancestor
// walk of a node at depth 199.

#include <benchmark/benchmark.h>

#include <memory>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "domain/entities/errors.h"
#include "domain/usecases/expand_node_use_case.h"
#include "domain/usecases/node_hierarchy_navigator.h"
#include "support/bench_store.h"

using namespace kelvra;

namespace {

using bench::kNodesPerBoard;
// Depth counts from 0 at the root, so a chain down to 199 has 200 nodes.
constexpr int kDeepest = 199;

// A board with a chain from the root down to depth 199, each chain node with content, and
// the rest of its 2,000 nodes hung under the chain's nodes.
std::vector<NodeInfo> makeDeepBoard(TimePoint start) {
    // The chain goes in first, so the node at index d has depth d for the first 200 entries; Store
    // finds the deepest node that way.
    std::vector<NodeInfo> nodes;
    const std::string content(600, 'y');
    for (int d = 0; d <= kDeepest; ++d) {
        // Only the root, at d = 0, has no parent. While the chain is being built, the last node in
        // the vector is the level above.
        NodeInfo n = NodeInfo::makeNew("Level " + std::to_string(d),
                                       d ? std::optional<Uuid>(nodes.back().id) : std::nullopt, d,
                                       start + std::chrono::seconds(d));
        n.content = content;
        nodes.push_back(std::move(n));
    }
    // Taken before the side nodes are added, since the remainder below must pick among the chain's
    // nodes only.
    const std::size_t chain = nodes.size();
    for (int i = 0; nodes.size() < static_cast<std::size_t>(kNodesPerBoard); ++i) {
        // The 1,800 side nodes go round the chain, nine to each of its nodes: i = 0 and i = 200
        // both land under the root. The reference is read before push_back can move the vector's
        // storage, and is taken afresh each round.
        const NodeInfo& parent = nodes[static_cast<std::size_t>(i) % chain];
        nodes.push_back(NodeInfo::makeNew("Side " + std::to_string(i), parent.id, parent.depth + 1,
                                          start + std::chrono::seconds(1000 + i)));
    }
    return nodes;
}

// Both ways of generating throw, so no measured run can include an answer from a model.
struct NeverCalledProvider : AIProvider {
    std::string providerId() const override { return "bench"; }
    std::string displayName() const override { return "Bench"; }
    AIResponse generate(const AIRequest&, std::stop_token) override {
        throw GenerationError::unknown("unused");
    }
    bool validateAPIKey() override { return true; }
    std::vector<AIModel> availableModels() const override { return {}; }
    void stream(const AIRequest&, const AIStreamHandler&, std::stop_token) override {
        throw GenerationError::unknown("unused");
    }
};

struct Store {
    // Declared first and so destroyed last, after the repositories that use its controller.
    bench::TempStore temp;
    std::shared_ptr<SqliteNodeRepository> nodes;
    std::shared_ptr<SqliteGraphRepository> graphs;
    Uuid bushyLeaf;
    Uuid deepNode;

    Store() {
        nodes = std::make_shared<SqliteNodeRepository>(temp.controller);
        graphs = std::make_shared<SqliteGraphRepository>(temp.controller);
        const TimePoint start = bench::boardStart();
        // One board fewer than kBoards, as the deep board written below is the last.
        for (int b = 0; b < bench::kBoards - 1; ++b) {
            auto board = bench::makeBushyBoard(b, start);
            if (b == 4) bushyLeaf = board.back().id;
            nodes->bulkCreateNodes(board);
        }
        auto deep = makeDeepBoard(start);
        deepNode = deep[kDeepest].id;
        nodes->bulkCreateNodes(deep);
    }
    ~Store() {
        nodes.reset();
        graphs.reset();
    }
};

Store& store() {
    static Store s;
    return s;
}

// Times one refused expansion a round. The refusal arrives as a NodeLifecycleError, so catching it
// is the normal end of a round and its cost is part of the time. An expansion that returns means
// the board was not full, and is reported as an error.
void readsBeforeExpansion(benchmark::State& state, const Uuid& nodeId) {
    Store& s = store();
    ExpandNodeUseCase useCase(s.nodes, s.graphs, std::make_shared<PromptBuilder>(PromptBuilder::Templates{}),
                              GenerationRunner{}, nullptr, nullptr);
    NeverCalledProvider provider;
    for (auto _ : state) {
        try {
            useCase.expand({.nodeId = nodeId, .expansionLevel = ExpansionLevel::beginner}, provider);
            state.SkipWithError("expanded a full board");
        } catch (const NodeLifecycleError& e) {
            benchmark::DoNotOptimize(e.kind());
        }
    }
}

void BM_ReadsBeforeExpansion_LeafOfFullBoard(benchmark::State& state) {
    // The call to store() builds the database before the timed loop begins.
    readsBeforeExpansion(state, store().bushyLeaf);
}
BENCHMARK(BM_ReadsBeforeExpansion_LeafOfFullBoard)->Unit(benchmark::kMicrosecond);

void BM_ReadsBeforeExpansion_Depth199OfFullBoard(benchmark::State& state) {
    readsBeforeExpansion(state, store().deepNode);
}
BENCHMARK(BM_ReadsBeforeExpansion_Depth199OfFullBoard)->Unit(benchmark::kMicrosecond);

void BM_AncestorWalk_Depth199(benchmark::State& state) {
    Store& s = store();
    NodeHierarchyNavigator navigator(s.nodes);
    for (auto _ : state) {
        auto chain = navigator.ancestors(s.deepNode);
        // The chain holds the ancestors without the node itself: 199 of them, from depth 198 up to
        // the root.
        if (chain.size() != kDeepest) state.SkipWithError("wrong chain");
        benchmark::DoNotOptimize(chain);
    }
    // Counts 200 nodes a walk, the starting node and its 199 ancestors.
    state.SetItemsProcessed(state.iterations() * (kDeepest + 1));
}
BENCHMARK(BM_AncestorWalk_Depth199)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
