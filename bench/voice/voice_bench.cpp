// Ten seconds of speech through one dictation session: the conversion from the speaker's
// 22,050 Hz to 16 kHz and the decoding, fed in 1,024-frame buffers as fast as they decode.
// Counter "rtf": decoding time over the audio's own length (below 0.5 means 10 s in under 5 s).
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/services/speech/speech_voice_recognition.h"
#include "support/file_audio_input.h"

using namespace kelvra;

namespace {

// Has espeak-ng speak a fixed text into a WAV file and reads it back. Gives nothing if the program
// can't be started, takes over a minute, fails, or leaves a file that can't be read.
std::optional<test::WavData> speech() {
    // The process id keeps two runs at the same time from writing to one file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("kelvra-voice-bench-" + std::to_string(::getpid()) + ".wav");
    QProcess speak;
    speak.start(
        QStringLiteral("espeak-ng"),
        {QStringLiteral("-s"), QStringLiteral("150"), QStringLiteral("-w"),
         QString::fromStdString(file.string()),
         QStringLiteral("Every concept on the board can grow new children. Select one, ask for an "
                        "explanation, and read it aloud or dictate a question about it to the tutor.")});
    const bool ok = speak.waitForFinished(60000) && speak.exitCode() == 0;
    auto data = ok ? test::readWav(file) : std::nullopt;
    // Runs after a failure too; removing a file that was never written is not an error.
    std::filesystem::remove(file);
    if (!data) return data;
    // Exactly ten seconds: cut, or padded with silence.
    const std::size_t want = static_cast<std::size_t>(data->format.sampleRate) * 10 *
                             static_cast<std::size_t>(data->format.channels);
    data->samples.resize(want, 0);
    return data;
}

void BM_DecodeTenSecondsOfSpeech(benchmark::State& state) {
    const auto audio = speech();
    if (!audio) return state.SkipWithError("espeak-ng is not installed");
    auto input = std::make_shared<test::FileAudioInput>(audio->format, audio->samples);
    SpeechVoiceRecognition recognition("en_US", input, SpeechVoiceRecognition::defaultModelFolder(),
                                       KELVRA_DICTATION_MODULE);
    if (!recognition.isSupported()) return state.SkipWithError("the English model is not installed");
    std::size_t words = 0;
    for (auto _ : state) {
        // Each call of the callback replaces the text, so this ends as the latest one. It is
        // declared before the handle because the callback writes to it by reference.
        std::string last;
        VoiceHandle handle = recognition.start([&last](std::string text) { last = std::move(text); });
        // Stopping before all the audio has been handed over would cut the speech short and make
        // the decoding look faster.
        input->waitUntilPlayed();
        handle.stop();
        // One more than the number of spaces, or 0 for an empty text: "read it aloud" has two
        // spaces and gives 3.
        words = static_cast<std::size_t>(std::count(last.begin(), last.end(), ' ')) + (last.empty() ? 0 : 1);
    }
    // The inverted rate is elapsed time over seconds of audio: three rounds in 6 seconds give 6 /
    // 30 = 0.2.
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10.0,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["words"] = static_cast<double>(words);
}
// Wall-clock time is used because this thread waits while the audio is played, and its CPU time
// would leave that out. The rtf counter is worked out from the same clock.
BENCHMARK(BM_DecodeTenSecondsOfSpeech)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
