#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <functional>

#include "presentation/design/design_environment.h"
#include "presentation/views/media/audio_player_view.h"
#include "presentation/views/media/video_player_view.h"
#include "support/fake_media_playback.h"
#include "support/manual_timers.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

// A click on the track of either player's position slider seeks where it lands (not a page step
// toward it, which over a 5 s narration lands on its end), and Play goes on from there.
TEST(PlayerSliders, AClickOnTheTrackSeeksWhereItLandsAndPlayGoesOnFromThere) {
    struct Row {
        const char* name;
        bool video;
        double seconds;
        double fraction;  // of the slider's width, where the click lands
    };
    const Row rows[] = {
        {"a narration of 5 s, a fifth in", false, 5, 0.2},
        {"a narration of 5 s, half way", false, 5, 0.5},
        {"a narration of 90 s, near the end", false, 90, 0.9},
        {"a video of 100 s, 30 % in", true, 100, 0.3},
        {"a video of 4 s, three quarters in", true, 4, 0.75},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DesignEnvironment design;
        FakePlaybackFactory playbacks;
        MediaPlayerServices services;
        services.makePlayback = playbacks.function();
        services.timers = std::make_shared<ManualTimers>();
        std::unique_ptr<QWidget> player;
        QSlider* slider = nullptr;
        QAbstractButton* play = nullptr;
        if (row.video) {
            auto view = std::make_unique<VideoPlayerView>(design, services, QStringLiteral("file:///v.mp4"));
            view->resize(480, 300);
            slider = view->playerView()->slider();
            play = view->playerView()->playButton();
            player = std::move(view);
        } else {
            auto strip = std::make_unique<AudioPlayerView>(design, services, QStringLiteral("file:///n.mp3"));
            strip->resize(360, 44);
            slider = strip->slider();
            play = strip->playButton();
            player = std::move(strip);
        }
        player->show();
        ASSERT_NE(playbacks.last(), nullptr);
        FakeMediaPlayback& media = *playbacks.last();
        media.finishLoading(row.seconds);
        QApplication::processEvents();
        ASSERT_TRUE(slider->isVisible() && slider->isEnabled());

        const QPoint where(static_cast<int>(std::lround(slider->width() * row.fraction)),
                           slider->height() / 2);
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, where);
        const double expected = row.seconds * row.fraction;
        // Within the handle's half width of the spot, at the slider's scale.
        EXPECT_NEAR(media.position(), expected, 0.06 * row.seconds);
        EXPECT_FALSE(slider->isSliderDown());

        QTest::mouseClick(play, Qt::LeftButton);
        EXPECT_TRUE(media.isPlaying());
        EXPECT_NEAR(media.position(), expected, 0.06 * row.seconds) << "Play started elsewhere";
    }
}

}  // namespace
