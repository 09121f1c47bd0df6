// The launch's video sweep over libraries of 2,000, 100,000 and 200,000 concepts that read like a
// user's, with a video on one concept in a hundred (all of them in the video folder) and twenty
// old orphans beside them: each iteration opens the store afresh, as a launch does, and sweeps.
// Counters: what the sweep left held once it was done (retained_MB: the C library's heap in use
// after it minus before it, the store's page cache included) and the most it held at once
// (peak_MB: the C++ heap's peak plus the store's own high-water mark), and how many orphans it
// moved. The baseline is the read the sweep used to make: every concept decoded, at the same
// sizes in the same run.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <stdlib.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "data/persistence/sqlite_node_repository.h"
#include "data/services/media_files/video_orphan_sweep.h"
#include "support/bench_store.h"
#include "support/heap_meter.h"
#include "support/varied_library.h"

namespace {

using namespace kelvra;
namespace fs = std::filesystem;

constexpr int kOrphans = 20;

void writeOldFile(const fs::path& file, fs::file_time_type when) {
    std::ofstream(file) << "video";
    fs::last_write_time(file, when);
}

// A library on disk with its video folder, made once per size.
struct Library {
    bench::TempStore temp;
    fs::path videos = temp.folder / "media" / "video";
    int referenced = 0;

    explicit Library(int concepts) {
        // The sweep's Trash is one of the benchmark's own.
        ::setenv("XDG_DATA_HOME", (temp.folder / "data").c_str(), 1);
        fs::create_directories(videos);
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
        referenced = bench::fillVariedLibrary(temp.controller, concepts, [&](int n) {
            const fs::path file = videos / ("narr-" + std::to_string(n) + ".mp4");
            writeOldFile(file, old);
            return "file://" + file.string();
        });
        temp.controller.reset();  // each iteration opens the store as a launch does
    }

    void addOrphans() const {
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
        for (int i = 0; i < kOrphans; ++i)
            writeOldFile(videos / ("orphan-" + std::to_string(i) + ".mp4"), old);
    }
};

Library& library(int concepts) {
    static std::map<int, std::unique_ptr<Library>> made;
    auto& slot = made[concepts];
    if (!slot) slot = std::make_unique<Library>(concepts);
    return *slot;
}

std::size_t mallocInUse() {
    return mallinfo2().uordblks;
}

// Runs `work` over the store opened afresh each iteration, with the memory counters.
template <class Work>
void measure(benchmark::State& state, Library& lib, Work work) {
    double retained = 0, peak = 0;
    int moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lib.addOrphans();
        auto controller = std::make_shared<PersistenceController>(lib.temp.file);
        auto nodes = std::make_shared<SqliteNodeRepository>(controller);
        // Opened and read once, as the launch has done by the time the sweep runs.
        (void)nodes->fetchNodesMakingVideos();
        malloc_trim(0);
        const std::size_t before = mallocInUse();
        sqlite3_memory_highwater(1);
        const sqlite3_int64 storeBefore = sqlite3_memory_used();
        std::ptrdiff_t heapPeak = 0;
        state.ResumeTiming();
        {
            const bench::HeapCounting counting;
            const std::ptrdiff_t heapBefore = bench::heapInUse();
            bench::resetHeapPeak();
            moved = work(nodes, lib.videos);
            heapPeak = bench::heapPeak() - heapBefore;
        }
        state.PauseTiming();
        retained = (static_cast<double>(mallocInUse()) - static_cast<double>(before)) / 1e6;
        peak = static_cast<double>(heapPeak + (sqlite3_memory_highwater(0) - storeBefore)) / 1e6;
        nodes.reset();
        controller.reset();
        state.ResumeTiming();
    }
    state.counters["retained_MB"] = retained;
    state.counters["peak_MB"] = peak;
    state.counters["moved"] = moved;
}

void BM_LaunchSweep(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    measure(state, lib, [](const std::shared_ptr<SqliteNodeRepository>& nodes, const fs::path& videos) {
        std::ostringstream out;
        return VideoOrphanSweep::sweepAtLaunch(videos, nodes, nullptr, out);
    });
}
BENCHMARK(BM_LaunchSweep)->Arg(2000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline: every concept read and decoded (at most the first 100,000), their video
// addresses picked out.
void BM_ReferencesFromEveryConcept(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)));
    measure(state, lib, [](const std::shared_ptr<SqliteNodeRepository>& nodes, const fs::path&) {
        std::vector<std::string> addresses;
        for (const NodeInfo& n : nodes->fetchAllNodes())
            if (n.videoTutorialURL) addresses.push_back(*n.videoTutorialURL);
        const auto paths = VideoOrphanSweep::referencedVideoPaths(addresses);
        benchmark::DoNotOptimize(paths);
        return 0;
    });
}
BENCHMARK(BM_ReferencesFromEveryConcept)
    ->Arg(2000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
