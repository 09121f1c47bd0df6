#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "app/audio_module/module_audio.h"
#include "data/media/module_media_tools.h"
#include "private_sound_server.h"
#include "shared/runtime_module.h"
#include "step_deadline.h"
#include "support/media/media_fixtures.h"
#include "support/slow_build.h"
#include "support/temp_home.h"

namespace kelvra {
namespace {

using audio::AudioModuleLoader;

// What is not the sound module, each with the words its error must carry.
struct NotTheModule {
    const char* name;
    std::filesystem::path path;
    const char* reason;
};

std::vector<NotTheModule> filesThatAreNotTheSoundModule(const test::TempDir& dir) {
    const auto text = dir / "kelvra-audio.so";
    std::ofstream(text) << "not a shared object";
    return {
        {"missing", dir / "absent" / "kelvra-audio.so", "No such file"},
        {"relative name", "kelvra-audio.so", "no absolute path"},
        {"dot path", "./kelvra-audio.so", "no absolute path"},
        {"empty", "", "no absolute path"},
        {"a text file", text, "could not be loaded ("},
        {"without the entry point", KELVRA_TEST_MODULE_WITHOUT_ENTRY, "is not the expected module"},
        {"of another version", KELVRA_TEST_AUDIO_MODULE_OF_ANOTHER_VERSION, "another version"},
    };
}

// Without the module nothing crashes and nothing pretends to work: no microphone (and a start says
// why), read-aloud fails each utterance after the call and says why, media never loads; each use
// tries the module again.
TEST(SoundModule, WithoutTheModuleThereIsNoMicrophoneNoSpeechAndNoPlayback) {
    test::TempDir dir;
    const auto clip = dir / "narration.mp3";
    test::writeMp3Fixture(clip, 0.5, 440);
    for (const auto& row : filesThatAreNotTheSoundModule(dir)) {
        SCOPED_TRACE(row.name);
        auto loader = std::make_shared<AudioModuleLoader>(row.path);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                loader->module();
                ADD_FAILURE() << "opened";
            } catch (const RuntimeModuleUnavailable& error) {
                EXPECT_NE(std::string(error.what()).find("sound system"), std::string::npos) << error.what();
                EXPECT_NE(std::string(error.what()).find(row.reason), std::string::npos) << error.what();
            }
        }

        audio::ModuleAudioInput input(loader);
        EXPECT_FALSE(input.hasDevice());
        EXPECT_EQ(input.format().sampleRate, 0);
        input.installFeed(256, [](std::span<const std::int16_t>) { ADD_FAILURE() << "fed"; });
        try {
            input.start();
            ADD_FAILURE() << "started";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(row.reason), std::string::npos) << error.what();
        }
        input.removeFeed();

        auto speech = audio::makeSynthesizer(*loader);
        int finishes = 0;
        std::optional<std::string> failure;
        speech->setOnFinish([&](const std::optional<std::string>& f) {
            ++finishes;
            failure = f;
        });
        speech->speak("First");
        EXPECT_EQ(finishes, 0) << "the finish comes after the call, not inside it";
        QTRY_COMPARE(finishes, 1);
        ASSERT_TRUE(failure.has_value()) << "an utterance nobody heard ended as if spoken";
        EXPECT_NE(failure->find("sound system"), std::string::npos) << *failure;
        speech->speak("Cut");
        speech->stop();
        QCoreApplication::processEvents();
        EXPECT_EQ(finishes, 1) << "a cut utterance is not a finish";

        auto playback = audio::makePlayback(*loader, MediaPlayback::Kind::sound, nullptr);
        int changes = 0;
        QObject::connect(playback.get(), &MediaPlayback::statusChanged, [&] { ++changes; });
        playback->setSource(QUrl::fromLocalFile(QString::fromStdString(clip.string())));
        EXPECT_EQ(playback->status(), MediaPlayback::Status::failed);
        EXPECT_EQ(changes, 1);
        playback->play();
        EXPECT_FALSE(playback->isPlaying());
    }
}

// The real module, opened from its path as the application opens it beside the executable: its
// player's signals reach the application's connections (the module has its own copy of the
// player interface), the media loads with its length, and the microphone is the one Qt sees.
// Each step runs under `deadline`: a call that blocks inside Qt Multimedia (waiting for a sound
// server that does not answer) ends the test program within the step's bound. False when Qt
// Multimedia has no media back end on this machine.
bool openThePlayersAndTheMicrophone(test::StepDeadline& deadline) {
    deadline.step("a player of Qt Multimedia");
    if (!QMediaPlayer().isAvailable()) return false;
    deadline.step("opening the module");
    auto loader = std::make_shared<AudioModuleLoader>(KELVRA_AUDIO_MODULE);
    EXPECT_EQ(&loader->module(), &loader->module());

    deadline.step("the microphone");
    audio::ModuleAudioInput input(loader);
    EXPECT_EQ(input.hasDevice(), !QMediaDevices::defaultAudioInput().isNull());

    deadline.step("the module's player of a narration");
    test::TempDir dir;
    const auto clip = dir / "narration.mp3";
    test::writeMp3Fixture(clip, 1.5, 660);
    const auto tools = std::make_shared<media::ModuleMediaTools>(KELVRA_MEDIA_MODULE);
    auto playback = audio::makePlayback(*loader, MediaPlayback::Kind::sound, tools);
    int statusChanges = 0;
    QObject::connect(playback.get(), &MediaPlayback::statusChanged, [&] { ++statusChanges; });
    playback->setSource(QUrl::fromLocalFile(QString::fromStdString(clip.string())));
    EXPECT_GE(statusChanges, 1);
    deadline.step("loading the narration");
    EXPECT_TRUE(QTest::qWaitFor([&] { return playback->status() != MediaPlayback::Status::loading; },
                                test::scaledWait(10000)));
    EXPECT_EQ(playback->status(), MediaPlayback::Status::loaded);
    EXPECT_NEAR(playback->duration(), 1.5, 0.2);
    EXPECT_GE(statusChanges, 2);
    deadline.step("letting go of the player and the microphone");
    return true;
}

// How long one step may take: each takes about a second on a busy machine.
constexpr std::chrono::seconds kStepBound{15};

TEST(SoundModule, ThePlayersAndTheMicrophoneComeFromTheModule) {
    test::StepDeadline deadline(kStepBound);
    if (!openThePlayersAndTheMicrophone(deadline))
        GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
}

// A sound server that stops answering keeps Qt Multimedia waiting without end (for the list of
// devices, for a player's sound output): the test above then fails within a step's bound, in a
// program of its own, and says which step hung.
TEST(SoundModuleDeathTest, ASoundServerThatStopsAnsweringFailsTheStepItHangs) {
    if (!test::PrivateSoundServer::running()) GTEST_SKIP() << "no sound server of the test's own";
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            test::PrivateSoundServer::running()->stopAnswering();
            test::StepDeadline deadline(std::chrono::seconds(2));
            openThePlayersAndTheMicrophone(deadline);
            std::exit(0);
        },
        "SoundModuleDeathTest.ASoundServerThatStopsAnsweringFailsTheStepItHangs: the step \"[^\"]+\" did not "
        "return within [0-9]+ ms");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace kelvra
