// Reads and writes of a store of 20,000 nodes in 10 boards of 2,000, with a plain SQLite query
// reading the same rows as a yardstick for the board read.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "data/persistence/sqlite_node_repository.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

constexpr int kBoards = 10;
constexpr int kNodesPerBoard = 2000;
constexpr int kChildrenPerNode = 6;

// A board as the generator makes it: a root and a tree of concepts, each with a title, a
// hint, a few paragraphs of content, skill names and a link now and then.
std::vector<NodeInfo> makeBoard(int board, TimePoint start) {
    std::vector<NodeInfo> nodes;
    nodes.reserve(kNodesPerBoard);
    const std::string content(600, 'x');
    for (int i = 0; i < kNodesPerBoard; ++i) {
        std::optional<Uuid> parent;
        std::int64_t depth = 0;
        if (i > 0) {
            const NodeInfo& p = nodes[static_cast<std::size_t>((i - 1) / kChildrenPerNode)];
            parent = p.id;
            depth = p.depth + 1;
        }
        NodeInfo n = NodeInfo::makeNew("Concept " + std::to_string(board) + "." + std::to_string(i), parent,
                                       depth, start + std::chrono::seconds(i));
        n.content = content;
        n.previewHint = "What this concept covers";
        n.state = i % 3 == 0 ? NodeState::expanded : NodeState::preview;
        if (i % 3 == 0) {
            n.generationLevel = ExpansionLevel::intermediate;
            n.generationSkillNames = {"examples"};
        }
        if (i % 10 == 0)
            n.links = {ConceptLink{"https://example.org/" + std::to_string(i), "Source", std::nullopt}};
        nodes.push_back(std::move(n));
    }
    return nodes;
}

struct Store {
    fs::path folder;
    std::shared_ptr<PersistenceController> controller;
    std::unique_ptr<SqliteNodeRepository> nodes;
    std::vector<Uuid> roots;
    sqlite3* raw = nullptr;

    Store() {
        std::string pattern = (fs::temp_directory_path() / "kelvra-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        controller = std::make_shared<PersistenceController>(folder / "Kelvra.sqlite");
        nodes = std::make_unique<SqliteNodeRepository>(controller);
        const TimePoint start = fromReferenceSeconds(800000000.0);
        for (int b = 0; b < kBoards; ++b) {
            auto board = makeBoard(b, start);
            roots.push_back(board.front().id);
            nodes->bulkCreateNodes(board);
        }
        sqlite3_open_v2((folder / "Kelvra.sqlite").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(raw, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);  // as the store has
    }
    ~Store() {
        sqlite3_close(raw);
        nodes.reset();
        controller.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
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
