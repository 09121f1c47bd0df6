// The application's start, offscreen, in a private home: the container alone, and from nothing
// to the first painted board of 2,000 concepts (container, main window, start-up task, the board
// laid out and painted) beside showing a bare main window.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QTest>
#include <QThreadPool>

#include <cstdlib>
#include <filesystem>

#include "app/container/di_container.h"
#include "app/container/startup_task.h"
#include "app/shell/application_shell.h"
#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "domain/entities/knowledge_graph_info.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/viewmodels/shell/sleep_signal_source.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "support/bench_store.h"
#include "support/in_memory_key_store.h"
#include "support/qt_bench_main.h"
#include "shared/task.h"

namespace kelvra {
namespace {

// A home of the run's own, so nothing of the user's is read or written.
const std::filesystem::path& privateHome() {
    static const std::filesystem::path home = [] {
        auto dir = std::filesystem::temp_directory_path() / ("kelvra-bench-home-" + std::to_string(::getpid()));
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
        auto container = std::make_unique<DIContainer>(std::make_shared<PersistenceController>(file), environment());
        auto boards = container->graphRepository->fetchAllGraphs();
        container->workspaceManager->open(boards.front().id);
        {
            ApplicationShell shell(*container, LaunchOptions{});
            QMainWindow* window = shell.showMainWindow();
            const bool shown = QTest::qWaitFor([&] {
                return shell.startupTask()->isFinished() && container->graphViewModel->visibleNodes().size() > 0;
            }, 30000);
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

}  // namespace
}  // namespace kelvra

KELVRA_WIDGETS_BENCHMARK_MAIN()
