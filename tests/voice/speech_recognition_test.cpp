/*
 * Tests the PCM converter by itself, then a recognizer fed by an in-memory audio source that logs
 * the calls made on it. Samples pass from the source through the recognizer to a partial callback,
 * which collects texts under a lock because they may arrive on another thread. A session test
 * starts the recognizer, waits until the source has played out, stops the handle and then reads
 * the texts. Tests that need the speech model are skipped where it is not installed, and the
 * session test also needs a speech synthesizer.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "data/services/speech/pcm_converter.h"
#include "data/services/speech/speech_voice_recognition.h"
#include "support/file_audio_input.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace {

// The dictation module as built (the test program is not beside the application's executable).
const std::filesystem::path kModule = KELVRA_DICTATION_MODULE;

// Speech spoken into a WAV file by espeak-ng (22,050 Hz mono); none when it is not installed.
std::optional<WavData> spoken(const std::filesystem::path& folder, const QString& text) {
    const std::filesystem::path file = folder / "speech.wav";
    QProcess speak;
    // A program that cannot be started makes waitForFinished return false, so a missing espeak-ng,
    // a run over 30 seconds and a non-zero exit code all come back as nullopt.
    speak.start(QStringLiteral("espeak-ng"),
                {QStringLiteral("-w"), QString::fromStdString(file.string()), text});
    if (!speak.waitForFinished(30000) || speak.exitCode() != 0) return std::nullopt;
    return readWav(file);
}

// The partials of one session, in order, from whichever thread they came.
struct Partials {
    // Guards texts. The test takes it too when it reads them, since the callback may run on
    // another thread.
    std::mutex mutex;
    std::vector<std::string> texts;
    // The callback captures this, so the object must outlive the session that calls it. The tests
    // declare it before the handle, so it is destroyed after the handle.
    std::function<void(std::string)> callback() {
        return [this](std::string text) {
            std::lock_guard lock(mutex);
            texts.push_back(std::move(text));
        };
    }
};

// Counts the steps from a space to a non-space, so leading, trailing and doubled spaces add
// nothing: "  hello  world" gives 2. A tab or line break counts as part of a word.
std::size_t wordCount(const std::string& text) {
    std::size_t n = 0;
    bool inWord = false;
    for (char c : text) {
        const bool space = c == ' ';
        if (!space && !inWord) ++n;
        inWord = !space;
    }
    return n;
}

// Returns the kind of the VoiceError that start throws; an exception of another type passes
// through to the test. If start succeeds, the test is marked failed, and startTimeout is returned
// as a value that no caller here expects.
VoiceError::Kind startFailure(SpeechVoiceRecognition& recognition) {
    try {
        recognition.start([](std::string) {});
    } catch (const VoiceError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "the start did not fail";
    return VoiceError::Kind::startTimeout;
}

class SpeechRecognitionTest : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so the tests on this fixture may take
    // the model for granted. The probe gets a null source because it asks about support and starts
    // nothing.
    void SetUp() override {
        if (!SpeechVoiceRecognition("en_US.UTF-8", nullptr).isSupported()) {
            GTEST_SKIP() << "the English recognition model is not installed";
        }
    }
    TempDir dir;
};

TEST(PcmConverter, ConvertsAnyRateAndChannelsTo16kMonoTheSameWhateverTheBufferSizes) {
    struct Case {
        const char* name;
        int rate, channels;
    };
    // A fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    for (const Case c : {Case{"16 kHz mono", 16000, 1}, Case{"48 kHz stereo", 48000, 2},
                         Case{"22,050 Hz mono", 22050, 1}, Case{"8 kHz mono", 8000, 1}}) {
        SCOPED_TRACE(c.name);
        const std::size_t frames = static_cast<std::size_t>(c.rate);  // one second
        std::vector<std::int16_t> input(frames * static_cast<std::size_t>(c.channels));
        for (auto& s : input) s = static_cast<std::int16_t>(sample(random));

        PcmConverter whole(c.rate, c.channels);
        const std::vector<std::int16_t> once = whole.convert(input);
        // The tolerance of two samples leaves room for rounding where the rates do not divide
        // evenly: 22,050 / 16,000 is 1.378125 input frames for one output sample.
        EXPECT_NEAR(static_cast<double>(once.size()), 16000.0, 2.0) << "one second at 16 kHz";

        PcmConverter chunked(c.rate, c.channels);
        std::vector<std::int16_t> pieces;
        // Counted in samples but always whole frames, 2048 for stereo, so no frame is split
        // between two calls.
        const std::size_t chunk = 1024 * static_cast<std::size_t>(c.channels);
        // The last piece is usually shorter, hence the min: 8,000 mono samples make seven pieces
        // of 1024 and one of 832.
        for (std::size_t at = 0; at < input.size(); at += chunk) {
            const auto out =
                chunked.convert(std::span(input).subspan(at, std::min(chunk, input.size() - at)));
            pieces.insert(pieces.end(), out.begin(), out.end());
        }
        // Exact equality holds only if the converter carries its position in the stream from one
        // call to the next. Restarting at each buffer would shift samples at the seams.
        EXPECT_EQ(pieces, once);
    }
    // Channels are averaged.
    PcmConverter stereo(16000, 2);
    // The first frame averages to (1000 + 3000) / 2 = 2000. The second sums to -65536, which does
    // not fit in 16 bits, so the sum needs a wider type to come back as -32768.
    const std::vector<std::int16_t> pair = {1000, 3000, -32768, -32768};
    EXPECT_EQ(stereo.convert(pair), (std::vector<std::int16_t>{2000, -32768}));
}

// English locales, and the C (POSIX) locale that names no language, take the packaged model;
// where dictation cannot be had, the recognizer says why.
TEST(SpeechVoiceRecognition, AnEnglishOrTheCLocaleWithItsModelIsSupported) {
    auto input = std::make_shared<FileAudioInput>(AudioInput::Format{16000, 1}, std::vector<std::int16_t>{});
    struct Case {
        const char* locale;
        bool supported;
    };
    // Rows marked as supported are compared with this probe, so the test holds on machines with
    // and without the model.
    const bool modelThere = SpeechVoiceRecognition("en", input).isSupported();
    // "eng", "ca_ES" and "Cy" show that a matching beginning is not enough: the language part must
    // be exactly "en", or the name must be C or POSIX. Both "_" and "-" may separate the region.
    for (const Case c : {Case{"fr_FR.UTF-8", false}, Case{"de", false}, Case{"", false}, Case{"eng", false},
                         Case{"ca_ES.UTF-8", false}, Case{"Cy", false}, Case{"en_GB.UTF-8", true},
                         Case{"en-US", true}, Case{"C", true}, Case{"C.UTF-8", true}, Case{"POSIX", true}}) {
        SCOPED_TRACE(c.locale);
        SpeechVoiceRecognition recognition(c.locale, input, SpeechVoiceRecognition::defaultModelFolder(),
                                           kModule);
        EXPECT_EQ(recognition.isSupported(), c.supported && modelThere);
        // The language reason is expected even where the model is missing too, so the language has
        // to be judged before the model.
        if (!c.supported) {
            EXPECT_EQ(recognition.unavailableReason(), "Voice input understands English only.");
        }
        if (recognition.isSupported()) {
            EXPECT_EQ(recognition.unavailableReason(), "");
        } else {
            // Reached for a refused language and also for English without its model; both must
            // fail in the same way.
            EXPECT_EQ(startFailure(recognition), VoiceError::Kind::notSupported);
            EXPECT_EQ(recognition.authorizationStatus(), VoiceAuthorization::denied);
        }
    }
    TempDir empty;
    // The C locale passes the language check, so the empty folder is the one thing left to refuse.
    const SpeechVoiceRecognition withoutModel("C", input, empty.path());
    EXPECT_FALSE(withoutModel.isSupported()) << "no model, no dictation";
    EXPECT_EQ(withoutModel.unavailableReason(),
              "Voice input needs the English speech model, which is not installed in " +
                  empty.path().string() + ".");
    EXPECT_TRUE(input->calls.empty()) << "nothing touched the source";
}

TEST_F(SpeechRecognitionTest, PermissionsFollowTheModelAndTheInputDevice) {
    auto input = std::make_shared<FileAudioInput>(AudioInput::Format{16000, 1}, std::vector<std::int16_t>{});
    SpeechVoiceRecognition recognition("en_US", input, SpeechVoiceRecognition::defaultModelFolder(), kModule);
    EXPECT_EQ(recognition.authorizationStatus(), VoiceAuthorization::authorized);
    EXPECT_EQ(recognition.unavailableReason(), "");
    // The same recognizer must now answer differently, so the device has to be looked up on each
    // query and not remembered from construction.
    input->device = false;
    EXPECT_EQ(recognition.authorizationStatus(), VoiceAuthorization::denied);
    EXPECT_EQ(recognition.requestAuthorization(), VoiceAuthorization::denied);
    EXPECT_EQ(recognition.unavailableReason(), "Voice input needs a microphone, and none was found.");
}

TEST_F(SpeechRecognitionTest, ASourceWithoutAUsableFormatIsNotAvailableAndLeavesNoFeed) {
    // One format has a zero rate, the other zero channels. The source does hold samples, so the
    // format alone causes the refusal, and it must come before a feed is installed.
    for (const AudioInput::Format format : {AudioInput::Format{0, 1}, AudioInput::Format{16000, 0}}) {
        auto input = std::make_shared<FileAudioInput>(format, std::vector<std::int16_t>(4096));
        SpeechVoiceRecognition recognition("en_US", input, SpeechVoiceRecognition::defaultModelFolder(),
                                           kModule);
        EXPECT_EQ(startFailure(recognition), VoiceError::Kind::notAvailable);
        EXPECT_TRUE(input->calls.empty());
    }
    // A source that cannot start: its feed is removed again, and the next start works.
    auto input =
        std::make_shared<FileAudioInput>(AudioInput::Format{16000, 1}, std::vector<std::int16_t>(4096));
    input->failStart = true;
    SpeechVoiceRecognition recognition("en_US", input, SpeechVoiceRecognition::defaultModelFolder(), kModule);
    EXPECT_EQ(startFailure(recognition), VoiceError::Kind::notAvailable);
    EXPECT_FALSE(input->feedInstalled());
    input->failStart = false;
    // Reuses the recognizer whose start just failed: a source failure must not stick, unlike a
    // module that could not be loaded.
    VoiceHandle handle = recognition.start([](std::string) {});
    input->waitUntilPlayed();
    handle.stop();
}

TEST_F(SpeechRecognitionTest, SessionsGiveTheWholeTextSoFarEachFromEmptyWithOneFeed) {
    const auto speech = spoken(dir.path(), QStringLiteral("hello world, this is a test of dictation"));
    if (!speech) GTEST_SKIP() << "espeak-ng is not installed";
    auto input = std::make_shared<FileAudioInput>(speech->format, speech->samples);
    // One recognizer serves both rounds, so text or a feed left over from the first would show up
    // in the second.
    SpeechVoiceRecognition recognition("en_US", input, SpeechVoiceRecognition::defaultModelFolder(), kModule);

    std::vector<std::vector<std::string>> sessions;
    for (int round = 0; round < 2; ++round) {
        Partials partials;
        // Clears the log so that the expected sequence covers one round. The leading "remove" is
        // expected even in the first round, when no feed is installed yet.
        input->calls.clear();
        VoiceHandle handle = recognition.start(partials.callback());
        input->waitUntilPlayed();
        handle.stop();
        EXPECT_EQ(input->calls, (std::vector<std::string>{"remove", "install", "start", "remove", "stop"}))
            << "a feed replaced, never stacked; a stop removes the feed before the capture stops";
        EXPECT_FALSE(input->feedInstalled());
        std::lock_guard lock(partials.mutex);
        sessions.push_back(partials.texts);
    }
    EXPECT_EQ(input->stackedFeeds, 0);
    ASSERT_FALSE(sessions[0].empty()) << "speech gives text";
    for (std::size_t i = 1; i < sessions[0].size(); ++i) {
        EXPECT_NE(sessions[0][i], sessions[0][i - 1]) << "a partial comes only when the text changed";
    }
    // Eight words are spoken. Asking for three leaves room for misheard words and still rules out
    // a text that holds just the latest piece.
    EXPECT_GE(wordCount(sessions[0].back()), 3u) << "the text so far, not a piece";
    // The second session hears the same speech from its start: its first text is no longer than
    // the first session's first few words and never carries the first session's text.
    ASSERT_FALSE(sessions[1].empty());
    // Text carried over from round one would make this first partial at least as long as the
    // earlier final text.
    EXPECT_LT(wordCount(sessions[1].front()), wordCount(sessions[0].back()));
    EXPECT_FALSE(sessions[1].front().starts_with(sessions[0].back()));
    for (std::size_t f : input->bufferFrames) EXPECT_LE(f, 1024u);
}

TEST_F(SpeechRecognitionTest, BadInputEndsCleanly) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-30000, 30000);
    // Takes a count of samples, not frames, and moves the shared generator on, so the cases get
    // different noise.
    const auto noiseOf = [&](std::size_t n) {
        std::vector<std::int16_t> out(n);
        for (auto& s : out) s = static_cast<std::int16_t>(noise(random));
        return out;
    };
    struct Case {
        const char* name;
        AudioInput::Format format;
        std::vector<std::int16_t> samples;
        std::optional<int> failAfter;
    };
    // Lengths are in samples: two seconds of 48 kHz stereo is 48000 * 2 * 2 = 192,000. The odd
    // case has 44,101 samples for two channels, which is 22,050 whole frames and half a frame left
    // over.
    const std::vector<Case> cases = {
        {"silence", {16000, 1}, std::vector<std::int16_t>(16000 * 2), std::nullopt},
        {"white noise", {16000, 1}, noiseOf(16000 * 2), std::nullopt},
        {"no bytes", {16000, 1}, {}, std::nullopt},
        {"fails mid-stream", {16000, 1}, noiseOf(16000 * 2), 3},
        {"48 kHz stereo", {48000, 2}, noiseOf(48000 * 2 * 2), std::nullopt},
        {"odd sample count", {44100, 2}, noiseOf(44100 + 1), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = std::make_shared<FileAudioInput>(c.format, c.samples);
        input->failAfterBuffers = c.failAfter;
        SpeechVoiceRecognition recognition("en_US", input, SpeechVoiceRecognition::defaultModelFolder(),
                                           kModule);
        Partials partials;
        VoiceHandle handle = recognition.start(partials.callback());
        input->waitUntilPlayed();
        handle.stop();
        std::lock_guard lock(partials.mutex);
        // Noise may be heard as words, so text is allowed here but never an empty one. Silence and
        // an empty source must give no partial at all.
        for (const auto& text : partials.texts) EXPECT_FALSE(text.empty());
        // The std::string makes this a comparison of characters; two char pointers would be
        // compared by address.
        if (c.samples.empty() || c.name == std::string("silence")) {
            EXPECT_TRUE(partials.texts.empty());
        }
    }
}

TEST_F(SpeechRecognitionTest, AModuleThatDoesNotOpenMakesDictationUnsupportedWithTheReason) {
    const std::filesystem::path textFile = dir.path() / "kelvra-dictation.so";
    {
        // The inner scope closes the stream, so the text is on disk before the recognizer tries to
        // open the file.
        std::ofstream out(textFile);
        out << "not a shared object\n";
    }
    struct Case {
        const char* name;
        std::filesystem::path module;
        const char* reason;  // a piece of loadError()
    };
    // Each row pairs a module path with words its error must contain. Bare, relative and empty
    // names must be refused for not being absolute, since what they lead to would depend on the
    // search path or the working directory. The text file is matched by its name alone, as the
    // rest of the wording may come from the system.
    const std::vector<Case> cases = {
        {"missing", dir.path() / "absent" / "kelvra-dictation.so", "absent"},
        {"relative name", "kelvra-dictation.so", "no absolute path"},
        {"relative path", "./kelvra-dictation.so", "no absolute path"},
        {"empty", "", "no absolute path"},
        {"a text file", textFile, "kelvra-dictation.so"},
        {"another shared object", KELVRA_TEST_MODULE_WITHOUT_ENTRY, "is not the expected module"},
        {"another version", KELVRA_TEST_DICTATION_MODULE_OF_ANOTHER_VERSION, "another version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto input =
            std::make_shared<FileAudioInput>(AudioInput::Format{16000, 1}, std::vector<std::int16_t>(4096));
        SpeechVoiceRecognition recognition("en_US", input, SpeechVoiceRecognition::defaultModelFolder(),
                                           c.module);
        // Support is judged from language and model until the first start tries the module; that
        // failed load then turns it off for this recognizer.
        ASSERT_TRUE(recognition.isSupported()) << "nothing is opened before the first start";
        EXPECT_EQ(startFailure(recognition), VoiceError::Kind::notSupported);
        EXPECT_FALSE(recognition.isSupported());
        EXPECT_EQ(recognition.authorizationStatus(), VoiceAuthorization::denied);
        const std::string error = recognition.loadError();
        EXPECT_TRUE(error.starts_with("The dictation recognizer could not be loaded")) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(recognition.unavailableReason(), error) << "the reason the user is given";
        EXPECT_EQ(startFailure(recognition), VoiceError::Kind::notSupported) << "and stays so";
        // Covers both failed starts, so the module must be loaded before the source is used.
        EXPECT_TRUE(input->calls.empty()) << "the source is never touched";
    }
}

}  // namespace
}  // namespace kelvra::test
