// The workspace document: import of a whole workspace of 5 boards of 2,000 concepts with 2,000
// chat turns each (about 10 MB) into an on-disk store, and the decode and encode of one board.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/services/workspace/import_service.h"
#include "data/services/workspace/workspace_json.h"
#include "support/bench_store.h"

using namespace kelvra;

namespace {

// These counts set the size of the document: 5 boards with 2,000 turns and 200 notes each make
// 10,000 turns and 1,000 notes.
constexpr int kMaps = 5;
constexpr int kTurnsPerMap = 2000;
constexpr int kNotesPerMap = 200;

// Needs a non-empty board, since the first node becomes the root and the node count is the divisor
// that spreads turns and notes.
ExportedMap makeMap(int board) {
    const TimePoint start = bench::boardStart();
    std::vector<NodeInfo> nodes = bench::makeBushyBoard(board, start, [](NodeInfo& n, int i) {
        n.content = std::string(220, 'x');
        n.previewHint = "What this concept covers";
        n.iconName = "leaf";
        if (i % 10 == 0) n.links = {ConceptLink{"https://example.org/" + std::to_string(i), "Source", "Web"}};
    });
    ExportedMap map;
    map.root = ExportedNode::from(nodes.front());
    // Starts at 1 because node 0 is already stored as the root and would otherwise be in the
    // document twice.
    for (std::size_t i = 1; i < nodes.size(); ++i) map.nodes.push_back(ExportedNode::from(nodes[i]));
    const std::string question =
        "Could you explain how this concept relates to the one above it, with an example?";
    for (int t = 0; t < kTurnsPerMap; ++t) {
        // Turns walk the board in order and wrap at its end. Turn 3, for example, is an assistant
        // turn on node 3, stamped three seconds after the start.
        const NodeInfo& about = nodes[static_cast<std::size_t>(t) % nodes.size()];
        ChatMessage m{Uuid::random(),
                      about.id,
                      t % 2 == 0 ? ChatRole::user : ChatRole::assistant,
                      question,
                      start + std::chrono::seconds(t),
                      {}};
        map.chatMessages.push_back(ExportedChatMessage::from(m));
    }
    for (int n = 0; n < kNotesPerMap; ++n) {
        // The stride of 7 spreads the notes: note 1 goes to node 7 and note 199 to node 1393, so
        // on a board of 2,000 no two notes share a concept.
        const NodeInfo& about = nodes[static_cast<std::size_t>(n) * 7 % nodes.size()];
        map.notes.push_back(ExportedNote::from({about.id, "Remember this one", start}, Uuid::random()));
    }
    return map;
}

// The static is built on the first call and reused, so the import and decode benchmarks read
// identical bytes. Callers fetch it ahead of their timed loop, which keeps generation out of the
// results.
const std::string& workspaceBytes() {
    static const std::string bytes = [] {
        std::vector<ExportedMap> maps;
        for (int b = 0; b < kMaps; ++b) maps.push_back(makeMap(b));
        return WorkspaceJSON::encode(WorkspaceExport::make(std::move(maps), bench::boardStart(), "1.0"));
    }();
    return bytes;
}

const std::string& boardBytes() {
    static const std::string bytes =
        WorkspaceJSON::encode(WorkspaceExport::make({makeMap(0)}, bench::boardStart(), "1.0"));
    return bytes;
}

// The store is declared before the service because members are built in order and destroyed in
// reverse: the controller exists when the repositories take it. The unit of work shares that
// controller with them.
struct ImportTarget {
    bench::TempStore temp;
    ImportService service{std::make_shared<SqliteGraphRepository>(temp.controller),
                          std::make_shared<SqliteNodeRepository>(temp.controller),
                          std::make_shared<SqliteChatRepository>(temp.controller),
                          std::make_shared<SqliteNoteRepository>(temp.controller),
                          std::make_shared<SqliteUnitOfWork>(temp.controller)};
};

// Goal: under 2 s.
void BM_ImportWorkspaceIntoStore(benchmark::State& state) {
    const std::string& bytes = workspaceBytes();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh store for each pass means no import meets rows left by the one before.
        auto target = std::make_unique<ImportTarget>();
        state.ResumeTiming();
        ImportResult result = target->service.importWorkspace(bytes);
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        // Destroyed by hand while the clock is stopped; left to the end of the scope, the teardown
        // would run after timing resumes and be counted.
        target.reset();
        state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_ImportWorkspaceIntoStore)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reading share of the import.
void BM_DecodeWorkspace(benchmark::State& state) {
    const std::string& bytes = workspaceBytes();
    for (auto _ : state) {
        WorkspaceExport doc = WorkspaceJSON::decode(bytes);
        benchmark::DoNotOptimize(doc);
    }
    // Total bytes over all passes, from which the library reports a throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeWorkspace)->Unit(benchmark::kMillisecond);

// Goal: under 100 ms.
void BM_DecodeAndEncodeBoard(benchmark::State& state) {
    const std::string& bytes = boardBytes();
    for (auto _ : state) {
        // The decoded document is a temporary, so freeing it is part of the measured time.
        std::string again = WorkspaceJSON::encode(WorkspaceJSON::decode(bytes));
        benchmark::DoNotOptimize(again);
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_DecodeAndEncodeBoard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
