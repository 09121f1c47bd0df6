// The block parser over 200 KB of Markdown, the image detection over 1 MB holding a 700 KB
// Base64 image and 1,000 image addresses, and the read-aloud stripping of 200 KB (also with an
// unterminated code fence near its start).
#include <benchmark/benchmark.h>

#include <string>

#include "domain/markdown/image_detector.h"
#include "domain/markdown/markdown_parser.h"
#include "domain/markdown/markdown_stripper.h"
#include "shared/base64.h"

using namespace kelvra;

namespace {

// A generated explanation: headings, paragraphs with inline markup, lists, quotes, code.
std::string markdownOf(std::size_t bytes) {
    static const std::string section =
        "## Section heading\n"
        "A paragraph with **strong** and *emphasised* words, `code`, and a [link](https://example.org).\n"
        "It continues on a second line that joins the first one.\n\n"
        "- first item\n- second item with `code`\n* third item\n\n"
        "1. one\n2. two\n3) three\n\n"
        "> A quoted line\n> and another one\n\n"
        "```cpp\nint main() {\n    return 0;\n}\n```\n\n"
        "    indented code\n    more code\n\n"
        "---\n\n";
    std::string out;
    while (out.size() < bytes) out += section;
    return out;
}

std::string detectionText() {
    std::string pixels(525 * 1024, '\x5A');
    std::string text = "Intro text. data:image/png;base64," + base64::encode(pixels) + " and then\n";
    for (int k = 0; k < 1000; ++k)
        text += "See https://cdn.example.org/images/picture-" + std::to_string(k) + ".png?w=640 for more. ";
    while (text.size() < 1024 * 1024)
        text += "Plain words fill the rest of the answer, nothing to find here. ";
    return text;
}

void BM_ParseMarkdown200KB(benchmark::State& state) {
    const std::string text = markdownOf(200 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(MarkdownParser::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseMarkdown200KB)->Unit(benchmark::kMillisecond);

void BM_DetectImagesIn1MB(benchmark::State& state) {
    const std::string text = detectionText();
    std::size_t found = 0;
    for (auto _ : state) {
        auto detections = ImageDetector::detect(text);
        found = detections.size();
        benchmark::DoNotOptimize(detections);
    }
    state.counters["images"] = static_cast<double>(found);
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DetectImagesIn1MB)->Unit(benchmark::kMillisecond);

// The same with one non-ASCII character at the start, so the characters are counted by ICU.
void BM_DetectImagesIn1MBUnicode(benchmark::State& state) {
    const std::string text = "\u00E9" + detectionText();
    for (auto _ : state) benchmark::DoNotOptimize(ImageDetector::detect(text));
}
BENCHMARK(BM_DetectImagesIn1MBUnicode)->Unit(benchmark::kMillisecond);

// The text read aloud from 200 KB of Markdown: mode 0 as generated, mode 1 with a fence opened
// near the start and never closed (every later fence is then matched from a wrong start).
void BM_StripForReadAloud200KB(benchmark::State& state) {
    std::string text = markdownOf(200 * 1024);
    if (state.range(0) == 1) text.insert(100, "\n```\nunterminated\n");
    for (auto _ : state) benchmark::DoNotOptimize(MarkdownStripper::strip(text));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_StripForReadAloud200KB)->ArgName("open_fence")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
