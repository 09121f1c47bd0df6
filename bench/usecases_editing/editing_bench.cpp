// The concept search over 10 boards of 2,000 nodes beside plain scans of the same titles and
// explanations (through the text index; short and everywhere-found queries; after edits), the
// line comparison of two 2,000-line texts with its peak memory, and the deletion of a
// 2,000-node subtree.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/search/sqlite_concept_search.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "domain/usecases/delete_node_use_case.h"
#include "domain/usecases/search_graph_use_case.h"
#include "domain/usecases/version_comparison.h"
#include "support/heap_meter.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

// Ten boards of 2,000 make 20,000 nodes. Two titles on each board hold the query, so the checks
// for 20 hits and 20 rows below are written for this value and have to change with it.
constexpr int kBoards = 10;
// The reads below pass a literal 2000 as their limit, which does not follow this constant, and the
// two matching titles need a board of at least 1,501 nodes.
constexpr int kNodesPerBoard = 2000;
// Node i hangs under node (i - 1) / 6: nodes 1 to 6 under the root, 7 to 12 under node 1. The
// levels hold 1, 6, 36, 216 and 1,296 nodes, and the remaining 445 lie at depth 5.
constexpr int kChildrenPerNode = 6;
// In lower case, because the plain scans below fold only the text they search and compare it with
// this string as it stands.
const std::string kQuery = "photosynthesis";

// Builds a board level by level, so a parent stands before its children and front() is the root;
// Store and DeleteFixture::plant rely on that.
std::vector<NodeInfo> makeBoard(int board, TimePoint start) {
    std::vector<NodeInfo> nodes;
    nodes.reserve(kNodesPerBoard);
    // This text must not contain kQuery, or the scan of titles and explanations would count more
    // than 20 nodes. It does contain "concept" and, in "paragraphs", "ph", so those two queries
    // match every node.
    const std::string content =
        "A concept explained in a few paragraphs, with an example or two and a summary at the end. "
        "It mentions cells, light, energy and the ways plants grow. ";
    for (int i = 0; i < kNodesPerBoard; ++i) {
        std::optional<Uuid> parent;
        std::int64_t depth = 0;
        if (i > 0) {
            // The parent is already in the vector, as (i - 1) / 6 is less than i: node 700 takes
            // node 116, and its depth is that node's plus one.
            const NodeInfo& p = nodes[static_cast<std::size_t>((i - 1) / kChildrenPerNode)];
            parent = p.id;
            depth = p.depth + 1;
        }
        // Two titles per board hold the query: 20 hits in all.
        std::string title = "Concept " + std::to_string(board) + "." + std::to_string(i);
        // The capital P means that a search finds these titles only if it ignores case.
        if (i == 700 || i == 1500)
            title = "Photosynthesis stage " + std::to_string(board) + "." + std::to_string(i);
        // Creation times are one second apart, so no two nodes of a board share one and their
        // order by time is their order in the vector.
        NodeInfo n = NodeInfo::makeNew(title, parent, depth, start + std::chrono::seconds(i));
        // Four copies of 149 characters give 596 for each node, about 12 MB of explanations over
        // the whole store.
        n.content = content + content + content + content;
        // The state follows the index alone, not the tree: node 1 is a preview although it has
        // children.
        n.state = i % 3 == 0 ? NodeState::expanded : NodeState::preview;
        nodes.push_back(std::move(n));
    }
    return nodes;
}

// The database that the search benchmarks and their yardsticks share, with the same titles and
// explanations kept in memory for the plain scans. A benchmark that writes to it has to undo its
// changes, because the ones that run later count hits in the same rows.
struct Store {
    fs::path folder;
    std::shared_ptr<PersistenceController> controller;
    std::shared_ptr<SqliteConceptSearch> search;
    std::shared_ptr<SqliteNodeRepository> nodes;
    std::shared_ptr<SqliteGraphRepository> graphs;
    // Entry i here and entry i of contents belong to the same node; the scan of both walks them by
    // one index.
    std::vector<std::string> titles;
    std::vector<std::string> contents;
    // A second connection to the same file, used by the plain SQL scan so that it goes past the
    // repositories.
    sqlite3* raw = nullptr;

