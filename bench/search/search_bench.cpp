// The concept search over a library of 100,000 concepts (50 boards of 2,000) made by the benchmark
// support, each figure beside its yardstick in the same run:
// - each keystroke ("ph", "pho", a word in every explanation, a word in every title) beside a
//   plain scan of the same titles and explanations already in memory, and beside the search
//   through a store that reads every row of the boards;
// - the third letter typed while the second is still being searched;
// - the first search after the start and after a change, the layouts made in the background;
// - the store's size beside the same store without its text index;
// - the launch's read of the concepts with a video job under way beside reading every concept.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "domain/usecases/search_graph_use_case.h"
#include "shared/task.h"
#include "support/bench_store.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

constexpr int kBoards = 50;

// A store that reads every row of the searched boards (the repository's plain read).
class PlainReadNodes final : public NodeRepository {
public:
    explicit PlainReadNodes(std::shared_ptr<SqliteNodeRepository> inner) : inner_(std::move(inner)) {}
    void create(const NodeInfo& n) override { inner_->create(n); }
    void bulkCreateNodes(const std::vector<NodeInfo>& n) override { inner_->bulkCreateNodes(n); }
    std::optional<NodeInfo> fetch(const Uuid& id) override { return inner_->fetch(id); }
    std::vector<NodeInfo> fetchChildren(const Uuid& id) override { return inner_->fetchChildren(id); }
    std::int64_t countNodes(const Uuid& id) override { return inner_->countNodes(id); }
    std::vector<NodeInfo> fetchNodes(const Uuid& id, std::int64_t o, std::int64_t l) override {
        return inner_->fetchNodes(id, o, l);
    }
    std::vector<std::vector<NodeSearchRow>> fetchSearchRowsOfBoards(const std::vector<Uuid>& ids,
                                                                    std::int64_t limit) override {
        return inner_->fetchSearchRowsOfBoards(ids, limit);
    }
    std::vector<NodeInfo> fetchAllNodes() override { return inner_->fetchAllNodes(); }
    void update(const NodeInfo& n) override { inner_->update(n); }
    std::int64_t deleteNode(const Uuid& id) override { return inner_->deleteNode(id); }

private:
    std::shared_ptr<SqliteNodeRepository> inner_;
};

struct Library {
    bench::TempStore temp;
    std::shared_ptr<SqliteNodeRepository> nodes;
    std::shared_ptr<SqliteGraphRepository> graphs;
    std::vector<std::string> titles;
    std::vector<std::string> contents;
    std::vector<Uuid> roots;

    Library() {
        nodes = std::make_shared<SqliteNodeRepository>(temp.controller);
        graphs = std::make_shared<SqliteGraphRepository>(temp.controller);
        int b = 0;
        bench::makeSearchLibrary(kBoards, [&](const std::vector<NodeInfo>& board, const std::string& title) {
            for (const auto& n : board) {
                titles.push_back(n.title);
                contents.push_back(n.content.value_or(""));
            }
            nodes->bulkCreateNodes(board);
            KnowledgeGraphInfo g;
            g.id = Uuid::random();
            g.rootNodeId = board.front().id;
            g.title = title;
            g.createdAt = g.updatedAt = bench::boardStart() + std::chrono::hours(b++);
            graphs->createGraph(g);
            roots.push_back(board.front().id);
        });
        nodes->prepareSearch(roots, SearchGraphUseCase::kNodesPerBoard);
    }
};

Library& library() {
    static Library l;
    return l;
}

const char* const kQueries[] = {"ph", "pho", "paragraphs", "concept"};

