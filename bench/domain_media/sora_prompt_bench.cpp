// The video prompt over long explanations: the essence and the whole prompt (native captions, so
// every sentence of the text becomes a caption line) on texts of 25 KB to 400 KB. Time should grow
// at most linearly with the text; the goal is under 5 ms at 100 KB. The essence reads only up to
// its second sentence, so on prose it does not grow at all; one long sentence is its worst case.

#include <benchmark/benchmark.h>

#include <string>

#include "domain/media/sora_prompt_builder.h"

using namespace kelvra;

namespace {

// Markdown-like prose with line feeds, decimal numbers, emoji and accented words.
std::string explanation(std::size_t bytes) {
    const std::string paragraph =
        "Photosynthesis converts light energy into chemical energy stored in sugars! The light reactions "
        "split water at about 680 nm and 700 nm.\nThe Calvin cycle fixes carbon dioxide \xF0\x9F\x8C\xBF "
        "into glucose; caf\xC3\xA9 owners rarely think about it? Chlorophyll absorbs red and blue light.\n\n";
    std::string out;
    out.reserve(bytes + paragraph.size());
    while (out.size() < bytes) out += paragraph;
    out.resize(bytes);
    return out;
}

// The same length with no sentence mark at all: the essence must cut a single 100 KB sentence.
std::string oneSentence(std::size_t bytes) {
    std::string out;
    while (out.size() < bytes)
        out += "light energy becomes chemical energy \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ";
    out.resize(bytes - bytes % 4);
    return out;
}

// 25, 50, 100, 200 and 400 KB.
void sizes(benchmark::internal::Benchmark* b) {
    for (int kb : {25, 50, 100, 200, 400}) b->Arg(kb << 10);
    b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

void BM_Essence(benchmark::State& state) {
    const std::string text = explanation(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(SoraPromptBuilder::essence(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Essence)->Apply(sizes);

void BM_EssenceOneLongSentence(benchmark::State& state) {
    const std::string text = oneSentence(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(SoraPromptBuilder::essence(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EssenceOneLongSentence)->Apply(sizes);

void BM_ComposeOverview(benchmark::State& state) {
    const std::string text = explanation(static_cast<std::size_t>(state.range(0)));
    VideoComposeOptions options;
    options.subtitles = SubtitleMode::native;
    options.customPrompt = "Show a leaf turning toward the sun.";
    std::size_t size = 0;
    for (auto _ : state) {
        std::string prompt =
            SoraPromptBuilder::composeOverview(text, "aimed at teens (13-17)", "No text overlays.", options);
        size = prompt.size();
        benchmark::DoNotOptimize(prompt);
    }
    state.counters["promptBytes"] = static_cast<double>(size);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ComposeOverview)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