    Store() {
        // mkdtemp replaces the six X's in place, so it needs a writable string of its own; each
        // run gets a new folder.
        std::string pattern = (fs::temp_directory_path() / "kelvra-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        controller = std::make_shared<PersistenceController>(folder / "Kelvra.sqlite");
        search = std::make_shared<SqliteConceptSearch>(controller);
        // The repository is given the same search object that the benchmarks query, so it has to
        // be made after it.
        nodes = std::make_shared<SqliteNodeRepository>(controller, search);
        graphs = std::make_shared<SqliteGraphRepository>(controller);
        const TimePoint start = fromReferenceSeconds(800000000.0);
        for (int b = 0; b < kBoards; ++b) {
            auto board = makeBoard(b, start);
            for (const auto& n : board) {
                titles.push_back(n.title);
                // A node without an explanation still adds an empty string, which keeps the two
                // lists in step.
                contents.push_back(n.content.value_or(""));
            }
            nodes->bulkCreateNodes(board);
            KnowledgeGraphInfo g;
            g.id = Uuid::random();
            g.rootNodeId = board.front().id;
            g.title = "Board " + std::to_string(b);
            // Boards are an hour apart, so their dates differ: board 3 is dated three hours after
            // the first.
            g.createdAt = g.updatedAt = start + std::chrono::hours(b);
            graphs->createGraph(g);
        }
        // Opened once the boards are written: a read-only open does not create the file, so it has
        // to exist by now.
        sqlite3_open_v2((folder / "Kelvra.sqlite").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        // A negative cache size counts KiB instead of pages, so this connection may cache 32 MiB.
        sqlite3_exec(raw, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
    }
    ~Store() {
        // The scan finalizes its statement before it returns, so no statement is left to keep this
        // connection open when the folder is removed.
        sqlite3_close(raw);
        nodes.reset();
        graphs.reset();
        controller.reset();
        // With an error code, a folder that can't be removed is reported in ec instead of by an
        // exception leaving the destructor.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// Built by the first call and kept until the program ends. The benchmarks call it ahead of their
// timed loops, so filling 20,000 rows is in no measurement, and a run filtered to the comparison
// or the deletions never builds it.
Store& store() {
    static Store s;
    return s;
}

void BM_SearchTwentyHits(benchmark::State& state) {
    Store& s = store();
    SearchGraphUseCase search(s.graphs, s.nodes, s.search);
    for (auto _ : state) {
        auto hits = search.execute(kQuery, std::nullopt, false);
        // Two titles on each of ten boards. The check keeps a fast but incomplete search from
        // passing as a good time.
        if (hits.size() != 20) state.SkipWithError("expected 20 hits");
        benchmark::DoNotOptimize(hits);
    }
    // Counts every stored node for each search, whether or not the index had to read it, so that
    // the items per second compare directly with those of the plain scans.
    state.SetItemsProcessed(state.iterations() * kBoards * kNodesPerBoard);
}
BENCHMARK(BM_SearchTwentyHits)->Unit(benchmark::kMillisecond);

// The use case's own work: the same boards served from memory by a repository that hands out
// copies of the rows already read, so only matching, ranking and paths are measured.
class MemoryNodes final : public NodeRepository {
public:
    // Reads every board through the real repository once, before the timing starts. Later changes
    // in the store don't reach these copies. Each graph must have a root, since its id is
    // dereferenced and becomes the board's key.
    explicit MemoryNodes(SqliteNodeRepository& store, const std::vector<KnowledgeGraphInfo>& graphs) {
        for (const auto& g : graphs) boards_[*g.rootNodeId] = store.fetchNodes(*g.rootNodeId, 0, 2000);
        for (const auto& [root, nodes] : boards_)
            for (const auto& n : nodes) byId_[n.id] = n;
    }
    void create(const NodeInfo&) override {}
    void bulkCreateNodes(const std::vector<NodeInfo>&) override {}
    std::optional<NodeInfo> fetch(const Uuid& id) override {
        auto it = byId_.find(id);
        return it == byId_.end() ? std::nullopt : std::optional<NodeInfo>(it->second);
    }
    // Only fetch and fetchNodes return data. The other reads give nothing and the writes are
    // dropped, so a search that came to depend on one of them would see an empty store here.
    std::vector<NodeInfo> fetchChildren(const Uuid&) override { return {}; }
    std::int64_t countNodes(const Uuid&) override { return 0; }
    // Offset and limit are ignored and the whole board is copied out, which suits a caller that
    // asks for a board in one read. An unknown root gives an empty list.
    std::vector<NodeInfo> fetchNodes(const Uuid& id, std::int64_t, std::int64_t) override {
        return boards_[id];
    }
    std::vector<NodeInfo> fetchAllNodes() override { return {}; }
    void update(const NodeInfo&) override {}
    std::int64_t deleteNode(const Uuid&) override { return 0; }

private:
    // Each node is held twice: by board for fetchNodes, and by id for fetch, which then needs no
    // walk through the boards.
    std::map<Uuid, std::vector<NodeInfo>> boards_;
    std::unordered_map<Uuid, NodeInfo> byId_;
};

void BM_SearchTwentyHitsFromMemory(benchmark::State& state) {
    Store& s = store();
    auto memory = std::make_shared<MemoryNodes>(*s.nodes, s.graphs->fetchAllGraphs());
    // The scan reads from the same in-memory repository, so neither matching nor paths fetch nodes
    // from SQLite. The list of boards still comes from s.graphs.
    SearchGraphUseCase search(s.graphs, memory, std::make_shared<NodeStoreScan>(memory));
    for (auto _ : state) {
        auto hits = search.execute(kQuery, std::nullopt, false);
        if (hits.size() != 20) state.SkipWithError("expected 20 hits");
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kBoards * kNodesPerBoard);
}
BENCHMARK(BM_SearchTwentyHitsFromMemory)->Unit(benchmark::kMillisecond);

// Yardstick: one board read through the repository, ten of which the search makes.
void BM_FetchNodesOfOneBoard(benchmark::State& state) {
    Store& s = store();
    const auto graphs = s.graphs->fetchAllGraphs();
    for (auto _ : state) {
        // Offset 0 and limit 2000 take in the whole board, root included.
        auto nodes = s.nodes->fetchNodes(*graphs.front().rootNodeId, 0, 2000);
        benchmark::DoNotOptimize(nodes);
    }
}
BENCHMARK(BM_FetchNodesOfOneBoard)->Unit(benchmark::kMillisecond);

// Yardstick: the light read of one board the search makes instead.
void BM_FetchSearchRowsOfOneBoard(benchmark::State& state) {
    Store& s = store();
    const auto graphs = s.graphs->fetchAllGraphs();
    for (auto _ : state) {
        auto rows = s.search->fetchSearchRows(*graphs.front().rootNodeId, 2000);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_FetchSearchRowsOfOneBoard)->Unit(benchmark::kMillisecond);

// Yardstick: the light read of every board at once, as the search makes it.
void BM_FetchSearchRowsOfAllBoards(benchmark::State& state) {
    Store& s = store();
    // Gathered before the loop, so that reading the list of graphs is not part of the time.
    std::vector<Uuid> roots;
    for (const auto& g : s.graphs->fetchAllGraphs()) roots.push_back(*g.rootNodeId);
    for (auto _ : state) {
        auto boards = s.search->fetchSearchRowsOfBoards(roots, 2000);
        benchmark::DoNotOptimize(boards);
    }
}
BENCHMARK(BM_FetchSearchRowsOfAllBoards)->Unit(benchmark::kMillisecond);

// Yardstick: the board's subtree size, walked through the parent index alone.
void BM_CountNodesOfOneBoard(benchmark::State& state) {
    Store& s = store();
    const auto graphs = s.graphs->fetchAllGraphs();
    for (auto _ : state) benchmark::DoNotOptimize(s.nodes->countNodes(*graphs.front().rootNodeId));
}
BENCHMARK(BM_CountNodesOfOneBoard)->Unit(benchmark::kMillisecond);

// Yardstick: the titles straight from SQLite, matched there.
void BM_PlainSqlScanOfTitles(benchmark::State& state) {
    Store& s = store();
    sqlite3_stmt* q = nullptr;
    // Prepared once, so the loop times the scan and not the compiling of the statement. SQLite's
    // lower() folds "Photosynthesis" so that instr finds the lower-case query.
    sqlite3_prepare_v2(s.raw, "SELECT id, title FROM Node WHERE instr(lower(title), ?1) > 0", -1, &q,
                       nullptr);
    for (auto _ : state) {
        // SQLITE_STATIC tells SQLite not to copy the text, which holds because kQuery outlives the
        // statement.
        sqlite3_bind_text(q, 1, kQuery.c_str(), -1, SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(q) == SQLITE_ROW) ++rows;
        // A statement that has been stepped must be reset before a value can be bound to it again
        // in the next round.
        sqlite3_reset(q);
        if (rows != 20) state.SkipWithError("expected 20 rows");
    }
    sqlite3_finalize(q);
    state.SetItemsProcessed(state.iterations() * kBoards * kNodesPerBoard);
}
BENCHMARK(BM_PlainSqlScanOfTitles)->Unit(benchmark::kMillisecond);

// Yardstick: the same titles already in memory, lower-cased and searched.
void BM_PlainMemoryScanOfTitles(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        int hits = 0;
        for (const auto& title : s.titles) {
            std::string lower = title;
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values, which a plain char can hold for bytes beyond ASCII.
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            hits += lower.find(kQuery) != std::string::npos;
        }
        if (hits != 20) state.SkipWithError("expected 20 hits");
    }
    state.SetItemsProcessed(state.iterations() * kBoards * kNodesPerBoard);
}
BENCHMARK(BM_PlainMemoryScanOfTitles)->Unit(benchmark::kMillisecond);

// The yardstick of the search: the same titles and explanations already in memory, each
// lower-cased and searched, as a plain scan would do it.
void BM_PlainMemoryScanOfTitlesAndContents(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        int hits = 0;
        for (std::size_t i = 0; i < s.titles.size(); ++i) {
            for (const std::string* text : {&s.titles[i], &s.contents[i]}) {
                std::string lower = *text;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (lower.find(kQuery) != std::string::npos) {
                    ++hits;
                    // Leaves the loop over the two texts only, so a node whose title matches
                    // counts once and its explanation is not copied or searched.
                    break;
                }
            }
        }
        if (hits != 20) state.SkipWithError("expected 20 hits");
    }
    state.SetItemsProcessed(state.iterations() * kBoards * kNodesPerBoard);
}
BENCHMARK(BM_PlainMemoryScanOfTitlesAndContents)->Unit(benchmark::kMillisecond);

// The search of a query too short for the text index (two characters): every row is read.
void BM_SearchTwoCharacterQuery(benchmark::State& state) {
    Store& s = store();
    SearchGraphUseCase search(s.graphs, s.nodes, s.search);
    // No count is checked here: "ph" occurs in every explanation, through "paragraphs", and not
    // just in the 20 titles.
    for (auto _ : state) benchmark::DoNotOptimize(search.execute("ph", std::nullopt, false));
    state.SetItemsProcessed(state.iterations() * kBoards * kNodesPerBoard);
}
BENCHMARK(BM_SearchTwoCharacterQuery)->Unit(benchmark::kMillisecond);

// A query found in every title ("concept"): the index gives way to the plain read.
void BM_SearchQueryFoundEverywhere(benchmark::State& state) {
    Store& s = store();
    SearchGraphUseCase search(s.graphs, s.nodes, s.search);
    for (auto _ : state) {
        auto hits = search.execute("concept", std::nullopt, false);
        // Every explanation contains "concept", so all 20,000 nodes match. The 20 here is how many
        // results the use case hands back, not how many matches there are.
        if (hits.size() != 20) state.SkipWithError("expected 20 hits");
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kBoards * kNodesPerBoard);
}
BENCHMARK(BM_SearchQueryFoundEverywhere)->Unit(benchmark::kMillisecond);

// A concept renamed before each search: the index follows the text without the boards' layout
// being read again.
void BM_SearchAfterARename(benchmark::State& state) {
    Store& s = store();
    SearchGraphUseCase search(s.graphs, s.nodes, s.search);
    const auto graphs = s.graphs->fetchAllGraphs();
    // Offset 5 and limit 1 pick one node below the root of the first board listed, and fetch then
    // reads it by id, so that update writes back a complete node.
    NodeInfo node = *s.nodes->fetch(s.nodes->fetchNodes(*graphs.front().rootNodeId, 5, 1).front().id);
    const std::string original = node.title;
    int round = 0;
    for (auto _ : state) {
        // Built from the original title each time, so the title doesn't grow, and with a new
        // number, so each update really changes the text. The write is timed together with the
        // search.
        node.title = original + " " + std::to_string(++round);
        s.nodes->update(node);
        auto hits = search.execute(kQuery, std::nullopt, false);
        if (hits.size() != 20) state.SkipWithError("expected 20 hits");
        benchmark::DoNotOptimize(hits);
    }
    // Puts the stored title back, so that the database agrees again with the titles held in memory
    // and the next run starts from the same text.
    node.title = original;
    s.nodes->update(node);
}
BENCHMARK(BM_SearchAfterARename)->Unit(benchmark::kMillisecond);

// A concept added before each search: the boards' layout is read again (the first search after
// the shape of a board changed).
void BM_SearchAfterANewConcept(benchmark::State& state) {
    Store& s = store();
    SearchGraphUseCase search(s.graphs, s.nodes, s.search);
    const auto graphs = s.graphs->fetchAllGraphs();
    const NodeInfo root = *s.nodes->fetch(*graphs.front().rootNodeId);
    std::vector<Uuid> added;
    for (auto _ : state) {
        // Hung directly under the root, hence depth 1. The title does not match the query, so the
        // count stays at 20 while the board grows by one node a round.
        NodeInfo n = NodeInfo::makeNew("Added", root.id, 1, root.createdAt);
        s.nodes->create(n);
        added.push_back(n.id);
        auto hits = search.execute(kQuery, std::nullopt, false);
        if (hits.size() != 20) state.SkipWithError("expected 20 hits");
        benchmark::DoNotOptimize(hits);
    }
    // Deleted after the loop, so the removals are not timed and the board has its 2,000 nodes
    // again for the next run.
    for (const Uuid& id : added) s.nodes->deleteNode(id);
}
BENCHMARK(BM_SearchAfterANewConcept)->Unit(benchmark::kMillisecond);

// Two 2,000-line texts, one line in ten changed, a few inserted and removed.
void BM_CompareTwoThousandLines(benchmark::State& state) {
    std::string oldText, newText;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "Line " + std::to_string(i) + " of the explanation, with some words in it.";
        oldText += line + "\n";
        if (i % 10 == 3) {
            newText += "Changed " + line + "\n";
        } else if (i % 97 == 5) {
            newText += line + "\nInserted line\n";
        } else if (i % 89 != 7) {
            newText += line + "\n";
        }
    }
    std::size_t peak = 0;
    for (auto _ : state) {
        const bench::HeapCounting counting;
        const std::ptrdiff_t before = bench::heapInUse();
        // The peak restarts at each round, and subtracting the level read just before leaves what
        // the comparison itself added. The counter shows the last round's figure.
        bench::resetHeapPeak();
        auto lines = VersionDiffer::diff(oldText, newText);
        peak = static_cast<std::size_t>(bench::heapPeak() - before);
        benchmark::DoNotOptimize(lines);
    }
    state.counters["peak_heap_KiB"] = static_cast<double>(peak) / 1024.0;
    // Set beside the measured peak for scale: a table with a row and a column for each of 2,000
    // lines, plus one each for the empty start, takes about 31,281 KiB.
    state.counters["full_table_KiB"] = 2001.0 * 2001.0 * 8.0 / 1024.0;  // one 64-bit entry per cell
}
BENCHMARK(BM_CompareTwoThousandLines)->Unit(benchmark::kMillisecond);

// Deleting a 2,000-node subtree: the whole use case (gathering the undo snapshot with four reads
// per node, batched deletions of related records, one subtree delete), and the subtree delete
// alone, which is one unit of work.
struct DeleteFixture {
    // Each deletion benchmark has a database of its own, because deleting from the shared store
    // would spoil the searches' counts.
    fs::path folder;
    std::shared_ptr<PersistenceController> controller;
    std::shared_ptr<SqliteNodeRepository> nodes;
    NodeInfo root;

    DeleteFixture() {
        std::string pattern = (fs::temp_directory_path() / "kelvra-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        controller = std::make_shared<PersistenceController>(folder / "Kelvra.sqlite");
        // Made without a search object, unlike the repository in Store.
        nodes = std::make_shared<SqliteNodeRepository>(controller);
        // This node stays while subtrees are planted under it and deleted, so each round starts
        // from a database of one node.
        root = NodeInfo::makeNew("Root", std::nullopt, 0, fromReferenceSeconds(1000));
        nodes->create(root);
    }
    ~DeleteFixture() {
        nodes.reset();
        controller.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // A 2,000-node subtree under the root; its top node.
    Uuid plant(int round) {
        // makeBoard gives a tree with its own root at depth 0. Hanging it under this root moves
        // each node one level down, so every depth has to rise with it: the top goes from 0 to 1,
        // its children from 1 to 2.
        auto board = makeBoard(round, fromReferenceSeconds(2000));
        board.front().parentId = root.id;
        for (auto& n : board) n.depth += 1;
        nodes->bulkCreateNodes(board);
        return board.front().id;
    }
};

void BM_DeleteNodeUseCaseOn2000(benchmark::State& state) {
    DeleteFixture f;
    ManualTimeSource clock;
    // All the repositories work on the one database, but only nodes are planted, so the deletions
    // of chats, notes, versions and quizzes run without finding records.
    DeleteNodeUseCase useCase(
        f.nodes, std::make_shared<SqliteChatRepository>(f.controller),
        std::make_shared<SqliteNoteRepository>(f.controller, clock),
        std::make_shared<SqliteNodeVersionRepository>(f.controller),
        std::make_shared<SqliteQuizRepository>(f.controller, clock),
        std::make_shared<FileMediaCleanupService>(std::vector<fs::path>{f.folder / "media"}));
    int round = 0;
    for (auto _ : state) {
        // Planting 2,000 nodes is kept out of the time. Each round needs a new subtree, as the one
        // before it is gone.
        state.PauseTiming();
        const Uuid top = f.plant(round++);
        state.ResumeTiming();
        auto outcome = useCase.execute(top);
        // The count includes the top node itself.
        if (outcome.deletedNodeCount != kNodesPerBoard) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kNodesPerBoard);
}
BENCHMARK(BM_DeleteNodeUseCaseOn2000)->Unit(benchmark::kMillisecond);

// Set against the benchmark above, this shows how much of the use case's time goes to the snapshot
// and the related records.
void BM_SubtreeDeleteOneUnitOfWork(benchmark::State& state) {
    DeleteFixture f;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Uuid top = f.plant(round++);
        state.ResumeTiming();
        if (f.nodes->deleteNode(top) != kNodesPerBoard) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kNodesPerBoard);
}
BENCHMARK(BM_SubtreeDeleteOneUnitOfWork)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
