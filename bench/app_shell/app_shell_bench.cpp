// The application's start, offscreen, in a private home: the container alone, and from nothing
// to the first painted board of 2,000 concepts (container, main window, start-up task, the board
// laid out and painted) beside showing a bare main window; the memory after start over a store of
// 2,000 beside 100,000 concepts.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QProcess>
#include <QTest>
#include <QThreadPool>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/container/di_container.h"
#include "app/container/startup_task.h"
#include "app/shell/application_shell.h"
#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/search/sqlite_concept_search.h"
#include "domain/entities/knowledge_graph_info.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/viewmodels/shell/sleep_signal_source.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "shared/task.h"
#include "support/bench_store.h"
#include "support/in_memory_key_store.h"
#include "support/qt_bench_main.h"

namespace kelvra {
namespace {

// A home of the run's own, so nothing of the user's is read or written.
const std::filesystem::path& privateHome() {
    static const std::filesystem::path home = [] {
        auto dir =
            std::filesystem::temp_directory_path() / ("kelvra-bench-home-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        for (const char* sub : {"data", "config", "cache"}) std::filesystem::create_directories(dir / sub);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        return dir;
    }();
    return home;
}

DIContainer::Environment environment() {
    DIContainer::Environment env;
    env.applicationEvents = std::make_shared<ApplicationEvents>();
    env.sleep = std::make_shared<SleepSignalSource>();
    env.providerKeys = std::make_shared<test::InMemoryKeyStore>();
    env.signInKeys = std::make_shared<test::InMemoryKeyStore>();
    return env;
}

void BM_ContainerConstruction(benchmark::State& state) {
    privateHome();
    auto store = std::make_shared<PersistenceController>(privateHome() / "construction.sqlite");
    for (auto _ : state) {
        DIContainer container(store, environment());
        benchmark::DoNotOptimize(&container);
    }
}
BENCHMARK(BM_ContainerConstruction)->Unit(benchmark::kMillisecond);

// A store holding one board of 2,000 concepts, opened as the active tab.
std::filesystem::path boardStore() {
    static const std::filesystem::path file = [] {
        const auto path = privateHome() / "board.sqlite";
        auto store = std::make_shared<PersistenceController>(path);
        SqliteGraphRepository graphs(store);
        SqliteNodeRepository nodes(store);
        auto board = bench::makeBushyBoard(0, SystemTimeSource::shared().now());
        const auto info = KnowledgeGraphInfo::makeNew(board.front().id, board.front().title,
                                                      SystemTimeSource::shared().now());
        graphs.createGraph(info);
        nodes.bulkCreateNodes(board);
        return path;
    }();
    return file;
}

void BM_StartToFirstPaintedBoard(benchmark::State& state) {
    const auto file = boardStore();
    for (auto _ : state) {
        auto container =
            std::make_unique<DIContainer>(std::make_shared<PersistenceController>(file), environment());
        auto boards = container->stores.graphRepository->fetchAllGraphs();
        container->workspace.manager->open(boards.front().id);
        {
            ApplicationShell shell(*container, LaunchOptions{});
            QMainWindow* window = shell.showMainWindow();
            const bool shown = QTest::qWaitFor(
                [&] {
                    return shell.startupTask()->isFinished() &&
                           container->canvas.viewportModel->visibleNodes().size() > 0;
                },
                30000);
            if (!shown) state.SkipWithError("the board never showed");
            window->grab();  // one full paint
        }
        state.PauseTiming();
        container.reset();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstPaintedBoard)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareWindow(benchmark::State& state) {
    for (auto _ : state) {
        QMainWindow window;
        window.resize(1280, 800);
        window.show();
        QCoreApplication::processEvents();
        window.grab();
    }
}
BENCHMARK(BM_BareWindow)->Unit(benchmark::kMillisecond);

// Memory after start against the size of the store: the start of BM_StartToFirstPaintedBoard,
// each in a process of its own (this program again, told which store to open), over a store of
// one board of 2,000 concepts beside one of 50 boards, 100,000 concepts, that holds the same
// first board. The launch's own work (the first board, the library, the resume of pending video
// jobs) has ended before the figures are read. rss_*_MB: resident memory then; peak_*_MB: the
// most it was; rss_growth_MB: the large store's figure less the small one's; search_layouts_*_MB:
// what the search's board layouts hold; sqlite_*_MB: the store library's heap (page cache and
// statements) then.
constexpr const char* kMemoryStoreVariable = "KELVRA_BENCH_MEMORY_STORE";

// VmRSS and VmHWM of this process, in kB.
std::pair<long, long> residentKB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long rss = 0, peak = 0;
    if (!status) return {0, 0};
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        std::sscanf(line, "VmRSS: %ld", &rss);
        std::sscanf(line, "VmHWM: %ld", &peak);
    }
    std::fclose(status);
    return {rss, peak};
}

// A store of `boards` boards of 2,000 concepts each, made once per run.
std::filesystem::path libraryStore(int boards) {
    const auto path = privateHome() / ("library-" + std::to_string(boards) + ".sqlite");
    if (std::filesystem::exists(path)) return path;
    auto store = std::make_shared<PersistenceController>(path);
    SqliteGraphRepository graphs(store);
    SqliteNodeRepository nodes(store);
    bench::makeSearchLibrary(boards, [&](const std::vector<NodeInfo>& board, const std::string& title) {
        graphs.createGraph(
            KnowledgeGraphInfo::makeNew(board.front().id, title, SystemTimeSource::shared().now()));
        nodes.bulkCreateNodes(board);
    });
    return path;
}

// The child's part: start over the store named in the environment and print the figures.
void BM_StartForMemory(benchmark::State& state) {
    const std::filesystem::path file = std::getenv(kMemoryStoreVariable);
    privateHome();  // also when started by hand: nothing of the user's is read or written
    for (auto _ : state) {
        auto container =
            std::make_unique<DIContainer>(std::make_shared<PersistenceController>(file), environment());
        auto boards = container->stores.graphRepository->fetchAllGraphs();
        container->workspace.manager->open(boards.front().id);
        ApplicationShell shell(*container, LaunchOptions{});
        QMainWindow* window = shell.showMainWindow();
        const bool shown = QTest::qWaitFor(
            [&] {
                return shell.startupTask()->isFinished() &&
                       container->canvas.viewportModel->visibleNodes().size() > 0;
            },
            60000);
        if (!shown) state.SkipWithError("the board never showed");
        window->grab();
        // The launch's work after the first paint, too.
        for (int round = 0; round < 20; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        const auto [rss, peak] = residentKB();
        auto* search = dynamic_cast<SqliteConceptSearch*>(container->stores.conceptSearch.get());
        const long layoutsKB = search ? static_cast<long>(search->searchLayoutBytes() / 1024) : 0;
        const long storeKB = static_cast<long>(sqlite3_memory_used() / 1024);
        std::printf("kelvra-memory %ld %ld %ld %ld\n", rss, peak, layoutsKB, storeKB);
        std::fflush(stdout);
    }
}
[[maybe_unused]] const bool memoryChildRegistered = [] {
    if (std::getenv(kMemoryStoreVariable))
        benchmark::RegisterBenchmark("BM_StartForMemory", BM_StartForMemory)->Iterations(1);
    return true;
}();

void BM_MemoryAfterStartAgainstStoreSize(benchmark::State& state) {
    if (std::getenv(kMemoryStoreVariable)) {
        state.SkipWithError("runs only in the parent");
        return;
    }
    const std::pair<int, const char*> sizes[] = {{1, "2k"}, {50, "100k"}};
    struct Figures {
        double rss, peak, layouts, sqlite;
    };
    std::map<std::string, Figures> figures;
    for (auto _ : state) {
        for (const auto& [boards, name] : sizes) {
            const auto store = libraryStore(boards);
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kMemoryStoreVariable), QString::fromStdString(store.string()));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--benchmark_filter=^BM_StartForMemory/")});
            if (!child.waitForFinished(300000)) {
                state.SkipWithError("the child did not end");
                return;
            }
            long rss = 0, peak = 0, layouts = 0, sqlite = 0;
            for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
                if (line.startsWith("kelvra-memory "))
                    std::sscanf(line.constData(), "kelvra-memory %ld %ld %ld %ld", &rss, &peak, &layouts,
                                &sqlite);
            if (rss == 0) {
                state.SkipWithError("no figures from the child");
                return;
            }
            figures[name] = {static_cast<double>(rss) / 1024.0, static_cast<double>(peak) / 1024.0,
                             static_cast<double>(layouts) / 1024.0, static_cast<double>(sqlite) / 1024.0};
        }
    }
    for (const auto& [name, f] : figures) {
        state.counters[std::string("rss_") + name + "_MB"] = f.rss;
        state.counters[std::string("peak_") + name + "_MB"] = f.peak;
        state.counters[std::string("search_layouts_") + name + "_MB"] = f.layouts;
        state.counters[std::string("sqlite_") + name + "_MB"] = f.sqlite;
    }
    state.counters["rss_growth_MB"] = figures["100k"].rss - figures["2k"].rss;
}
BENCHMARK(BM_MemoryAfterStartAgainstStoreSize)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace kelvra

KELVRA_WIDGETS_BENCHMARK_MAIN()
