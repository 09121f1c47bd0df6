// The board PDF of boards of 200 and 2,000 concepts, each with a 1 KB explanation and a 1 KB
// note: time and the process's peak resident memory while the document is made.
// Goals: 2,000 concepts under 15 s on 2 cores and under 400 MB peak; 200 concepts under 1.5 s.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "data/services/pdf_export/pdf_export_service.h"
#include "data/services/workspace/map_snapshot.h"
#include "support/qt_bench_main.h"

using namespace kelvra;

namespace {

// About 1 KB of prose.
std::string kilobyte(const char* lead, int i) {
    std::string out = std::string(lead) + " " + std::to_string(i) + ". ";
    while (out.size() < 1024) out += "Energy moves through the system in small steps that each change the state a little. ";
    return out;
}

// A root and `count` - 1 concepts below it, six children per concept, a second apart.
MapSnapshot board(int count) {
    MapSnapshot s;
    const TimePoint start = fromReferenceSeconds(800000000.0);
    s.nodes.reserve(static_cast<std::size_t>(count));  // parents are pointed at while the list grows
    for (int i = 0; i < count; ++i) {
        const NodeInfo* parent = i == 0 ? nullptr : &s.nodes[static_cast<std::size_t>((i - 1) / 6)];
        NodeInfo n = NodeInfo::makeNew("Concept " + std::to_string(i), parent ? std::optional(parent->id) : std::nullopt,
                                       parent ? parent->depth + 1 : 0, start + std::chrono::seconds(i));
        n.state = NodeState::expanded;
        n.content = kilobyte("Explanation", i);
        s.notes.push_back({n.id, kilobyte("Note", i), start});
        s.nodes.push_back(std::move(n));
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
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_BoardPdf(benchmark::State& state) {
    const MapSnapshot snapshot = board(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_BoardPdf)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

KELVRA_WIDGETS_BENCHMARK_MAIN()
