// The export of the usage events behind "Export analytics…": 100,000 events read from the store,
// encoded as the pretty JSON array and written atomically (goal: under 1 s). The tab runs it on
// the task pool; here it runs on the benchmark's thread.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_analytics_event_repository.h"
#include "data/persistence/sqlite_token_usage_repository.h"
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
    store->runUnitOfWork([&](StoreContext&) {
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

// The Cost tab's all-time totals over 100,000 usage rows: the one aggregate query (goal: under
// 20 ms) beside reading every row and summing in C++.
void BM_AllTimeTotals(benchmark::State& state) {
    std::string pattern = (files::tempDirectory() / "kelvra-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(pattern.data());
    auto store = std::make_shared<PersistenceController>(dir / "Kelvra.sqlite");
    SqliteTokenUsageRepository usage(store);
    store->runUnitOfWork([&](StoreContext&) {
        for (int i = 0; i < 100000; ++i)
            usage.record(
                {Uuid::random(), "openai", "gpt-4o", "generation", 1000 + i % 50, 200, 0.0125, TimePoint{}});
    });
    const bool aggregate = state.range(0) == 1;
    for (auto _ : state) {
        if (aggregate) {
            benchmark::DoNotOptimize(usage.allTimeTotals().count);
        } else {
            TokenTotals totals = store->runUnitOfWork([](StoreContext& c) {
                TokenTotals t;
                auto q = c.prepare("SELECT costUsd, inputTokens, outputTokens FROM TokenUsage");
                while (q.step()) {
                    t.costUsd += q.real(0).value_or(0);
                    t.inputTokens += q.integerOr(1, 0);
                    t.outputTokens += q.integerOr(2, 0);
                    ++t.count;
                }
                return t;
            });
            benchmark::DoNotOptimize(totals.count);
        }
    }
    store.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_AllTimeTotals)->ArgName("aggregate")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
