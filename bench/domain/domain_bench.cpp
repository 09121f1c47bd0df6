#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "domain/entities/app_settings.h"
#include "domain/entities/search_result.h"
#include "domain/utilities/title_normalization.h"
#include "shared/json_read.h"

using namespace kelvra;

namespace {

// The generation paths read the settings document afresh at each generation: text to record.
void BM_AppSettingsDecode(benchmark::State& state) {
    AppSettings s;
    s.selectedModelId = "gpt-4o";
    s.videoCompose.customPrompt = std::string(200, 'x');
    const std::string text = json::dumpCompact(s.toJson());
    for (auto _ : state) {
        auto j = json::parse(text);
        benchmark::DoNotOptimize(AppSettings::fromJson(*j));
    }
}
BENCHMARK(BM_AppSettingsDecode);

void BM_NormalizedTitle(benchmark::State& state) {
    const std::string title = "  Photosynthesis\tin C4\xC2\xA0Plants \xE2\x80\xA8 and CAM  Plants \n";
    for (auto _ : state) benchmark::DoNotOptimize(normalizedTitle(title));
}
BENCHMARK(BM_NormalizedTitle);

// Ranking the hits of a board at its size limit.
void BM_SortByRank2000(benchmark::State& state) {
    std::mt19937 rng(3);
    const char* words[] = {"Cell", "membrane", "Protein", "energy", "Gradient", "ATP", "channel"};
    std::vector<SearchResult> hits;
    const Uuid g = Uuid::random();
    for (int i = 0; i < 2000; ++i) {
        std::string title = std::string(words[rng() % 7]) + " " + words[rng() % 7] + " " + std::to_string(i);
        hits.push_back({Uuid::random(), title, title, g, static_cast<SearchMatchType>(rng() % 3)});
    }
    for (auto _ : state) {
        auto copy = hits;
        sortByRank(copy);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SortByRank2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
