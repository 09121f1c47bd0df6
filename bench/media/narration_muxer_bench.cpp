// The narration muxer on a 12 s 1280×720 H.264 clip with a 14 s narration: the narration is
// decoded, sped up by 14/12, encoded as AAC, and muxed with the copied picture.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "data/media/narration_muxer.h"
#include "support/media/media_fixtures.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace kelvra;

namespace {

struct Clip {
    // A throw-away home: the muxer writes into the data folder.
    test::ScopedXdgHome home;
    fs::path video = home.root() / "clip.mp4";
    fs::path narration = home.root() / "narration.m4a";

    Clip() {
        av_log_set_level(AV_LOG_ERROR);
        test::writeMediaFixture(video, {.videoSeconds = 12,
                                        .width = 1280,
                                        .height = 720,
                                        .frameRate = 30,
                                        .videoEncoder = "libx264",
                                        .videoBitRate = 2'000'000,
                                        .audioSeconds = 12,
                                        .toneHz = 440,
                                        .audioBitRate = 128'000});
        test::writeMediaFixture(
            narration, {.audioSeconds = 14, .toneHz = 880, .sampleRate = 24000, .audioBitRate = 64'000});
    }
};

void BM_MuxNarration12sClip(benchmark::State& state) {
    static const Clip clip;
    for (auto _ : state) {
        const fs::path out = NarrationMuxer::mux(clip.narration, clip.video);
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MuxNarration12sClip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