// The yardstick: the titles and explanations already in memory, each lower-cased and searched
// (an explanation only when the title does not hold the query).
void BM_PlainScanInMemory(benchmark::State& state) {
    Library& l = library();
    const std::string query = kQueries[state.range(0)];
    state.SetLabel(query);
    for (auto _ : state) {
        int hits = 0;
        for (std::size_t i = 0; i < l.titles.size(); ++i) {
            for (const std::string* text : {&l.titles[i], &l.contents[i]}) {
                std::string lower = *text;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (lower.find(query) != std::string::npos) {
                    ++hits;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_PlainScanInMemory)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Goal: each keystroke ≤ 10 ms and no slower than the plain scan.
void BM_Search(benchmark::State& state) {
    Library& l = library();
    const std::string query = kQueries[state.range(0)];
    state.SetLabel(query);
    SearchGraphUseCase search(l.graphs, l.nodes);
    for (auto _ : state) {
        auto hits = search.execute(query, std::nullopt, false);
        if (hits.size() != SearchGraphUseCase::kMaxResults) state.SkipWithError("expected 20 hits");
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_Search)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Yardstick: the same search through a store that reads every row of the boards.
void BM_SearchReadingEveryRow(benchmark::State& state) {
    Library& l = library();
    const std::string query = kQueries[state.range(0)];
    state.SetLabel(query);
    SearchGraphUseCase search(l.graphs, std::make_shared<PlainReadNodes>(l.nodes));
    for (auto _ : state) {
        auto hits = search.execute(query, std::nullopt, false);
        if (hits.size() != SearchGraphUseCase::kMaxResults) state.SkipWithError("expected 20 hits");
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SearchReadingEveryRow)->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kMillisecond);

// "ph" is searched and "pho" typed at once: the time from the start of the first search to the
// answer of the second, the first stopped by the second as a search overlay does.
template <class Nodes>
void thirdLetter(benchmark::State& state, std::shared_ptr<Nodes> nodes) {
    Library& l = library();
    SearchGraphUseCase search(l.graphs, nodes);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::stop_source first;
        std::jthread older([&, stop = first.get_token()] {
            try {
                search.execute("ph", std::nullopt, false, stop);
            } catch (const CancellationError&) {
            }
        });
        first.request_stop();
        auto hits = search.execute("pho", std::nullopt, false);
        const auto answered = std::chrono::steady_clock::now();
        older.join();
        if (hits.size() != SearchGraphUseCase::kMaxResults) state.SkipWithError("expected 20 hits");
        state.SetIterationTime(std::chrono::duration<double>(answered - start).count());
    }
}
// Goal: the third letter answered ≤ 10 ms after the second began.
void BM_ThirdLetterWhileTheSecondIsSearched(benchmark::State& state) {
    thirdLetter(state, library().nodes);
}
BENCHMARK(BM_ThirdLetterWhileTheSecondIsSearched)->UseManualTime()->Unit(benchmark::kMillisecond);
// Yardstick: the same through the store that reads every row (the read is not stopped).
void BM_ThirdLetterReadingEveryRow(benchmark::State& state) {
    thirdLetter(state, std::make_shared<PlainReadNodes>(library().nodes));
}
BENCHMARK(BM_ThirdLetterReadingEveryRow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Goal: the first search after the start ≤ 10 ms. A fresh repository readies the boards as the
// sidebar does once its list is loaded (not timed; its time is the counter), then "pho" is searched.
void BM_FirstSearchAfterStart(benchmark::State& state) {
    Library& l = library();
    double readying = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_shared<SqliteNodeRepository>(l.temp.controller);
        const auto t0 = std::chrono::steady_clock::now();
        fresh->prepareSearch(l.roots, SearchGraphUseCase::kNodesPerBoard);
        readying = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        SearchGraphUseCase search(l.graphs, fresh);
        state.ResumeTiming();
        auto hits = search.execute("pho", std::nullopt, false);
        if (hits.size() != SearchGraphUseCase::kMaxResults) state.SkipWithError("expected 20 hits");
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    state.counters["readying_ms"] = readying;
}
BENCHMARK(BM_FirstSearchAfterStart)->Iterations(5)->Unit(benchmark::kMillisecond);

// Yardstick: the first search of a fresh repository that has not readied the boards (the layouts
// made on the keystroke).
void BM_FirstSearchUnprepared(benchmark::State& state) {
    Library& l = library();
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_shared<SqliteNodeRepository>(l.temp.controller);
        SearchGraphUseCase search(l.graphs, fresh);
        state.ResumeTiming();
        auto hits = search.execute("pho", std::nullopt, false);
        if (hits.size() != SearchGraphUseCase::kMaxResults) state.SkipWithError("expected 20 hits");
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSearchUnprepared)->Iterations(5)->Unit(benchmark::kMillisecond);

// Goal: the first search after a change ≤ 10 ms. A concept is added to one board; the layout of
// that board alone is made again in the background (waited for, not timed; the counter is how long
// the change and the background took), then "pho" is searched.
void BM_FirstSearchAfterAChange(benchmark::State& state) {
    Library& l = library();
    SearchGraphUseCase search(l.graphs, l.nodes);
    const NodeInfo root = *l.nodes->fetch(l.roots[7]);
    std::vector<Uuid> added;
    double background = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        NodeInfo n = NodeInfo::makeNew("Added photon", root.id, 1, root.createdAt);
        l.nodes->create(n);
        added.push_back(n.id);
        l.nodes->waitForSearchLayouts();
        background = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.ResumeTiming();
        auto hits = search.execute("pho", std::nullopt, false);
        if (hits.size() != SearchGraphUseCase::kMaxResults) state.SkipWithError("expected 20 hits");
    }
    state.counters["change_and_background_ms"] = background;
    for (const Uuid& id : added) l.nodes->deleteNode(id);
    l.nodes->waitForSearchLayouts();
}
BENCHMARK(BM_FirstSearchAfterAChange)->Iterations(20)->Unit(benchmark::kMillisecond);

// Goal: the store ≤ 1.6 × the same store without its text index. Both are compacted copies.
void BM_StoreSize(benchmark::State& state) {
    Library& l = library();
    const fs::path with = l.temp.folder / "with-index.sqlite";
    const fs::path without = l.temp.folder / "without-index.sqlite";
    for (auto _ : state) {
        fs::remove(with);
        fs::remove(without);
        sqlite3* db = nullptr;
        sqlite3_open_v2(l.temp.file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(db, ("VACUUM INTO '" + with.string() + "'").c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        fs::copy_file(with, without);
        sqlite3_open(without.c_str(), &db);
        sqlite3_exec(db,
                     "DROP TRIGGER Node_searchInsert; DROP TRIGGER Node_searchDelete; "
                     "DROP TRIGGER Node_searchText; DROP TABLE NodeSearchIndex; VACUUM;",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const double withMB = static_cast<double>(fs::file_size(with)) / 1e6;
    const double withoutMB = static_cast<double>(fs::file_size(without)) / 1e6;
    state.counters["store_MB"] = withMB;
    state.counters["without_index_MB"] = withoutMB;
    state.counters["ratio"] = withMB / withoutMB;
    fs::remove(with);
    fs::remove(without);
}
BENCHMARK(BM_StoreSize)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
