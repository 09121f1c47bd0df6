// Streamed chat completions: how fast a 1 MB reply of 10,000 chunks is read, whether the first
// piece of text reaches the consumer while the server is still sending, and how soon the first
// piece of a short reply comes on a kept connection.

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/networking/curl_transport.h"
#include "data/networking/line_splitter.h"
#include "data/networking/openai_provider.h"
#include "data/networking/openai_stream_reader.h"
#include "support/fake_http_server.h"

namespace {

using namespace kelvra;

constexpr int kChunks = 10000;

// 10,000 server-sent events of about 100 bytes each (1 MB in all), usage and the end marker.
std::vector<std::string> makeEvents() {
    std::vector<std::string> events;
    events.reserve(kChunks + 2);
    for (int i = 0; i < kChunks; ++i) {
        char piece[32];
        std::snprintf(piece, sizeof piece, "w%05d ", i);
        events.push_back(
            std::string(R"(data: {"id":"c","model":"gpt-4o","choices":[{"index":0,"delta":{"content":")") +
            piece + R"("},"finish_reason":null}]})" + "\n\n");
    }
    events.push_back(R"(data: {"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":10000}})"
                     "\n\n");
    events.push_back("data: [DONE]\n\n");
    return events;
}

std::size_t totalBytes(const std::vector<std::string>& events) {
    std::size_t n = 0;
    for (const auto& e : events) n += e.size();
    return n;
}

class NoKeyStoreNeeded : public APIKeyStore {
public:
    void saveAPIKey(const std::string&, const std::string&) override {}
    std::optional<std::string> readAPIKey(const std::string&) override { return std::string("sk-bench"); }
    void deleteAPIKey(const std::string&) override {}
    bool hasAPIKey(const std::string&) override { return true; }
};

// The reader alone: the body split into 16 KiB network reads, lines cut and events decoded.
void BM_ParseStream1MB(benchmark::State& state) {
    auto events = makeEvents();
    std::string body;
    for (const auto& e : events) body += e;
    const std::size_t readSize = 16 * 1024;
    for (auto _ : state) {
        LineSplitter splitter;
        OpenAIStreamReader reader("gpt-4o");
        std::size_t deltas = 0;
        AIStreamHandler onEvent = [&](const AIStreamEvent&) {
            ++deltas;
            return StreamControl::proceed;
        };
        auto onLine = [&](std::string_view line) { return reader.consume(line, onEvent); };
        StreamControl control = StreamControl::proceed;
        for (std::size_t at = 0; at < body.size() && control == StreamControl::proceed; at += readSize)
            control = splitter.feed(std::string_view(body).substr(at, readSize), onLine);
        if (control == StreamControl::proceed) splitter.finish(onLine);
        if (deltas != kChunks) state.SkipWithError("wrong number of deltas");
        benchmark::DoNotOptimize(reader.response());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
    state.counters["chunks"] = kChunks;
}
BENCHMARK(BM_ParseStream1MB)->Unit(benchmark::kMillisecond);

// A local server sends the events one write each. After the first event it waits (at most 2 s)
// until the consumer has that first piece of text, and only then sends the other 10,001: a client
// that buffered the reply would show up as a 2 s first-delta time and a zero in
// `delta_while_sending`.
struct StreamingServer {
    explicit StreamingServer(std::vector<std::string> events) : events_(std::move(events)) {
        server_.route("POST", "/v1/chat/completions", [this](test::HttpExchange& ex) {
            ex.beginChunked(200, {{"Content-Type", "text/event-stream"}});
            ex.writeChunk(events_[0]);
            {
                std::unique_lock lock(mutex_);
                seenWhileSending_ =
                    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return firstSeen_; });
            }
            for (std::size_t i = 1; i < events_.size(); ++i) ex.writeChunk(events_[i]);
            ex.endChunked();
        });
        server_.start();
    }
    ~StreamingServer() { server_.stop(); }
    void reset() {
        std::lock_guard lock(mutex_);
        firstSeen_ = false;
        seenWhileSending_ = false;
    }
    void firstDeltaArrived() {
        std::lock_guard lock(mutex_);
        firstSeen_ = true;
        changed_.notify_all();
    }
    bool seenWhileSending() {
        std::lock_guard lock(mutex_);
        return seenWhileSending_;
    }
    std::string baseUrl() const { return server_.baseUrl() + "/v1"; }

    std::vector<std::string> events_;
    test::FakeHttpServer server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool firstSeen_ = false;
    bool seenWhileSending_ = false;
};

