// 1,000 sequential authenticated GETs of the backend client against the fake backend on
// loopback: the time of each request (median and 99th percentile) and the connections opened.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "data/backend/backend_api_client.h"
#include "data/backend/curl_backend_transport.h"
#include "support/fake_backend_server.h"
#include "support/in_memory_key_store.h"

namespace {

using namespace kelvra;

// Server and client live in this process, and one client with one transport serves all iterations,
// so the connection count at the end shows how far connections were reused.
void BM_SequentialAuthenticatedGets(benchmark::State& state) {
    test::FakeBackendServer backend;
    test::FakeAccount ann;
    ann.email = "ann@x.io";
    ann.password = "pw";
    backend.addAccount(ann);
    const test::TokenPair tokens = backend.issueTokens(ann.email);
    BackendAPIClient client(backend.baseUrl(), std::make_shared<test::InMemoryKeyStore>(),
                            std::make_shared<CurlBackendTransport>());
    client.setActiveAccount(ann.email);
    client.setTokens(tokens.access, tokens.refresh);

    std::vector<double> micros;
    // Reserved up front so that the vector does not grow between requests.
    micros.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string body = client.send("api/auth/me", "GET", {}, true);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(body);
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        // Manual timing needs this in seconds for each iteration, while `micros` keeps
        // microseconds for the counters.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    // Sorted, 1,000 values give the median at index 500 and the 99th percentile at index 990, with
    // nine values after it. The fixed iteration count also keeps the vector from being empty.
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["connections"] = static_cast<double>(backend.connectionCount());
}
BENCHMARK(BM_SequentialAuthenticatedGets)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
