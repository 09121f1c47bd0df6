// The exports of ExportService from an on-disk store of 10 boards, each of 2,000 concepts with
// 5,000 chat turns and 200 notes: one board as a document (snapshot and encoding), its Markdown
// outline, and the whole workspace with its peak heap.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/services/workspace/export_service.h"
#include "support/bench_store.h"
#include "support/heap_meter.h"

using namespace kelvra;

namespace {

// Over 10 boards this comes to 50,000 turns and 2,000 notes in the store.
constexpr int kTurnsPerBoard = 5000;
constexpr int kNotesPerBoard = 200;

// Member order matters: the repositories take the controller from the store, and the exporter
// takes the repositories, so each must be declared after what it uses. The constructor body then
// fills the finished store through those same repositories.
struct Workspace {
    bench::TempStore temp;
    std::shared_ptr<SqliteGraphRepository> graphs = std::make_shared<SqliteGraphRepository>(temp.controller);
    std::shared_ptr<SqliteNodeRepository> nodes = std::make_shared<SqliteNodeRepository>(temp.controller);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(temp.controller);
    std::shared_ptr<SqliteNoteRepository> notes = std::make_shared<SqliteNoteRepository>(temp.controller);
    ExportService exporter{
        graphs, nodes, chats, notes, {.loadSettings = {}, .clock = {}, .trace = [](std::string_view) {}}};
    // Kept in creation order; the single-board benchmarks use the first entry, so they all measure
    // the same board.
    std::vector<Uuid> boardIds;

    Workspace() {
        const TimePoint start = bench::boardStart();
        const std::string question =
            "Could you explain how this concept relates to the one above it, with an example?";
        const std::string answer(400, 'a');
        for (int b = 0; b < bench::kBoards; ++b) {
            std::vector<NodeInfo> board = bench::makeBushyBoard(b, start, [](NodeInfo& n, int i) {
                n.previewHint = "What this concept covers";
                n.iconName = "leaf";
                if (i % 10 == 0)
                    n.links = {ConceptLink{"https://example.org/" + std::to_string(i), "Source", "Web"}};
                // Combined with the rule above, concept 25 gets only a video, concept 10 only a
                // link, and concept 50 both.
                if (i % 25 == 0) n.videoTutorialURL = "file:///home/u/Videos/" + std::to_string(i) + ".mp4";
            });
            // Concepts are stored first because the turns, notes and graph written below refer to
            // their ids.
            nodes->bulkCreateNodes(board);
            std::vector<ChatMessage> turns;
            turns.reserve(kTurnsPerBoard);
            for (int t = 0; t < kTurnsPerBoard; ++t) {
                // A stride of 7 shares no factor with 2,000, so the turns reach the whole board
                // before repeating: turn 285 is on concept 1995 and turn 286 wraps to concept 2.
                // With 5,000 turns, each concept gets two or three.
                const NodeInfo& about = board[static_cast<std::size_t>(t * 7) % board.size()];
                const bool asks = t % 2 == 0;
                turns.push_back({Uuid::random(),
                                 about.id,
                                 asks ? ChatRole::user : ChatRole::assistant,
                                 asks ? question : answer,
                                 start + std::chrono::seconds(t),
                                 {}});
            }
            chats->bulkCreate(turns);
            std::vector<std::pair<Uuid, std::string>> written;
            for (int n = 0; n < kNotesPerBoard; ++n) {
                // The last index is 199 * 9 = 1791, below 2,000, so no concept appears twice in
                // the batch. The line break in the text gives the encoder a character that JSON
                // requires to be escaped.
                written.emplace_back(board[static_cast<std::size_t>(n * 9) % board.size()].id,
                                     "Remember this one\nand this");
            }
            notes->upsertAll(written);
            // The first concept supplies the graph's root id and title, and boards are stamped an
            // hour apart: board 3 gets the start plus three hours.
            KnowledgeGraphInfo g = KnowledgeGraphInfo::makeNew(board.front().id, board.front().title,
                                                               start + std::chrono::hours(b));
            graphs->createGraph(g);
            boardIds.push_back(g.id);
        }
    }
};

// Filled once, on the first call, then shared by the benchmarks here, which only export from it.
// Code that changed the store would alter the input of whichever benchmark ran next.
Workspace& workspace() {
    static Workspace w;
    return w;
}

// Goal: under 300 ms.
void BM_BoardSnapshotAndDocument(benchmark::State& state) {
    // Taken before the loop so that filling the store, if this is the first use, is not timed.
    Workspace& w = workspace();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string doc = w.exporter.exportBoardJSON(w.boardIds.front());
        bytes = doc.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_BoardSnapshotAndDocument)->Unit(benchmark::kMillisecond);

// The reading share of the above.
void BM_BoardSnapshot(benchmark::State& state) {
    Workspace& w = workspace();
    for (auto _ : state) {
        // Reads the same board as the document benchmark, so the two times can be compared
        // directly. The snapshot is freed inside the loop and that cost is included.
        MapSnapshot snapshot =
            w.exporter.fetchMap(w.boardIds.front(), std::nullopt, ExportService::Extent::whole);
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_BoardSnapshot)->Unit(benchmark::kMillisecond);

// Goal: under 100 ms.
void BM_BoardMarkdown(benchmark::State& state) {
    Workspace& w = workspace();
    for (auto _ : state) {
        std::string text = w.exporter.exportMarkdown(w.boardIds.front());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BoardMarkdown)->Unit(benchmark::kMillisecond);

// Goal: under 3 s. The peak is the most heap the export held above what was held before it.
void BM_WorkspaceOfTenBoards(benchmark::State& state) {
    Workspace& w = workspace();
    std::size_t peak = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The order counts: counting is on before the baseline is read, and the peak is reset
        // before the export so that an earlier pass does not show in this one. The workspace
        // already exists by then and belongs to the baseline.
        const bench::HeapCounting counting;
        const std::ptrdiff_t before = bench::heapInUse();
        bench::resetHeapPeak();
        std::string doc = w.exporter.exportWorkspace();
        // If 40 MB were in use before and the peak reached 100 MB, this gives 60 MB. The returned
        // document is part of that peak. Each pass overwrites the value, so the counter shows the
        // last one.
        peak = static_cast<std::size_t>(bench::heapPeak() - before);
        bytes = doc.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_WorkspaceOfTenBoards)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
