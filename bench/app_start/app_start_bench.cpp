// From exec to the first painted board, each start a process of its own (in a private home,
// offscreen unless QT_QPA_PLATFORM names another platform, e.g. "xcb" with DISPLAY set for an X
// server): the application's start over one board of 2,000 concepts beside a bare QMainWindow, and
// the application's executable asked for its version (loading and linking, then main() returns).

#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "domain/entities/knowledge_graph_info.h"
#include "shared/task.h"
#include "start_home.h"
#include "support/bench_store.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

using bench::privateHome;

// A store holding one board of 2,000 concepts.
const fs::path& boardStore() {
    static const fs::path file = [] {
        const auto path = privateHome() / "board.sqlite";
        auto store = std::make_shared<PersistenceController>(path);
        SqliteGraphRepository graphs(store);
        SqliteNodeRepository nodes(store);
        auto board = bench::makeBushyBoard(0, SystemTimeSource::shared().now());
        graphs.createGraph(KnowledgeGraphInfo::makeNew(board.front().id, board.front().title,
                                                       SystemTimeSource::shared().now()));
        nodes.bulkCreateNodes(board);
        return path;
    }();
    return file;
}

// Starts `program` with `arguments` and waits for it; its exit status, or -1.
int run(const std::string& program, std::vector<std::string> arguments) {
    const pid_t pid = bench::spawn(program, std::move(arguments));
    if (pid < 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void runEach(benchmark::State& state, const std::string& program, const std::vector<std::string>& arguments,
             const std::function<void()>& before = {}) {
    for (auto _ : state) {
        if (before) {
            state.PauseTiming();
            before();
            state.ResumeTiming();
        }
        if (run(program, arguments) != 0) {
            state.SkipWithError(("the program failed: " + program).c_str());
            break;
        }
    }
}

void BM_ExecToFirstPaintedBoard(benchmark::State& state) {
    const std::string store = boardStore().string();
    // The store as the application's quit leaves it. The program ends without closing the store,
    // which leaves its write-ahead log for the next start to read back, as a crash does; opening
    // and closing it in between (untimed) folds the log into the store, as closing it at quit does.
    runEach(state, KELVRA_BENCH_START_PROGRAM, {store},
            [] { auto closed = std::make_shared<PersistenceController>(boardStore()); });
}
BENCHMARK(BM_ExecToFirstPaintedBoard)->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);

void BM_ExecBareWindow(benchmark::State& state) {
    privateHome();
    runEach(state, KELVRA_BENCH_BARE_WINDOW_PROGRAM, {});
}
BENCHMARK(BM_ExecBareWindow)->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);

// The application's executable to the top of main() and back: the cost of loading its libraries.
void BM_ExecApplicationVersion(benchmark::State& state) {
    privateHome();
    runEach(state, KELVRA_BENCH_APP, {"--version"});
}
BENCHMARK(BM_ExecApplicationVersion)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);

}  // namespace
}  // namespace kelvra

BENCHMARK_MAIN();
