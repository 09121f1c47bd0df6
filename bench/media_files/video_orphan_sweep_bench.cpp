// One sweep of a folder of 10,000 videos against 100,000 referenced paths (the most one read of
// the store returns). Every file is old, so each one is looked up; a tenth of the references
// name them, so nothing moves and every iteration sweeps the same folder.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <fstream>
#include <string>
#include <unordered_set>

#include "data/services/media_files/video_orphan_sweep.h"
#include "shared/task.h"

namespace {
namespace fs = std::filesystem;

class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "kelvra-sweep-bench-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void BM_SweepTenThousandFiles(benchmark::State& state) {
    Folder folder;
    constexpr int kFiles = 10000;
    constexpr int kReferences = 100000;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    std::unordered_set<std::string> references;
    for (int i = 0; i < kFiles; ++i) {
        const fs::path file = folder.path() / ("narr-" + std::to_string(i) + ".mp4");
        std::ofstream(file) << "x";
        fs::last_write_time(file, old);
        references.insert(file.string());
    }
    // The rest point at videos of the same folder that are gone, and at other places.
    for (int i = kFiles; i < kReferences; ++i) {
        const fs::path where = i % 2 ? folder.path() : folder.path().parent_path() / "elsewhere";
        references.insert((where / ("gone-" + std::to_string(i) + ".mp4")).string());
    }
    kelvra::VideoOrphanSweep sweep(folder.path(), [&references] { return references; });
    for (auto _ : state) {
        const int moved = sweep.sweep(kelvra::VideoOrphanSweep::kLaunchGracePeriod);
        if (moved != 0) state.SkipWithError("a referenced file was moved");
        benchmark::DoNotOptimize(moved);
    }
}
BENCHMARK(BM_SweepTenThousandFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
