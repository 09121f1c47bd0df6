// Reads and writes of a store of 20,000 nodes in 10 boards of 2,000, with a plain SQLite query
// reading the same rows as a yardstick for the board read.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

#include "data/persistence/sqlite_node_repository.h"
#include "support/bench_store.h"

using namespace kelvra;

namespace {

using bench::kNodesPerBoard;

// A board as the generator makes it, each concept also with a hint, skill names when expanded
// and a link now and then.
std::vector<NodeInfo> makeBoard(int board, TimePoint start) {
    return bench::makeBushyBoard(board, start, [](NodeInfo& n, int i) {
        n.previewHint = "What this concept covers";
        if (i % 3 == 0) {
            n.generationLevel = ExpansionLevel::intermediate;
            n.generationSkillNames = {"examples"};
        }
        if (i % 10 == 0)
            n.links = {ConceptLink{"https://example.org/" + std::to_string(i), "Source", std::nullopt}};
    });
}

struct Store {
    bench::TempStore temp;
    std::unique_ptr<SqliteNodeRepository> nodes;
    std::vector<Uuid> roots;
    sqlite3* raw = nullptr;

    Store() {
        nodes = std::make_unique<SqliteNodeRepository>(temp.controller);
        const TimePoint start = bench::boardStart();
        for (int b = 0; b < bench::kBoards; ++b) {
            auto board = makeBoard(b, start);
            roots.push_back(board.front().id);
            nodes->bulkCreateNodes(board);
        }
        sqlite3_open_v2(temp.file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(raw, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);  // as the store has
    }
    ~Store() {
        sqlite3_close(raw);
        nodes.reset();
    }
};

Store& store() {
    static Store s;
    return s;
}

void BM_FetchNodesOfBoard(benchmark::State& state) {
    Store& s = store();
    std::size_t i = 0;
    for (auto _ : state) {
        auto list = s.nodes->fetchNodes(s.roots[i++ % s.roots.size()], 0, 2000);
        if (list.size() != kNodesPerBoard) state.SkipWithError("wrong board size");
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * kNodesPerBoard);
}
BENCHMARK(BM_FetchNodesOfBoard)->Unit(benchmark::kMillisecond);

// The same rows straight from SQLite: the subtree by a recursive query, sorted by depth and
// creation time, every column touched but nothing converted.
void BM_RawQueryOfBoard(benchmark::State& state) {
    Store& s = store();
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(
        s.raw,
        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION SELECT n.id FROM Node n JOIN sub ON n.parentId = "
        "sub.id) SELECT n.* FROM sub JOIN Node n ON n.id = sub.id ORDER BY n.depth, n.createdAt",
        -1, &q, nullptr);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string root = s.roots[i++ % s.roots.size()].toString();
        sqlite3_bind_text(q, 1, root.c_str(), -1, SQLITE_TRANSIENT);
        std::size_t rows = 0, bytes = 0;
        while (sqlite3_step(q) == SQLITE_ROW) {
            ++rows;
            const int columns = sqlite3_column_count(q);
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(q, c) == SQLITE_INTEGER) {
                    bytes += static_cast<std::size_t>(sqlite3_column_int64(q, c) & 1);
                } else {
                    benchmark::DoNotOptimize(sqlite3_column_text(q, c));
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(q, c));
                }
            }
        }
        sqlite3_reset(q);
        if (rows != kNodesPerBoard) state.SkipWithError("wrong board size");
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(q);
    state.SetItemsProcessed(state.iterations() * kNodesPerBoard);
}
BENCHMARK(BM_RawQueryOfBoard)->Unit(benchmark::kMillisecond);

void BM_CountNodes(benchmark::State& state) {
    Store& s = store();
    std::size_t i = 0;
    for (auto _ : state) {
        auto n = s.nodes->countNodes(s.roots[i++ % s.roots.size()]);
        if (n != kNodesPerBoard) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_CountNodes)->Unit(benchmark::kMillisecond);

// One imported board of 2,000 nodes in one unit of work (one commit).
void BM_BulkCreateNodes(benchmark::State& state) {
    Store& s = store();
    const TimePoint start = fromReferenceSeconds(900000000.0);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto board = makeBoard(100 + round++, start);
        state.ResumeTiming();
        s.nodes->bulkCreateNodes(board);
        state.PauseTiming();
        s.nodes->deleteNode(board.front().id);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodesPerBoard);
}
BENCHMARK(BM_BulkCreateNodes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
