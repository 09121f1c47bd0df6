// The concept search over a library of 100,000 concepts (50 boards of 2,000 concepts, each board
// about a subject of its own and explained in varied prose, see natural_library), each figure beside
// its yardstick in the same run:
// - every kind of query (two letters or more; no hit, a few, many) typed into a library whose
//   boards are laid out, beside a plain scan of the same titles and explanations already in memory
//   (and a few beside the search through a store that reads every row of the boards);
// - the same keystrokes while the boards are still being laid out after the library loaded, before
//   anything is laid out, and right after a concept was added: the answer a keystroke gets at once
//   (the counter `settled` tells whether it is final), beside the same plain scan;
// - the third letter typed while the second is still being searched;
// - two letters typed while a few boards or half of them are laid out, and the first answer the
//   search overlay shows for a query typed just after the library loaded, beside the same plain
//   scan;
// - the store's size beside the same store without its text index.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/search/sqlite_concept_search.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "domain/repositories/preference_store.h"
#include "domain/usecases/board_library_use_case.h"
#include "domain/usecases/search_graph_use_case.h"
#include "presentation/viewmodels/workspace/board_lock_gate.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "search/natural_library.h"
#include "shared/task.h"
#include "support/bench_store.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

constexpr int kBoards = 50;

// The search of the store's concepts.
using Search = SqliteConceptSearch;

// A search that reads every row of the searched boards (the plain read of the boards' rows).
class PlainRead final : public NodeStoreScan {
public:
    PlainRead(std::shared_ptr<NodeRepository> nodes, std::shared_ptr<Search> rows)
        : NodeStoreScan(std::move(nodes)), rows_(std::move(rows)) {}
    std::vector<NodeSearchRow> fetchSearchRows(const Uuid& id, std::int64_t limit) override {
        return rows_->fetchSearchRows(id, limit);
    }
    std::vector<std::vector<NodeSearchRow>> fetchSearchRowsOfBoards(const std::vector<Uuid>& ids,
                                                                    std::int64_t limit) override {
        return rows_->fetchSearchRowsOfBoards(ids, limit);
    }

private:
    std::shared_ptr<Search> rows_;
};

struct Library {
    bench::TempStore temp;
    std::shared_ptr<Search> search;
    std::shared_ptr<SqliteNodeRepository> nodes;
    std::shared_ptr<SqliteGraphRepository> graphs;
    std::vector<std::string> titles;
    std::vector<std::string> contents;
    std::vector<Uuid> roots;
    double readyingMs = 0;  // laying out every board after the load

