// From exec to the first painted board, each start a process of its own (in a private home,
// offscreen unless QT_QPA_PLATFORM names another platform, e.g. "xcb" with DISPLAY set for an X
// server): the application's start over one board of 2,000 concepts beside a bare QMainWindow, and
// the application's executable asked for its version (loading and linking, then main() returns).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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
#include "support/bench_store.h"

extern char** environ;

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// A home of the run's own, inherited by the programs started, so nothing of the user's is read.
const fs::path& privateHome() {
    static const fs::path home = [] {
        auto dir = fs::temp_directory_path() / ("kelvra-bench-start-home-" + std::to_string(::getpid()));
        for (const char* sub : {"data", "config", "cache"}) fs::create_directories(dir / sub);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static fs::path removedAtExit = dir;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removedAtExit, ignored);
        });
        return dir;
    }();
    return home;
}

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
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // What the program prints goes nowhere.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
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
