// The export of the usage events behind "Export analytics…": 100,000 events read from the store,
// encoded as the pretty JSON array and written atomically (goal: under 1 s). The tab runs it on
// the task pool; here it runs on the benchmark's thread.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_analytics_event_repository.h"
#include "data/services/diagnostics/analytics_service.h"
#include "shared/files.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

void BM_ExportHundredThousandEvents(benchmark::State& state) {
    std::string pattern = (files::tempDirectory() / "kelvra-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(pattern.data());
    auto store = std::make_shared<PersistenceController>(dir / "Kelvra.sqlite");
    auto repository = std::make_shared<SqliteAnalyticsEventRepository>(store);
    // One unit of work: the records join it as nested steps.
    store->performBackgroundTask([&](StoreContext&) {
        for (int i = 0; i < 100000; ++i)
            repository->record(i % 2 ? "board_opened" : "concept_expanded",
                               {{"depth", std::to_string(i % 7)}, {"source", "canvas"}});
    });
    AnalyticsService analytics(repository);
    if (state.range(0) == 0) {
        for (auto _ : state) benchmark::DoNotOptimize(analytics.fetchAll().size());
        store.reset();
        fs::remove_all(dir);
        return;
    }
    for (auto _ : state) {
        const auto bytes = analytics.exportJSON();
        files::writeAtomically(dir / "Solvarine_Analytics.json", *bytes, 0600);
        benchmark::DoNotOptimize(bytes->size());
    }
    store.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_ExportHundredThousandEvents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