    Library() {
        search = std::make_shared<Search>(temp.controller);
        nodes = std::make_shared<SqliteNodeRepository>(temp.controller, search);
        graphs = std::make_shared<SqliteGraphRepository>(temp.controller);
        int b = 0;
        bench::makeNaturalLibrary(kBoards, [&](const std::vector<NodeInfo>& board, const std::string& title) {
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
        const auto start = std::chrono::steady_clock::now();
        search->prepareSearch(roots, SearchGraphUseCase::kNodesPerBoard);
        readyingMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

Library& library() {
    static Library l;
    return l;
}

// What a user types, and what the library holds of it.
struct Query {
    const char* text;
    const char* holds;
};
const Query kQueries[] = {
    {"zq", "no hit"},
    {"d\u0159", "no hit, outside ASCII"},
    {"xy", "hits in 6% of the concepts"},
    {"ph", "many hits"},
    {"zqx", "no hit"},
    {"upstream upload", "2 hits"},
    {"quasicrystal", "7 hits"},
    {"plants cells", "no hit; both words in many explanations"},
    {"the often", "no hit; its pieces in every explanation"},
    {"pho", "many hits"},
    {"\u00F8re", "many hits, outside ASCII"},
    {"of the", "a common phrase"},
    {"photosynthesis", "many hits in one subject"},
    {"o\u0159", "hits in 4% of the concepts, outside ASCII"},
};
constexpr int kQueryCount = static_cast<int>(std::size(kQueries));

const Query& queryOf(benchmark::State& state) {
    const Query& q = kQueries[state.range(0)];
    state.SetLabel(std::string(q.text) + " (" + q.holds + ")");
    return q;
}

void queries(benchmark::internal::Benchmark* b) {
    b->DenseRange(0, kQueryCount - 1)->Unit(benchmark::kMillisecond);
}

// The yardstick: the titles and explanations already in memory, each lower-cased and searched
// (an explanation only when the title does not hold the query).
void BM_PlainScanInMemory(benchmark::State& state) {
    Library& l = library();
    const std::string query = queryOf(state).text;
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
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
    state.counters["rows"] = hits;
}
BENCHMARK(BM_PlainScanInMemory)->Apply(queries);

// Goals: every query no slower than the plain scan; ≤ 10 ms for 3 letters or more, however many
// concepts hold it; ≤ 50 ms for two letters that no concept holds.
void BM_Search(benchmark::State& state) {
    Library& l = library();
    const std::string query = queryOf(state).text;
    SearchGraphUseCase search(l.graphs, l.nodes, l.search);
    std::size_t hits = 0;
    for (auto _ : state) {
        auto found = search.execute(query, std::nullopt, false);
        hits = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["layouts_MB"] = static_cast<double>(l.search->searchLayoutBytes()) / 1e6;
    state.counters["readying_ms"] = l.readyingMs;
}
BENCHMARK(BM_Search)->Apply(queries);

// Yardstick: the same search through a store that reads every row of the boards.
void BM_SearchReadingEveryRow(benchmark::State& state) {
    Library& l = library();
    const std::string query = queryOf(state).text;
    SearchGraphUseCase search(l.graphs, l.nodes, std::make_shared<PlainRead>(l.nodes, l.search));
    for (auto _ : state) {
        auto hits = search.execute(query, std::nullopt, false);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SearchReadingEveryRow)->Arg(0)->Arg(3)->Arg(5)->Iterations(3)->Unit(benchmark::kMillisecond);

// A keystroke's search as the overlay runs it (it never waits for layouts): the time to the
// answer it shows at once, and `worst_ms` the longest of them. `settled` is the share of those
// answers that were final; `settled_after_ms` is how long after them the settled answers came, on
// average (not timed).
template <class Before, class After>
void keystroke(benchmark::State& state, const Before& before, const After& after) {
    Library& l = library();
    const std::string query = queryOf(state).text;
    double settled = 0, hits = 0, settledAfter = 0, worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<ConceptSearch> searched = before();
        SearchGraphUseCase search(l.graphs, l.nodes, searched);
        state.ResumeTiming();
        const auto typed = std::chrono::steady_clock::now();
        const SearchAnswer answer = search.executeNow(query, std::nullopt, false);
        const auto answered = std::chrono::steady_clock::now();
        state.PauseTiming();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(answered - typed).count());
        settled += answer.settled ? 1 : 0;
        hits += static_cast<double>(answer.hits.size());
        if (!answer.settled) {
            search.executeWhenReady(query, std::nullopt, false);
            settledAfter +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - answered)
                    .count();
        }
        after();
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["settled"] = settled / n;
    state.counters["hits"] = hits / n;
    state.counters["settled_after_ms"] = settledAfter / n;
    state.counters["worst_ms"] = worst;
}

// Goal: ≤ 10 ms for any keystroke once the boards are laid out (a query that more explanations
// could hold than a brief search reads settles after it).
void BM_KeystrokeOnceTheBoardsAreLaidOut(benchmark::State& state) {
    Library& l = library();
    keystroke(
        state, [&] { return l.search; }, [] {});
}
BENCHMARK(BM_KeystrokeOnceTheBoardsAreLaidOut)->Apply(queries)->Iterations(5);

// Goal: ≤ 10 ms while the boards are laid out after the library loaded. The library's load
// readies the search in a task of its own, as the sidebar does; the keystroke comes once the first
// board is laid out.
void BM_KeystrokeWhileTheBoardsAreLaidOut(benchmark::State& state) {
    Library& l = library();
    std::shared_ptr<Search> fresh;
    std::jthread readying;
    keystroke(
        state,
        [&] {
            fresh = std::make_shared<Search>(l.temp.controller);
            readying = std::jthread([nodes = fresh, roots = l.roots](std::stop_token stop) {
                try {
                    nodes->prepareSearch(roots, SearchGraphUseCase::kNodesPerBoard, stop);
                } catch (const CancellationError&) {
                }
            });
            while (fresh->searchLayoutBytes() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return fresh;
        },
        [&] {
            readying.request_stop();
            readying.join();
            fresh.reset();
        });
}
BENCHMARK(BM_KeystrokeWhileTheBoardsAreLaidOut)->Apply(queries)->Iterations(3);

// Goal: ≤ 10 ms for the first keystroke of a store that has laid out nothing yet (the keystroke
// starts the layouts).
void BM_KeystrokeBeforeAnythingIsLaidOut(benchmark::State& state) {
    Library& l = library();
    std::shared_ptr<Search> fresh;
    keystroke(
        state,
        [&] {
            fresh = std::make_shared<Search>(l.temp.controller);
            return fresh;
        },
        [&] { fresh.reset(); });
}
BENCHMARK(BM_KeystrokeBeforeAnythingIsLaidOut)->Apply(queries)->Iterations(3);

// Goal: ≤ 10 ms right after a concept was added (its board is laid out again in the background).
void BM_KeystrokeRightAfterAConceptWasAdded(benchmark::State& state) {
    Library& l = library();
    const NodeInfo root = *l.nodes->fetch(l.roots[7]);
    std::optional<Uuid> added;
    keystroke(
        state,
        [&] {
            NodeInfo n = NodeInfo::makeNew("Added photon", root.id, 1, root.createdAt);
            n.content = "A concept added a moment ago.";
            l.nodes->create(n);
            added = n.id;
            return l.search;
        },
        [&] {
            l.nodes->deleteNode(*added);
            l.search->waitForSearchLayouts();
        });
}
BENCHMARK(BM_KeystrokeRightAfterAConceptWasAdded)->Apply(queries)->Iterations(5);

// "ph" is searched and "pho" typed at once: the time from the start of the first search to the
// answer of the second, the first stopped by the second as a search overlay does.
void thirdLetter(benchmark::State& state, std::shared_ptr<ConceptSearch> searched) {
    Library& l = library();
    SearchGraphUseCase search(l.graphs, l.nodes, std::move(searched));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::stop_source first;
        std::jthread older([&, stop = first.get_token()] {
            try {
                search.executeNow("ph", std::nullopt, false, stop);
            } catch (const CancellationError&) {
            }
        });
        first.request_stop();
        auto answer = search.executeNow("pho", std::nullopt, false);
        const auto answered = std::chrono::steady_clock::now();
        older.join();
        if (answer.hits.size() != SearchGraphUseCase::kMaxResults) state.SkipWithError("expected 20 hits");
        state.SetIterationTime(std::chrono::duration<double>(answered - start).count());
    }
}
// Goal: the third letter answered ≤ 10 ms after the second began.
void BM_ThirdLetterWhileTheSecondIsSearched(benchmark::State& state) {
    thirdLetter(state, library().search);
}
BENCHMARK(BM_ThirdLetterWhileTheSecondIsSearched)->UseManualTime()->Unit(benchmark::kMillisecond);
// Yardstick: the same through the store that reads every row (the read is not stopped).
void BM_ThirdLetterReadingEveryRow(benchmark::State& state) {
    thirdLetter(state, std::make_shared<PlainRead>(library().nodes, library().search));
}
BENCHMARK(BM_ThirdLetterReadingEveryRow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Goal: ≤ 10 ms for two letters typed while the boards are being laid out, with 1 or 25 of the 50
// boards laid out (the rest are being laid out in the background as the keystroke comes).
void BM_TwoLettersWhileTheBoardsAreReadied(benchmark::State& state) {
    Library& l = library();
    const auto ready = static_cast<std::size_t>(state.range(1));
    std::shared_ptr<Search> fresh;
    std::jthread readying;
    keystroke(
        state,
        [&] {
            fresh = std::make_shared<Search>(l.temp.controller);
            fresh->prepareSearch({l.roots.begin(), l.roots.begin() + static_cast<std::ptrdiff_t>(ready)},
                                 SearchGraphUseCase::kNodesPerBoard);
            readying = std::jthread([nodes = fresh, roots = l.roots](std::stop_token stop) {
                try {
                    nodes->prepareSearch(roots, SearchGraphUseCase::kNodesPerBoard, stop);
                } catch (const CancellationError&) {
                }
            });
            return fresh;
        },
        [&] {
            readying.request_stop();
            readying.join();
            fresh.reset();
        });
}
BENCHMARK(BM_TwoLettersWhileTheBoardsAreReadied)
    ->ArgsProduct({{0, 1, 2, 3, 13}, {1, 25}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

class MemoryPreferences final : public PreferenceStore {
public:
    std::optional<std::string> string(const std::string& key) const override {
        auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional(it->second);
    }
    void setString(const std::string& key, const std::string& value) override { values_[key] = value; }
    void remove(const std::string& key) override { values_.erase(key); }

private:
    std::map<std::string, std::string> values_;
};

class NoLocks final : public BoardLockGate {
public:
    const std::set<Uuid>& sessionUnlockedBoardIds() const override { return none_; }
    void setLocked(bool, const Uuid&, const std::string&, Completion done) override {
        if (done) done(false);
    }

private:
    std::set<Uuid> none_;
};

// The library sidebar and its search overlay over a store that has laid out nothing yet, as at
// the start of a run; the search starts as soon as a query is typed.
struct Sidebar {
    Library& l = library();
    std::shared_ptr<Search> search = std::make_shared<Search>(l.temp.controller);
    std::shared_ptr<SqliteNodeRepository> nodes =
        std::make_shared<SqliteNodeRepository>(l.temp.controller, search);
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    std::shared_ptr<const BoardLibraryUseCase> boards =
        std::make_shared<const BoardLibraryUseCase>(l.graphs, nodes);
    WorkspaceManager workspace{boards, preferences};
    NoLocks locks;
    SystemTimeSource clock;
    SidebarViewModel model{
        boards,
        SearchGraphUseCase(l.graphs, nodes, search),
        DeleteBoardUseCase(l.graphs, nodes, std::make_shared<SqliteChatRepository>(l.temp.controller),
                           std::make_shared<SqliteNoteRepository>(l.temp.controller, clock),
                           std::make_shared<SqliteNodeVersionRepository>(l.temp.controller),
                           std::make_shared<SqliteQuizRepository>(l.temp.controller, clock),
                           std::make_shared<FileMediaCleanupService>(std::vector<std::filesystem::path>{})),
        workspace,
        locks,
        std::chrono::milliseconds(0)};
};

// Goal: ≤ 50 ms from the keystroke to the first answer the overlay shows (hits, or that none were
// found so far), for a query typed just after the library loaded (the boards are being laid out
// in the background meanwhile). `hits` is how many the first answer shows; `searching_after` whether
// the overlay still says it is searching beside it.
void BM_OverlayFirstAnswerAfterALoad(benchmark::State& state) {
    const std::string query = queryOf(state).text;
    double hits = 0, searching = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sidebar = std::make_unique<Sidebar>();
        sidebar->model.loadBoards();
        while (sidebar->model.boards().empty())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        sidebar->model.presentOverlay();
        state.ResumeTiming();
        sidebar->model.updateQuery(query);
        while (sidebar->model.overlay().isSearching)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        hits += static_cast<double>(sidebar->model.overlay().results.size());
        searching += sidebar->model.overlay().moreMayCome ? 1 : 0;
        sidebar.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["hits"] = hits / n;
    state.counters["searching_after"] = searching / n;
}
BENCHMARK(BM_OverlayFirstAnswerAfterALoad)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(5)
    ->Arg(6)
    ->Arg(7)
    ->Arg(13)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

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

// The sidebar's searches report back through the event loop of a core application.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
