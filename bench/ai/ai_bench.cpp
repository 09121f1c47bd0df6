#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "data/services/ai/skill_library.h"
#include "data/services/ai/title_normalizer.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

// Two 120-character titles that share about half their words.
void BM_TitleSimilarity120(benchmark::State& state) {
    std::string a, b;
    const char* words[] = {"cell ", "membrane ", "transport ", "protein ", "channel ", "gradient ", "energy "};
    std::mt19937 rng(7);
    while (a.size() < 120) a += words[rng() % 7];
    while (b.size() < 120) b += words[rng() % 7];
    a.resize(120);
    b.resize(120);
    for (auto _ : state) benchmark::DoNotOptimize(TitleNormalizer::similarity(a, b));
}
BENCHMARK(BM_TitleSimilarity120);

// The same with accented (non-ASCII) titles, which take the grapheme path.
void BM_TitleSimilarity120Accented(benchmark::State& state) {
    std::string a, b;
    for (int i = 0; i < 40; ++i) a += "\xC3\xA9t\xC3\xA9";
    for (int i = 0; i < 40; ++i) b += "\xC3\xA0t\xC3\xA9";
    for (auto _ : state) benchmark::DoNotOptimize(TitleNormalizer::similarity(a, b));
}
BENCHMARK(BM_TitleSimilarity120Accented);

// Reading a folder of 500 skill files (with a few nested folders).
void BM_ScanSkills500(benchmark::State& state) {
    fs::path dir = fs::temp_directory_path() / ("kelvra-bench-skills-" + std::to_string(::getpid()));
    for (int i = 0; i < 500; ++i) {
        fs::path sub = dir / ("group" + std::to_string(i % 10));
        fs::create_directories(sub);
        std::ofstream(sub / ("skill" + std::to_string(i) + ".md"))
            << "---\nname: Skill " << i << "\ndescription: Drills number " << i
            << "\nproviders: [openai]\n---\n"
            << std::string(800, 'x') << "\n";
    }
    for (auto _ : state) {
        auto skills = SkillLibrary::scan(dir);
        if (skills.size() != 500) state.SkipWithError("wrong skill count");
        benchmark::DoNotOptimize(skills);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ScanSkills500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
