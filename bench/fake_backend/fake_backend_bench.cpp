// Every test of a backend client starts a fake backend of its own, so starting one must cost
// next to nothing (under 5 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "support/fake_backend_server.h"

namespace {

using kelvra::test::FakeBackendServer;

// Construction: the routes, the socket and the accept thread, up to accepting connections.
void BM_FakeBackendStart(benchmark::State& state) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto backend = std::make_unique<FakeBackendServer>();
        auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(backend->port());
        backend.reset();
        state.SetIterationTime(std::chrono::duration<double>(started - start).count());
    }
}
BENCHMARK(BM_FakeBackendStart)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A whole start and stop.
void BM_FakeBackendStartAndStop(benchmark::State& state) {
    for (auto _ : state) {
        FakeBackendServer backend;
        benchmark::DoNotOptimize(backend.port());
    }
}
BENCHMARK(BM_FakeBackendStartAndStop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
