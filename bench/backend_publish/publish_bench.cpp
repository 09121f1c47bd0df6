// Publishing a 40 MB board through the chunked route (ten pieces and the assembly) against the
// fake backend on loopback: the time of one publishing, and the most heap it holds at once beyond
// the caller's board, as a multiple of the board's size. The fake's piece and assemble routes are
// replaced by ones that only count bytes; the fake's request log still keeps every body it read
// (the whole board once per publishing), which the second heap figure leaves out.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "data/backend/backend_api_client.h"
#include "data/backend/curl_backend_transport.h"
#include "data/backend/publish_endpoints.h"
#include "support/fake_backend_server.h"
#include "support/heap_meter.h"
#include "support/in_memory_key_store.h"

namespace {

using namespace kelvra;

constexpr std::size_t kBoardBytes = 40'000'000;

// A board document of about `bytes` bytes: nodes with titles and texts, as the export writes them.
std::string boardDocument(std::size_t bytes) {
    std::string out = R"({"version":3,"nodes":[)";
    out.reserve(bytes + 512);
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        if (i) out += ',';
        out += R"({"id":"node-)" + std::to_string(i) + R"(","title":"Concept )" + std::to_string(i) +
               R"(","x":)" + std::to_string(i % 977) + R"(.5,"y":)" + std::to_string(i % 613) +
               R"(,"text":"The tide rises twice a day as the moon pulls the sea \"toward\" it; é ü 漢字."})";
    }
    out += "]}";
    return out;
}

void BM_PublishLargeBoardChunked(benchmark::State& state) {
    test::FakeBackendServer backend;
    std::size_t received = 0;
    backend.addRoute("POST", "/api/courses/upload/chunk",
                     [&received](const test::HttpRequest& r, const std::optional<std::string>&) {
                         received += r.body.size();
                         return test::Answer::json(200, R"({"ok":true})");
                     });
    backend.addRoute("POST", "/api/courses/upload/assemble",
                     [](const test::HttpRequest&, const std::optional<std::string>&) {
                         return test::Answer::json(
                             200, R"({"course":{"id":"c1","status":"pending_review"},"updated":false})");
                     });
    test::FakeAccount ann;
    ann.email = "ann@x.io";
    ann.password = "pw";
    backend.addAccount(ann);
    const test::TokenPair tokens = backend.issueTokens(ann.email);
    auto client =
        std::make_shared<BackendAPIClient>(backend.baseUrl(), std::make_shared<test::InMemoryKeyStore>(),
                                           std::make_shared<CurlBackendTransport>());
    client->setActiveAccount(ann.email);
    client->setTokens(tokens.access, tokens.refresh);
    PublishEndpoints uploads(client);

    const std::string board = boardDocument(kBoardBytes);
    CourseListing listing;
    listing.title = "Tides";
    listing.overview = "Why the sea moves";
    listing.priceCents = 799;
    listing.category = "Science";
    listing.tags = {"sea"};
    listing.sourceBoardUUID = "board-1";

    double worstExtra = 0;
    for (auto _ : state) {
        const bench::HeapCounting counting;
        const std::ptrdiff_t before = bench::heapInUse();
        bench::resetHeapPeak();
        const auto start = std::chrono::steady_clock::now();
        PublishResult result = uploads.publishCourse(listing, board);
        const auto end = std::chrono::steady_clock::now();
        worstExtra = std::max(worstExtra, static_cast<double>(bench::heapPeak() - before));
        if (result.serverMessage) state.SkipWithError(result.serverMessage->c_str());
        benchmark::DoNotOptimize(result);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["board_MB"] = static_cast<double>(board.size()) / 1e6;
    state.counters["peak_extra_MB"] = worstExtra / 1e6;
    state.counters["peak_extra_x_board"] = worstExtra / static_cast<double>(board.size());
    const double perPublish = static_cast<double>(received) / static_cast<double>(state.iterations());
    state.counters["peak_extra_without_fake_log_x_board"] =
        (worstExtra - perPublish) / static_cast<double>(board.size());
}
BENCHMARK(BM_PublishLargeBoardChunked)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
