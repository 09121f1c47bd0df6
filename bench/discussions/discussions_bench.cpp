// Decoding and mapping the backend's discussion answers, beside a plain JSON parse of the same
// bytes: a feed page of 1,000 posts (about 500 KB) and a post detail with 2,000 comments.
// Goal: each decode-and-map under 20 ms.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "data/backend/discussion_wire.h"

namespace {

using namespace kelvra;

// Author names of several scripts, so both the plain and the Unicode initials paths run.
const char* const kNames[] = {"Ann Lee",     "Bo Svensson", "Émile Zola",   "σοφία λόγος",
                              "Jürgen Groß", "李 小龙",     "ada lovelace", "Chidi Okafor"};

std::string uuidText(unsigned n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08X-7A4D-4E9B-9C05-%012X", n, n * 7919u);
    return buffer;
}

std::string authorMembers(unsigned i) {
    return std::string(R"("authorId":"user-)") + std::to_string(i % 97) + R"(","authorName":")" +
           kNames[i % 8] + R"(","authorEmail":"user)" + std::to_string(i % 97) + R"(@example.com",)";
}

std::string feedPage1000() {
    const std::string body(230, 'x');
    std::string out = R"({"posts":[)";
    for (unsigned i = 0; i < 1000; ++i) {
        if (i) out += ',';
        out += R"({"id":")" + uuidText(i) + R"(","title":"Post number )" + std::to_string(i) +
               R"( about engines","bodyMarkdown":"**Notes** )" + body + R"(",)" + authorMembers(i) +
               R"("likeCount":)" + std::to_string(i % 50) + R"(,"commentCount":)" + std::to_string(i % 13) +
               R"(,"likedByMe":)" + (i % 3 ? "false" : "true") + R"(,"createdAt":"2025-03-01T09:30:)" +
               (i % 2 ? "00.250Z" : "00Z") + "\"}";
    }
    out += R"(],"hasMore":true})";
    return out;
}

std::string detail2000() {
    std::string out =
        R"({"post":{"id":")" + uuidText(1) +
        R"(","title":"T","bodyMarkdown":"B","likeCount":3,"commentCount":2000,"likedByMe":false,)" +
        authorMembers(1) + R"("createdAt":"2025-03-01T09:30:00Z"},"comments":[)";
    for (unsigned i = 0; i < 2000; ++i) {
        if (i) out += ',';
        out += R"({"id":")" + uuidText(i + 5000) +
               R"(","content":"A comment that says something useful, number )" + std::to_string(i) + R"(",)" +
               authorMembers(i) + R"("likeCount":)" + std::to_string(i % 7) +
               R"(,"likedByMe":false,"createdAt":"2025-03-01T09:31:00.125Z"})";
    }
    out += "]}";
    return out;
}

void BM_FeedPage1000_DecodeAndMap(benchmark::State& state) {
    const std::string bytes = feedPage1000();
    for (auto _ : state) {
        FeedPage page = DiscussionWire::feedPage(bytes);
        benchmark::DoNotOptimize(page);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_FeedPage1000_DecodeAndMap)->Unit(benchmark::kMillisecond);

void BM_FeedPage1000_PlainParse(benchmark::State& state) {
    const std::string bytes = feedPage1000();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_FeedPage1000_PlainParse)->Unit(benchmark::kMillisecond);

void BM_PostDetail2000_DecodeAndMap(benchmark::State& state) {
    const std::string bytes = detail2000();
    for (auto _ : state) {
        DiscussionPost post = DiscussionWire::postDetail(bytes);
        benchmark::DoNotOptimize(post);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_PostDetail2000_DecodeAndMap)->Unit(benchmark::kMillisecond);

void BM_PostDetail2000_PlainParse(benchmark::State& state) {
    const std::string bytes = detail2000();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_PostDetail2000_PlainParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
