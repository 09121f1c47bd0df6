/*
 * Times the handling of text that goes to and comes from a model: comparing titles, scanning skill
 * files, validating replies and quizzes, and parsing JSON. Each benchmark builds its input before
 * its timed loop, so the building stays out of the figures. The two parsing benchmarks are paired
 * with scanBytes() over the same text, from megabyteReply() or wideObject(), which gives a floor
 * to judge them by. Inputs do not vary between runs; only the skill scan touches the disk, in a
 * temporary folder it removes afterwards.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "data/services/ai/skill_library.h"
#include "domain/generation/quiz_validator.h"
#include "domain/generation/response_validator.h"
#include "domain/generation/title_normalizer.h"
#include "shared/json_read.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

// Two 120-character titles that share about half their words.
void BM_TitleSimilarity120(benchmark::State& state) {
    std::string a, b;
    const char* words[] = {"cell ",    "membrane ", "transport ", "protein ",
                           "channel ", "gradient ", "energy "};
    // The fixed seed gives the same titles in every run. Both draw from one generator in turn, so
    // they differ while sharing a vocabulary.
    std::mt19937 rng(7);
    while (a.size() < 120) a += words[rng() % 7];
    while (b.size() < 120) b += words[rng() % 7];
    // Whole words are added until 120 is reached, which can end as high as 129 (119 plus the ten
    // of "transport "), so both are cut to the exact length.
    a.resize(120);
    b.resize(120);
    for (auto _ : state) benchmark::DoNotOptimize(TitleNormalizer::similarity(a, b));
}
BENCHMARK(BM_TitleSimilarity120);

// The same with accented (non-ASCII) titles, which take the grapheme path.
void BM_TitleSimilarity120Accented(benchmark::State& state) {
    std::string a, b;
    // Each round adds three characters in five bytes, so 40 rounds make 120 characters but 200
    // bytes. The other title differs in the first of every three characters.
    for (int i = 0; i < 40; ++i) a += "\xC3\xA9t\xC3\xA9";
    for (int i = 0; i < 40; ++i) b += "\xC3\xA0t\xC3\xA9";
    for (auto _ : state) benchmark::DoNotOptimize(TitleNormalizer::similarity(a, b));
}
BENCHMARK(BM_TitleSimilarity120Accented);

// Reading a folder of 500 skill files (with a few nested folders).
void BM_ScanSkills500(benchmark::State& state) {
    // The process id keeps two runs at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("kelvra-bench-skills-" + std::to_string(::getpid()));
    for (int i = 0; i < 500; ++i) {
        // Spreads the files evenly, 50 to each of ten folders: number 37 becomes
        // group7/skill37.md. The scan has to descend to find any of them.
        fs::path sub = dir / ("group" + std::to_string(i % 10));
        fs::create_directories(sub);
        // The stream is a temporary, closed at the end of the statement, so each file is complete
        // before the scan starts.
        std::ofstream(sub / ("skill" + std::to_string(i) + ".md"))
            << "---\nname: Skill " << i << "\ndescription: Drills number " << i
            << "\nproviders: [openai]\n---\n"
            << std::string(800, 'x') << "\n";
    }
    for (auto _ : state) {
        auto skills = SkillLibrary::scan(dir);
        // A scan that missed files would look faster, so a wrong count becomes an error.
        if (skills.size() != 500) state.SkipWithError("wrong skill count");
        benchmark::DoNotOptimize(skills);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ScanSkills500)->Unit(benchmark::kMillisecond);

// A 200 KB expansion reply in a fence with a preamble: a long explanation and 25 children.
void BM_ValidateReply200KB(benchmark::State& state) {
    // The explanation supplies at least 195,000 bytes; the 25 children add about 2 KB more.
    std::string explanation;
    while (explanation.size() < 195000)
        explanation += "Cells are the basic units of life, and membranes keep them whole. ";
    // With text before and after the fence, the reply as a whole is not JSON, and the object has
    // to be found inside it.
    std::string reply = "Here is the JSON:\n```json\n{\"title\": \"Cell\", \"explanation\": \"" +
                        explanation + "\", \"children\": [";
    for (int i = 0; i < 25; ++i) {
        if (i) reply += ", ";
        reply += "{\"title\": \"Child " + std::to_string(i) + "\", \"previewHint\": \"A hint about child " +
                 std::to_string(i) + "\", \"icon\": \"leaf\"}";
    }
    reply += "], \"icon\": \"circle\"}\n```\nDone.";
    // The real size, since the text grows by whole sentences and only comes near 200 KB.
    state.counters["bytes"] = static_cast<double>(reply.size());
    for (auto _ : state) {
        auto g = ResponseValidator::validate(reply, GenerationMode::expansion, false);
        benchmark::DoNotOptimize(g);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ValidateReply200KB)->Unit(benchmark::kMillisecond);

// A 200 KB quiz reply: six questions with long explanations.
void BM_ValidateQuiz200KB(benchmark::State& state) {
    // A 52-byte sentence repeated 635 times gives 33,020 bytes, so six copies come to 198,120
    // before the questions' own text.
    std::string longText;
    while (longText.size() < 33000) longText += "Because the membrane controls what enters the cell. ";
    std::string reply = "{\"questions\": [";
    for (int i = 0; i < 6; ++i) {
        if (i) reply += ", ";
        reply += "{\"stem\": \"Question " + std::to_string(i) +
                 "?\", \"options\": [\"One\", \"Two\", \"Three\", \"Four\"], \"correctIndex\": 1, "
                 "\"explanation\": \"" +
                 longText + "\"}";
    }
    reply += "]}";
    state.counters["bytes"] = static_cast<double>(reply.size());
    for (auto _ : state) benchmark::DoNotOptimize(QuizValidator::validate(reply));
}
BENCHMARK(BM_ValidateQuiz200KB)->Unit(benchmark::kMillisecond);

// Parsing outside JSON must stay linear in its length. Each figure stands beside a plain scan of
// the same bytes: a 1 MB model reply, and an object of n members (1,000 to 100,000; the ordered
// type's own builder was quadratic in n).
std::string megabyteReply() {
    // The literal ends on an opening quote, so the sentences land inside the string value until
    // the next literal closes it.
    std::string text = R"({"explanation": ")";
    while (text.size() < 1000000) text += "Cells keep their water balance through osmosis. ";
    text += R"(", "children": [)";
    for (int i = 0; i < 20; ++i)
        text += (i ? "," : "") + std::string(R"({"title": "Child )") + std::to_string(i) + "\"}";
    return text + "]}";
}

// Three members give {"k0":1,"k1":1,"k2":1}, and zero gives {}. The keys are distinct, so no
// member replaces another.
std::string wideObject(std::int64_t members) {
    std::string text = "{";
    for (std::int64_t i = 0; i < members; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    return text + "}";
}

// Counting quotes reads every byte with almost no work for each, which makes it the floor for a
// parser. A caller may pass a temporary, as it lives until this returns.
void scanBytes(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        std::size_t quotes = 0;
        for (char c : text) quotes += c == '"';
        // Without a use of the count, the compiler could drop the whole scan.
        benchmark::DoNotOptimize(quotes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_ParseReply1MB(benchmark::State& state) {
    const std::string text = megabyteReply();
    // The parsed value is a temporary, so freeing it is timed along with building it.
    for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseReply1MB)->Unit(benchmark::kMillisecond);

void BM_ScanReply1MB(benchmark::State& state) {
    scanBytes(state, megabyteReply());
}
BENCHMARK(BM_ScanReply1MB)->Unit(benchmark::kMillisecond);

void BM_ParseWideObject(benchmark::State& state) {
    const std::string text = wideObject(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
    // The fit is against members, not bytes. Members grow slightly with n, from about 8.9 bytes on
    // average at 1,000 to 10.9 at 100,000, because the keys get longer.
    state.SetComplexityN(state.range(0));
}
// The multiplier must be set before the range, which uses it to pick 1,000, 10,000 and 100,000.
// Complexity() then fits a growth curve to the three times, where a quadratic parse would stand
// out.
BENCHMARK(BM_ParseWideObject)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_ScanWideObject(benchmark::State& state) {
    scanBytes(state, wideObject(state.range(0)));
}
// The same sizes as the parse above, so each scan has its counterpart.
BENCHMARK(BM_ScanWideObject)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
