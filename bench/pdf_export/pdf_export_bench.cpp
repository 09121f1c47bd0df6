// The board PDF of boards of 200 and 2,000 concepts, each with a 1 KB explanation and a 1 KB
// note: time and the process's peak resident memory while the document is made.
// Goals: 2,000 concepts under 15 s on 2 cores and under 400 MB peak; 200 concepts under 1.5 s.
// Deep boards: ten chains of 200 concepts under the root under 3 s and 400 MB (every page shows a
// path of up to 201 titles). Long titles: a root titled with 100 KB or 1 MB of text and its path
// on each page below it. Long explanations: one concept explaining itself in 1 MiB, of words (the
// baseline), of one word without a space, or of Markdown (also without spaces, and nested); goal
// 2 s per MiB whatever the text.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "data/services/pdf_export/pdf_export_service.h"
#include "domain/entities/map_snapshot.h"
#include "support/qt_bench_main.h"

using namespace kelvra;

namespace {

// About 1 KB of prose.
std::string kilobyte(const char* lead, int i) {
    std::string out = std::string(lead) + " " + std::to_string(i) + ". ";
    while (out.size() < 1024)
        out += "Energy moves through the system in small steps that each change the state a little. ";
    return out;
}

// A root and `count` - 1 concepts below it, six children per concept, a second apart.
MapSnapshot board(int count) {
    MapSnapshot s;
    const TimePoint start = fromReferenceSeconds(800000000.0);
    s.nodes.reserve(static_cast<std::size_t>(count));  // parents are pointed at while the list grows
    for (int i = 0; i < count; ++i) {
        const NodeInfo* parent = i == 0 ? nullptr : &s.nodes[static_cast<std::size_t>((i - 1) / 6)];
        NodeInfo n = NodeInfo::makeNew("Concept " + std::to_string(i),
                                       parent ? std::optional(parent->id) : std::nullopt,
                                       parent ? parent->depth + 1 : 0, start + std::chrono::seconds(i));
        n.state = NodeState::expanded;
        n.content = kilobyte("Explanation", i);
        s.notes.push_back({n.id, kilobyte("Note", i), start});
        s.nodes.push_back(std::move(n));
    }
    s.root = s.nodes.front();
    return s;
}

// A root with `chains` chains of `length` concepts below it, each concept the only child of the
// one above, with 1 KB explanations.
MapSnapshot chains(int chains, int length, std::size_t rootTitleBytes = 0) {
    MapSnapshot s;
    const TimePoint start = fromReferenceSeconds(800000000.0);
    s.nodes.reserve(static_cast<std::size_t>(chains * length + 1));
    std::string rootTitle = "Rivers of the world";
    while (rootTitle.size() < rootTitleBytes) rootTitle += " and the seas they reach";
    NodeInfo root = NodeInfo::makeNew(rootTitle, std::nullopt, 0, start);
    root.state = NodeState::expanded;
    root.content = kilobyte("Explanation", 0);
    s.nodes.push_back(std::move(root));
    int i = 1;
    for (int chain = 0; chain < chains; ++chain) {
        std::size_t parent = 0;
        for (int step = 0; step < length; ++step, ++i) {
            const NodeInfo& above = s.nodes[parent];
            NodeInfo n = NodeInfo::makeNew("Tributary " + std::to_string(chain) + "." + std::to_string(step),
                                           above.id, above.depth + 1, start + std::chrono::seconds(i));
            n.state = NodeState::expanded;
            n.content = kilobyte("Explanation", i);
            s.nodes.push_back(std::move(n));
            parent = s.nodes.size() - 1;
        }
    }
    s.root = s.nodes.front();
    return s;
}

// The process's peak resident set since the last reset, in bytes.
long peakResident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
    }
    return 0;
}
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void measure(benchmark::State& state, const MapSnapshot& snapshot) {
    const PDFExportService service;
    std::size_t bytes = 0;
    long peak = 0;
    for (auto _ : state) {
        resetPeakResident();
        std::string pdf = service.makePDF(snapshot);
        peak = std::max(peak, peakResident());
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf);
    }
    state.counters["pdf_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1e6;
}

void BM_BoardPdf(benchmark::State& state) {
    measure(state, board(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BoardPdf)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Arguments: chains, concepts per chain.
void BM_DeepBoardPdf(benchmark::State& state) {
    measure(state, chains(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}
BENCHMARK(BM_DeepBoardPdf)->Args({10, 200})->Unit(benchmark::kMillisecond)->Iterations(2);

// Argument: the root title's bytes; ten concepts in a chain below it.
void BM_LongTitlePdf(benchmark::State& state) {
    measure(state, chains(1, 10, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_LongTitlePdf)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond)->Iterations(1);

// The explanations of BM_LongExplanationPdf, 1 MiB each: words; one word; words in every inline
// style; emphasis without a space; brackets nested half a MiB deep, each closed as a link.
enum class Explanation { words, noSpace, styledWords, styledNoSpace, nestedLinks };

std::string explanation(Explanation kind) {
    constexpr std::size_t kSize = 1024 * 1024;
    std::string out;
    out.reserve(kSize + 128);
    switch (kind) {
        case Explanation::words:
            while (out.size() < kSize) out += "Energy moves through the system in small steps. ";
            break;
        case Explanation::noSpace:
            out.assign(kSize, 'a');
            break;
        case Explanation::styledWords:
            while (out.size() < kSize)
                out += "Energy *moves* through **the system** in `small` steps, see [here](https://x.org). ";
            break;
        case Explanation::styledNoSpace:
            while (out.size() < kSize) out += "*a*_b_**c**`d`";
            break;
        case Explanation::nestedLinks:
            out.assign(kSize / 8, '[');
            out += 'x';
            while (out.size() < kSize - 8) out += "](u)";
            break;
    }
    out.resize(kSize);
    return out;
}

// Argument: the Explanation.
void BM_LongExplanationPdf(benchmark::State& state) {
    MapSnapshot s = board(1);
    s.nodes.front().content = explanation(static_cast<Explanation>(state.range(0)));
    s.root = s.nodes.front();
    measure(state, s);
}
BENCHMARK(BM_LongExplanationPdf)
    ->ArgName("text")
    ->Arg(static_cast<int>(Explanation::words))
    ->Arg(static_cast<int>(Explanation::noSpace))
    ->Arg(static_cast<int>(Explanation::styledWords))
    ->Arg(static_cast<int>(Explanation::styledNoSpace))
    ->Arg(static_cast<int>(Explanation::nestedLinks))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

KELVRA_WIDGETS_BENCHMARK_MAIN()
