// The subtitle burner on a 12 s 1280×720 H.264 clip at 30 pictures a second with four sentences:
// every picture decoded, drawn on and encoded again, the sound copied.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "data/subtitles/subtitle_burner.h"
#include "support/media/media_fixtures.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace kelvra;

namespace {

constexpr double kClipSeconds = 12;

struct Clip {
    // A throw-away home: the burner writes into the data folder.
    test::ScopedXdgHome home;
    fs::path video = home.root() / "clip.mp4";

    Clip() {
        av_log_set_level(AV_LOG_ERROR);
        test::writeMediaFixture(video, {.videoSeconds = kClipSeconds,
                                        .width = 1280,
                                        .height = 720,
                                        .frameRate = 30,
                                        .videoEncoder = "libx264",
                                        .videoBitRate = 2'000'000,
                                        .audioSeconds = kClipSeconds,
                                        .toneHz = 440,
                                        .audioBitRate = 128'000});
    }
};

void BM_BurnFourSentencesInto12sClip(benchmark::State& state) {
    static const Clip clip;
    const std::string text =
        "Light travels slower in water than in air. That is why a straw looks bent in a glass! "
        "The change of speed turns the ray at the surface. Lenses use the same effect?";
    for (auto _ : state) {
        const fs::path out = SubtitleBurner::burn(text, clip.video);
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.counters["fps"] = benchmark::Counter(kClipSeconds * 30 * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BurnFourSentencesInto12sClip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The bars are drawn with Qt's fonts, which need the application's graphical side.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