void BM_ProviderStreamOverLoopback(benchmark::State& state) {
    auto events = makeEvents();
    const std::size_t bytes = totalBytes(events);
    StreamingServer server(events);
    OpenAIProvider provider(server.baseUrl(), "gpt-4o", std::make_shared<CurlTransport>(),
                            std::make_shared<NoKeyStoreNeeded>());
    AIRequest request{"system", "user", 1000, 0.7, "", ResponseFormat::text};
    double firstDeltaMsTotal = 0;
    int whileSending = 0;
    for (auto _ : state) {
        server.reset();
        std::size_t deltas = 0;
        auto start = std::chrono::steady_clock::now();
        provider.stream(request,
                        [&](const AIStreamEvent& e) {
                            if (e.isDelta() && ++deltas == 1) {
                                firstDeltaMsTotal += std::chrono::duration<double, std::milli>(
                                                         std::chrono::steady_clock::now() - start)
                                                         .count();
                                server.firstDeltaArrived();
                            }
                            return StreamControl::proceed;
                        },
                        {});
        if (deltas != kChunks) state.SkipWithError("wrong number of deltas");
        whileSending += server.seenWhileSending();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["first_delta_ms"] = firstDeltaMsTotal / static_cast<double>(state.iterations());
    state.counters["delta_while_sending"] =
        static_cast<double>(whileSending) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProviderStreamOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first delta of a short generation (a few events) on a connection kept from the previous
// one: the provider over its transport (mode 0) beside plain libcurl on one easy handle kept
// across requests (mode 1, the floor for the same kept connection), and a fresh libcurl handle
// per request (mode 2: a new TCP connection every time, what each generation paid before
// connections were kept). `connections` counts the connections the server accepted per request
// (0 for a kept one, after the first).
struct ShortStreamServer {
    ShortStreamServer() {
        server_.route("POST", "/v1/chat/completions", [](test::HttpExchange& ex) {
            ex.beginChunked(200, {{"Content-Type", "text/event-stream"}});
            ex.writeChunk(
                R"(data: {"id":"c","model":"gpt-4o","choices":[{"index":0,"delta":{"content":"Hi"},"finish_reason":null}]})"
                "\n\n");
            ex.writeChunk(
                R"(data: {"id":"c","model":"gpt-4o","choices":[{"index":0,"delta":{"content":" there"},"finish_reason":"stop"}]})"
                "\n\n");
            ex.writeChunk("data: [DONE]\n\n");
            ex.endChunked();
        });
        server_.start();
    }
    ~ShortStreamServer() { server_.stop(); }
    test::FakeHttpServer server_;
};

// Plain libcurl: the body as the provider sends it, the first "delta" in the reply timed.
struct PlainCurlStream {
    struct Progress {
        std::chrono::steady_clock::time_point start;
        double firstDeltaMs = -1;
        std::string seen;
    };
    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* p = static_cast<Progress*>(user);
        if (p->firstDeltaMs < 0) {
            p->seen.append(data, size * count);
            if (p->seen.find("\"delta\"") != std::string::npos)
                p->firstDeltaMs =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p->start)
                        .count();
        }
        return size * count;
    }
    // One request; a null handle makes (and cleans up) one of its own.
    static double run(CURL* kept, const std::string& url) {
        CURL* curl = kept ? kept : curl_easy_init();
        static const std::string body =
            R"({"model":"gpt-4o","messages":[{"role":"system","content":"system"},{"role":"user","content":"user"}],"stream":true,"max_tokens":1000,"temperature":0.7})";
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        headers = curl_slist_append(headers, "Authorization: Bearer sk-bench");
        headers = curl_slist_append(headers, "Accept: text/event-stream");
        Progress progress;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &PlainCurlStream::onData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &progress);
        progress.start = std::chrono::steady_clock::now();
        const CURLcode code = curl_easy_perform(curl);
        curl_slist_free_all(headers);
        if (!kept) curl_easy_cleanup(curl);
        return code == CURLE_OK ? progress.firstDeltaMs : -1;
    }
};

void BM_FirstDeltaOnAKeptConnection(benchmark::State& state) {
    ShortStreamServer server;
    const std::string base = server.server_.baseUrl() + "/v1";
    const std::string url = base + "/chat/completions";
    OpenAIProvider provider(base, "gpt-4o", std::make_shared<CurlTransport>(),
                            std::make_shared<NoKeyStoreNeeded>());
    AIRequest request{"system", "user", 1000, 0.7, "", ResponseFormat::text};
    CURL* kept = curl_easy_init();
    const auto once = [&]() -> double {
        switch (state.range(0)) {
            case 0: {
                const auto start = std::chrono::steady_clock::now();
                double firstMs = -1;
                provider.stream(request,
                                [&](const AIStreamEvent& e) {
                                    if (e.isDelta() && firstMs < 0)
                                        firstMs = std::chrono::duration<double, std::milli>(
                                                      std::chrono::steady_clock::now() - start)
                                                      .count();
                                    return StreamControl::proceed;
                                },
                                {});
                return firstMs;
            }
            case 1:
                return PlainCurlStream::run(kept, url);
            default:
                return PlainCurlStream::run(nullptr, url);
        }
    };
    once();  // the first connection is made outside the timing
    const std::uint64_t connectionsBefore = server.server_.connectionCount();
    std::vector<double> firsts;
    for (auto _ : state) {
        const double ms = once();
        if (ms < 0) {
            state.SkipWithError("no delta");
            break;
        }
        firsts.push_back(ms);
    }
    curl_easy_cleanup(kept);
    if (firsts.empty()) return;
    std::sort(firsts.begin(), firsts.end());
    state.counters["first_delta_ms"] = firsts[firsts.size() / 2];  // the median request
    state.counters["connections"] =
        static_cast<double>(server.server_.connectionCount() - connectionsBefore) /
        static_cast<double>(firsts.size());
}
// 0: the provider over its transport, 1: plain libcurl kept, 2: plain libcurl, a new connection each.
BENCHMARK(BM_FirstDeltaOnAKeptConnection)
    ->ArgName("mode")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
