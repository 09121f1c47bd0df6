/*
 * Muxes a generated narration with a generated clip and loads the result in a real Qt Multimedia
 * player, which must find picture, sound and the video's length.
 */
#include <gtest/gtest.h>

#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTest>
#include <QUrl>

#include "data/media/narration_muxer.h"
#include "support/media/media_fixtures.h"
#include "support/temp_home.h"

namespace kelvra {
namespace {

TEST(NarratedVideoPlayback, QtMultimediaLoadsTheOutputWithItsLength) {
    test::TempDir dir;
    test::writeMediaFixture(dir / "video.mp4", {.videoSeconds = 2.0, .audioSeconds = 2.0, .toneHz = 440});
    test::writeMediaFixture(dir / "narration.m4a", {.audioSeconds = 2.6, .toneHz = 880, .sampleRate = 24000});
    const auto out = NarrationMuxer::mux(dir / "narration.m4a", dir / "video.mp4");

    QMediaPlayer player;
    if (!player.isAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    player.setSource(QUrl::fromLocalFile(QString::fromStdString(out.string())));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Invalid media ends the wait too, so a failed load reports the player's error at once
            // instead of using up the 20 s.
            return player.mediaStatus() == QMediaPlayer::LoadedMedia ||
                   player.mediaStatus() == QMediaPlayer::InvalidMedia;
        },
        20000));
    ASSERT_EQ(player.mediaStatus(), QMediaPlayer::LoadedMedia) << player.errorString().toStdString();
    EXPECT_TRUE(player.hasVideo());
    EXPECT_TRUE(player.hasAudio());
    // In milliseconds: 1900 to 2100 passes, while an output running on to the narration's 2.6 s
    // would give about 2600 and fail.
    EXPECT_NEAR(player.duration(), 2000, 100);
}

}  // namespace
}  // namespace kelvra
