// Costs of the diagnostic log: the start-up load (read, purge, trim, rewrite), one appended
// entry, and scrubbing a large details text.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>

#include "data/services/diagnostics/diagnostic_logger.h"
#include "domain/utilities/secret_scrubber.h"
#include "shared/files.h"
#include "shared/task.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

struct BenchDir {
    fs::path path;
    BenchDir() {
        std::string pattern = (files::tempDirectory() / "kelvra-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// 1,000 lines: 100 older than seven days at the front, 900 fresh ones with details, then 60 more
// fresh lines so that the trim has work too.
std::string sampleLog(TimePoint now) {
    std::string out;
    for (int i = 0; i < 1060; ++i) {
        DiagnosticLogEntry e{
            Uuid::random(),
            i < 100 ? now - DiagnosticLogger::kRetention - std::chrono::hours(1)
                    : now - std::chrono::seconds(1060 - i),
            i % 7 == 0 ? LogLevel::error : LogLevel::info,
            allCases<LogCategory>()[static_cast<std::size_t>(i) % allCases<LogCategory>().size()],
            "Request failed with status 500 for board " + std::to_string(i),
            std::string("The server answered: internal error\nretry in 3 seconds")};
        out += *encodeLogLine(e) + "\n";
    }
    return out;
}

void BM_LoadWithPurgeAndTrim(benchmark::State& state) {
    BenchDir dir;
    ManualTimeSource clock;
    const fs::path file = dir.path / "diagnostics.jsonl";
    const std::string content = sampleLog(clock.now());
    for (auto _ : state) {
        state.PauseTiming();
        files::writeAtomically(file, content);
        state.ResumeTiming();
        DiagnosticLogger logger(file, clock);
        logger.load();
        benchmark::DoNotOptimize(logger.entries().size());
    }
}
BENCHMARK(BM_LoadWithPurgeAndTrim)->Unit(benchmark::kMillisecond);

void BM_LogAppend(benchmark::State& state) {
    BenchDir dir;
    DiagnosticLogger logger(dir.path / "diagnostics.jsonl");
    logger.load();
    for (auto _ : state) {
        logger.log(LogLevel::warning, LogCategory::ai, "Model answered with an empty message",
                   std::string("provider=openai model=gpt-4o-mini status=200"));
    }
}
BENCHMARK(BM_LogAppend)->Unit(benchmark::kMicrosecond);

void BM_Scrub100KB(benchmark::State& state) {
    std::string details;
    int n = 0;
    while (details.size() < 100 * 1024) {
        details += "frame " + std::to_string(n++) + ": kelvra::ai::Pipeline::run(std::stop_token) +0x1f\n";
        if (n % 200 == 0) details += "Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123\n";
    }
    for (auto _ : state) benchmark::DoNotOptimize(SecretScrubber::scrub(details));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(details.size()));
}
BENCHMARK(BM_Scrub100KB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
