#include <gtest/gtest.h>

#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QTest>
#include <fstream>

#include "data/media/module_media_tools.h"
#include "presentation/design/design_environment.h"
#include "presentation/views/media/audio_player_view.h"
#include "presentation/views/media/qt/qt_media_playback.h"
#include "private_sound_server.h"
#include "support/media/media_fixtures.h"
#include "support/temp_home.h"

namespace kelvra {
namespace {

// Before the first test: the narrated-video test of this program makes a player too.
[[maybe_unused]] const auto* const kSoundServer =
    ::testing::AddGlobalTestEnvironment(new test::PrivateSoundServer);

bool backendAvailable() {
    QMediaPlayer probe;
    return probe.isAvailable();
}

// The players read a length the back end leaves unknown through the media module, as in the
// application.
std::unique_ptr<MediaPlayback> makePlayback(MediaPlayback::Kind kind) {
    static const auto tools = std::make_shared<media::ModuleMediaTools>(KELVRA_MEDIA_MODULE);
    return makeQtMediaPlayback(kind, tools);
}

// Waits until loading has settled either way.
bool settled(MediaPlayback& playback) {
    return QTest::qWaitFor(
        [&] {
            return playback.status() == MediaPlayback::Status::loaded ||
                   playback.status() == MediaPlayback::Status::failed;
        },
        20000);
}

TEST(QtMediaPlayback, GeneratedFilesLoadWithTheirLength) {
    if (!backendAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    test::TempDir dir;
    test::writeMediaFixture(dir / "clip.mp4", {.videoSeconds = 2.0, .audioSeconds = 2.0, .toneHz = 440});
    test::writeMp3Fixture(dir / "narration.mp3", 1.5, 660);
    struct Row {
        const char* name;
        std::filesystem::path file;
        MediaPlayback::Kind kind;
        double seconds;
    };
    const Row rows[] = {
        {"H.264 video with AAC sound", dir / "clip.mp4", MediaPlayback::Kind::video, 2.0},
        {"MP3 narration", dir / "narration.mp3", MediaPlayback::Kind::sound, 1.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto playback = makePlayback(row.kind);
        const QUrl source = QUrl::fromLocalFile(QString::fromStdString(row.file.string()));
        playback->setSource(source);
        EXPECT_EQ(playback->source(), source);
        ASSERT_TRUE(settled(*playback));
        ASSERT_EQ(playback->status(), MediaPlayback::Status::loaded);
        EXPECT_NEAR(playback->duration(), row.seconds, 0.15);
        EXPECT_FALSE(playback->isPlaying()) << "loading must not start playback";
        EXPECT_DOUBLE_EQ(playback->position(), 0);
    }
}

TEST(QtMediaPlayback, FilesThatCannotBeDecodedFail) {
    if (!backendAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    test::TempDir dir;
    std::ofstream(dir / "text.mp3") << "This is a note, not a narration.\n";
    std::ofstream(dir / "empty.mp4").flush();
    struct Row {
        const char* name;
        std::filesystem::path file;
        MediaPlayback::Kind kind;
    };
    const Row rows[] = {
        {"a text file named .mp3", dir / "text.mp3", MediaPlayback::Kind::sound},
        {"a 0-byte MP4", dir / "empty.mp4", MediaPlayback::Kind::video},
        {"a missing file", dir / "missing.mp3", MediaPlayback::Kind::sound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto playback = makePlayback(row.kind);
        playback->setSource(QUrl::fromLocalFile(QString::fromStdString(row.file.string())));
        ASSERT_TRUE(settled(*playback));
        EXPECT_EQ(playback->status(), MediaPlayback::Status::failed);
        playback->play();  // harmless
        EXPECT_FALSE(playback->isPlaying());
    }
}

TEST(QtMediaPlayback, TheNarrationStripShowsTheLengthOfARealFile) {
    if (!backendAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    test::TempDir dir;
    test::writeMp3Fixture(dir / "narration.mp3", 65.2, 440, 8000);
    DesignEnvironment design;
    MediaPlayerServices services;
    services.makePlayback = makePlayback;
    AudioPlayerView strip(design, services, QString::fromStdString((dir / "narration.mp3").string()));
    strip.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.duration() > 0; }, 20000));
    EXPECT_EQ(strip.timeLabel()->text(), QStringLiteral("1:05"));
    EXPECT_TRUE(strip.slider()->isVisible());
}

}  // namespace
}  // namespace kelvra
