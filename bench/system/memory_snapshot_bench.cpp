// The memory monitor takes one snapshot on the GUI thread every five seconds (and the popover on
// demand): how long one takes on this machine, every figure read from /proc and sysconf, and
// how long one pressure reading takes.
#include <benchmark/benchmark.h>

#include "data/services/system/proc_memory_pressure_source.h"
#include "data/services/system/system_memory_usage_reporter.h"
#include "domain/memory/memory_manager.h"

namespace {

using namespace kelvra;

void BM_MemorySnapshot(benchmark::State& state) {
    auto manager = MemoryManager::makeDefault(std::make_shared<SystemMemoryUsageReporter>(), {});
    for (auto _ : state) benchmark::DoNotOptimize(manager->snapshot());
}
BENCHMARK(BM_MemorySnapshot)->Unit(benchmark::kMicrosecond);

void BM_PressureReading(benchmark::State& state) {
    ProcMemoryPressureSource source;
    for (auto _ : state) benchmark::DoNotOptimize(source.currentLevel());
}
BENCHMARK(BM_PressureReading)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
