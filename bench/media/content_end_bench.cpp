// Where a ten-minute video's content ends, as the player reads it while the video loads: from the
// file's last seconds (a seek near the end its header tells, then the packets after it), beside
// the baseline of reading every packet to the end. The clip is 640×360 at 30 pictures a second
// with 48 kHz sound, so it has as many packets as a 720p video of that length; it is read with its
// pages in memory and with them dropped first (as after a restart), the open of the file included.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

extern "C" {
#include <libavutil/log.h>
}

#include "data/media/media_input.h"
#include "support/media/media_fixtures.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace kelvra;

namespace {

struct TenMinutes {
    test::TempDir dir;
    fs::path video = dir / "ten-minutes.mp4";

    TenMinutes() {
        av_log_set_level(AV_LOG_ERROR);
        test::writeMediaFixture(video, {.videoSeconds = 600,
                                        .width = 640,
                                        .height = 360,
                                        .frameRate = 30,
                                        .videoBitRate = 1'500'000,
                                        .audioSeconds = 600,
                                        .audioBitRate = 128'000});
    }
};

const TenMinutes& clip() {
    static const TenMinutes made;
    return made;
}

// Drops the file's pages from the page cache, so the next read comes from the disk.
void dropPages(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void measure(benchmark::State& state, media::MediaInput::ContentEndRead read) {
    const fs::path& video = clip().video;
    const bool cold = state.range(0) != 0;
    double end = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            dropPages(video);
            state.ResumeTiming();
        }
        end = media::MediaInput(video).contentEndSeconds({}, read);
        benchmark::DoNotOptimize(end);
    }
    if (std::fabs(end - 600) > 0.1) state.SkipWithError("the content end is not at ten minutes");
    state.counters["file_MB"] = static_cast<double>(fs::file_size(video)) / 1e6;
}

void BM_ContentEndFromTheTail(benchmark::State& state) {
    measure(state, media::MediaInput::ContentEndRead::tail);
}
BENCHMARK(BM_ContentEndFromTheTail)
    ->ArgName("pages_dropped")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The baseline: every packet read to the end of the file.
void BM_ContentEndByTheWholeRead(benchmark::State& state) {
    measure(state, media::MediaInput::ContentEndRead::whole);
}
BENCHMARK(BM_ContentEndByTheWholeRead)
    ->ArgName("pages_dropped")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
