#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "presentation/design/design_environment.h"
#include "presentation/views/media/video_player_view.h"
#include "support/fake_media_playback.h"
#include "support/manual_timers.h"
#include "support/png_grab.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

const QString kFirst = QStringLiteral("file:///media/videos/first.mp4");
const QString kSecond = QStringLiteral("file:///media/videos/second.mp4");

class VideoPlayerViewTest : public ::testing::Test {
protected:
    VideoPlayerView& makeView(const QString& url) {
        MediaPlayerServices services;
        services.makePlayback = playbacks.function();
        services.timers = timers;
        view = std::make_unique<VideoPlayerView>(design, services, url);
        return *view;
    }
    FakeMediaPlayback& player() { return *playbacks.last(); }
    ScrollThroughPlayerView& bar() { return *view->playerView(); }

    DesignEnvironment design;
    FakePlaybackFactory playbacks;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::unique_ptr<VideoPlayerView> view;
};

TEST_F(VideoPlayerViewTest, StartsPausedAtTheBeginningAndNeverPlaysByItself) {
    makeView(kFirst);
    view->show();
    ASSERT_EQ(playbacks.made.size(), 1u);
    EXPECT_EQ(player().kind(), MediaPlayback::Kind::video);
    player().finishLoading(42);
    QCoreApplication::processEvents();
    EXPECT_EQ(player().calls, std::vector<std::string>{"source " + kFirst.toStdString()});
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(bar().timeLabel()->text(), QStringLiteral("0:00 / 0:42"));
    EXPECT_EQ(bar().playButton()->accessibleName(), QStringLiteral("Play"));
}

TEST_F(VideoPlayerViewTest, TheSameAddressKeepsThePlayerAndAnotherGivesAFreshPausedOne) {
    makeView(kFirst);
    FakeMediaPlayback* first = &player();
    first->finishLoading(42);
    QTest::mouseClick(bar().playButton(), Qt::LeftButton);
    first->moveTo(7.5);
    ASSERT_TRUE(first->isPlaying());

    view->setUrl(kFirst);
    EXPECT_EQ(playbacks.made.size(), 1u);
    EXPECT_EQ(view->playback(), first);
    EXPECT_TRUE(first->isPlaying());
    EXPECT_DOUBLE_EQ(first->position(), 7.5);
    EXPECT_EQ(bar().playButton()->accessibleName(), QStringLiteral("Pause"));

    // A plain path of the same file is the same address.
    view->setUrl(QStringLiteral("/media/videos/first.mp4"));
    EXPECT_EQ(view->playback(), first);

    view->setUrl(kSecond);
    ASSERT_EQ(playbacks.made.size(), 2u);
    FakeMediaPlayback* second = &player();
    EXPECT_EQ(view->playback(), second);
    EXPECT_EQ(second->source(), QUrl(kSecond));
    EXPECT_FALSE(second->isPlaying());
    EXPECT_DOUBLE_EQ(second->position(), 0);
    EXPECT_EQ(bar().playButton()->accessibleName(), QStringLiteral("Play"));
    EXPECT_EQ(first->calls.back(), "stop") << "the old video went on playing";
}

TEST_F(VideoPlayerViewTest, TheBarPlaysPausesAndSeeks) {
    makeView(kFirst);
    view->show();
    player().finishLoading(100);
    QTest::mouseClick(bar().playButton(), Qt::LeftButton);
    EXPECT_TRUE(player().isPlaying());
    player().moveTo(61);
    EXPECT_EQ(bar().slider()->value(), 61000);
    EXPECT_EQ(bar().timeLabel()->text(), QStringLiteral("1:01 / 1:40"));

    bar().slider()->setSliderDown(true);
    bar().slider()->setValue(30000);
    player().moveTo(61.5);
    EXPECT_EQ(bar().slider()->value(), 30000) << "playback moved the slider under the drag";
    bar().slider()->setSliderDown(false);
    EXPECT_DOUBLE_EQ(player().position(), 30);

    bar().playButton()->setFocus();
    QTest::keyClick(bar().playButton(), Qt::Key_Space);
    EXPECT_FALSE(player().isPlaying());
}

// A back end may report positions past the length the bar shows: the clock stops at that length,
// as the slider does, and reads the position again once the length grows past it.
TEST_F(VideoPlayerViewTest, TheClockNeverPassesTheLengthItShows) {
    makeView(kFirst);
    view->show();
    player().finishLoading(30);
    QTest::mouseClick(bar().playButton(), Qt::LeftButton);
    player().moveTo(31.5);
    EXPECT_EQ(bar().timeLabel()->text().toStdString(), "0:30 / 0:30");
    EXPECT_EQ(bar().timeLabel()->accessibleName().toStdString(), "0:30 / 0:30");
    EXPECT_EQ(bar().slider()->value(), bar().slider()->maximum());

    player().finishLoading(40);
    EXPECT_EQ(bar().timeLabel()->text().toStdString(), "0:31 / 0:40");
    EXPECT_EQ(bar().slider()->value(), 31500);
}

TEST_F(VideoPlayerViewTest, AVideoThatCannotLoadLeavesAnInertBar) {
    makeView(QStringLiteral("file:///media/videos/empty.mp4"));
    view->show();
    player().failLoading();
    EXPECT_FALSE(bar().slider()->isEnabled());
    QTest::mouseClick(bar().playButton(), Qt::LeftButton);
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(bar().timeLabel()->text(), QStringLiteral("0:00 / 0:00"));
}

// Play pressed while the video loads is kept: the button shows Pause meanwhile and the video plays
// once, as soon as it has loaded. A second press takes the Play back; a load that fails shows the
// failure and plays nothing.
TEST_F(VideoPlayerViewTest, PlayPressedWhileLoadingPlaysOnceLoaded) {
    struct Row {
        const char* name;
        int presses;
        bool loads;
        bool plays;
        const char* button;
    };
    const Row rows[] = {
        {"Play, then loaded", 1, true, true, "Pause"},
        {"Play and Pause, then loaded", 2, true, false, "Play"},
        {"Play, Pause and Play, then loaded", 3, true, true, "Pause"},
        {"Play, then the load fails", 1, false, false, "Play"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        playbacks.made.clear();
        makeView(kFirst);
        view->show();
        ASSERT_EQ(player().status(), MediaPlayback::Status::loading);
        for (int press = 0; press < row.presses; ++press) {
            QTest::mouseClick(bar().playButton(), Qt::LeftButton);
            EXPECT_EQ(bar().playButton()->accessibleName().toStdString(), press % 2 == 0 ? "Pause" : "Play");
        }
        EXPECT_EQ(bar().timeLabel()->text(), QStringLiteral("0:00 / 0:00"));
        if (row.loads) {
            player().finishLoading(600);
        } else {
            player().failLoading();
        }
        EXPECT_EQ(player().isPlaying(), row.plays);
        EXPECT_EQ(std::count(player().calls.begin(), player().calls.end(), "play"), row.plays ? 1 : 0);
        EXPECT_EQ(bar().playButton()->accessibleName().toStdString(), row.button);
        EXPECT_EQ(bar().showsFailure(), !row.loads);
        EXPECT_EQ(playbacks.made.size(), 1u) << "the video was loaded again";
        if (row.loads) {
            EXPECT_EQ(bar().timeLabel()->text(), QStringLiteral("0:00 / 10:00"));
        }

        // Loaded (or failed) once more, as a back end may say: it is not played again.
        emit player().statusChanged();
        EXPECT_EQ(std::count(player().calls.begin(), player().calls.end(), "play"), row.plays ? 1 : 0);
        view.reset();
    }
}

// The back end gives up on the video after Play (a stream error while the window was busy): the
// bar says so instead of keeping "Pause" over a frozen picture, and Play loads it again and plays.
TEST_F(VideoPlayerViewTest, AVideoThatFailsAfterPlayShowsItAndPlayTriesAgain) {
    makeView(kFirst);
    view->show();
    player().finishLoading(42);
    QImage frame(32, 18, QImage::Format_RGB32);
    frame.fill(Qt::red);
    player().setFrame(frame);
    QTest::mouseClick(bar().playButton(), Qt::LeftButton);
    player().moveTo(1.5);
    ASSERT_EQ(bar().playButton()->accessibleName(), QStringLiteral("Pause"));

    player().failPlaying();
    EXPECT_EQ(bar().playButton()->accessibleName(), QStringLiteral("Play"));
    EXPECT_TRUE(bar().showsFailure());
    EXPECT_EQ(bar().surface()->accessibleName(),
              QStringLiteral("This video could not be played. Play to try again."));
    EXPECT_FALSE(bar().playButton()->accessibleDescription().isEmpty());

    // Play again: a new player of the same video (a second failure keeps the way open), played
    // once loaded.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        FakeMediaPlayback* failed = &player();
        QTest::mouseClick(bar().playButton(), Qt::LeftButton);
        ASSERT_EQ(playbacks.made.size(), 2u + attempt);
        EXPECT_NE(&player(), failed);
        EXPECT_EQ(view->playback(), &player());
        EXPECT_EQ(player().calls, std::vector<std::string>{"source " + kFirst.toStdString()});
        EXPECT_FALSE(bar().showsFailure()) << "loading again";
        if (attempt == 0) {
            player().failLoading();
            EXPECT_TRUE(bar().showsFailure());
            EXPECT_EQ(player().calls.size(), 1u) << "nothing to play";
            continue;
        }
        player().finishLoading(42);
        EXPECT_EQ(player().calls.back(), "play");
        EXPECT_TRUE(player().isPlaying());
        EXPECT_EQ(bar().playButton()->accessibleName(), QStringLiteral("Pause"));
        EXPECT_TRUE(bar().playButton()->accessibleDescription().isEmpty());
    }
}

// Play on a video that played to its end plays it again from a fresh load of the same address,
// time after time: a back end's player played again from its end may play nothing and never end.
// A player that sits at the length while it says it plays, with no progress for about a second,
// has ended too; a pause by the user, a stall short of the end and a seek after the end do not
// make a fresh load.
TEST_F(VideoPlayerViewTest, PlayAtTheEndPlaysTheVideoAgainFromAFreshLoad) {
    using std::chrono::milliseconds;
    struct Row {
        const char* name;
        bool backEndSaysItEnded;
    };
    const Row rows[] = {
        {"the back end says it ended", true},
        {"the back end stays playing at the length", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        playbacks.made.clear();
        makeView(kFirst);
        view->show();
        player().finishLoading(3);
        QTest::mouseClick(bar().playButton(), Qt::LeftButton);
        player().moveTo(1.0);
        timers->advance(milliseconds(3000));
        EXPECT_TRUE(player().isPlaying()) << "a stall short of the end counts as the end";
        QTest::mouseClick(bar().playButton(), Qt::LeftButton);
        ASSERT_FALSE(player().isPlaying());
        QTest::mouseClick(bar().playButton(), Qt::LeftButton);
        EXPECT_EQ(playbacks.made.size(), 1u) << "Play after a pause loaded the video again";
        ASSERT_TRUE(player().isPlaying());

        for (int replay = 1; replay <= 3; ++replay) {
            SCOPED_TRACE(replay);
            FakeMediaPlayback* ended = &player();
            if (row.backEndSaysItEnded) {
                ended->reachEnd();
            } else {
                // Near the end it still moves on; at the length it stops moving.
                ended->moveTo(2.7);
                timers->advance(milliseconds(600));
                ended->moveTo(2.9);
                timers->advance(milliseconds(600));
                ended->moveTo(3.0);
                timers->advance(milliseconds(600));
                EXPECT_TRUE(ended->isPlaying()) << "ended while it was still moving";
                timers->advance(milliseconds(1000));
            }
            EXPECT_FALSE(ended->isPlaying());
            EXPECT_EQ(bar().playButton()->accessibleName(), QStringLiteral("Play"));
            EXPECT_EQ(bar().timeLabel()->text(), QStringLiteral("0:03 / 0:03"));

            QTest::mouseClick(bar().playButton(), Qt::LeftButton);
            ASSERT_EQ(playbacks.made.size(), 1u + replay) << "Play at the end kept the ended player";
            EXPECT_EQ(ended->calls.back(), "stop");
            EXPECT_EQ(player().calls, std::vector<std::string>{"source " + kFirst.toStdString()});
            EXPECT_FALSE(bar().showsFailure());
            player().finishLoading(3);
            EXPECT_EQ(player().calls.back(), "play");
            EXPECT_TRUE(player().isPlaying());
            EXPECT_EQ(bar().playButton()->accessibleName(), QStringLiteral("Pause"));
        }

        // After the end, a seek plays from where it lands on the same player.
        player().reachEnd();
        bar().slider()->setValue(1000);
        QTest::mouseClick(bar().playButton(), Qt::LeftButton);
        EXPECT_EQ(playbacks.made.size(), 4u);
        EXPECT_TRUE(player().isPlaying());
        EXPECT_DOUBLE_EQ(player().position(), 1.0);
        view.reset();
    }
}

// A video that sits still near the end of its content while it says it plays has ended there:
// the watch pauses it and its clock reads the end, not where the back end's position stopped
// short of it; a file cut short of its length ends where its content does. A video with no known length, or
// one of half a second or less, is never ended by the watch: it may sit still for a second while it starts.
TEST_F(VideoPlayerViewTest, TheStallWatchEndsAVideoAtItsEndAndLeavesShortOnesPlaying) {
    using std::chrono::milliseconds;
    struct Row {
        const char* name;
        double length;
        double stillAt;
        bool ends;
        const char* clock;
        double contentEnd = -1;  // -1: the length
    };
    const Row rows[] = {
        {"3 s, still at 2.986 s", 3.0, 2.986, true, "0:03 / 0:03"},
        {"0.4 s, still at its start", 0.4, 0.0, false, "0:00 / 0:00"},
        {"unknown length, still at its start", 0.0, 0.0, false, "0:00 / 0:00"},
        {"a header of 4.2 s over 3 s, still at 2.9 s", 4.2, 2.9, true, "0:03 / 0:04", 3.0},
        {"a header of 4.2 s over 3 s, still at 2.4 s", 4.2, 2.4, false, "0:02 / 0:04", 3.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        playbacks.made.clear();
        makeView(kFirst);
        view->show();
        player().setContentEnd(row.contentEnd);
        player().finishLoading(row.length);
        QTest::mouseClick(bar().playButton(), Qt::LeftButton);
        ASSERT_TRUE(player().isPlaying());
        player().moveTo(row.stillAt);
        timers->advance(milliseconds(3000));

        EXPECT_EQ(player().isPlaying(), !row.ends);
        EXPECT_EQ(bar().playButton()->accessibleName().toStdString(), row.ends ? "Play" : "Pause");
        EXPECT_EQ(bar().timeLabel()->text().toStdString(), row.clock);
        if (row.ends) {
            EXPECT_EQ(bar().slider()->value(), std::lround(player().end() * 1000))
                << "the slider is not at the end";
        }
        view.reset();
    }
}

TEST_F(VideoPlayerViewTest, TheWheelScrollsThePanelUnlessTheVideoIsPlaying) {
    struct Row {
        const char* name;
        bool loaded;
        bool playing;
        bool overSlider;
        bool panelScrolls;
    };
    const Row rows[] = {
        {"unstarted, over the picture", false, false, false, true},
        {"paused, over the picture", true, false, false, true},
        {"paused, over the slider", true, false, true, true},
        {"playing, over the picture", true, true, false, false},
        {"playing, over the slider", true, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QScrollArea area;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        makeView(kFirst);
        view->setFixedSize(480, 300);
        column->addSpacing(200);
        column->addWidget(view.get());
        column->addSpacing(1500);
        area.setWidget(content);
        area.resize(520, 600);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        if (row.loaded) player().finishLoading(42);
        if (row.playing) player().play();

        QWidget* target = row.overSlider ? static_cast<QWidget*>(bar().slider()) : bar().surface();
        const int sliderBefore = bar().slider()->value();
        const QPointF local(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // As the window system delivers it (sendEvent would mark it synthesized, and Qt passes
        // an ignored synthesized wheel to no parent).
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(target, &wheel);
        EXPECT_EQ(wheel.isAccepted(), true) << "someone takes the wheel: the player or the panel";
        EXPECT_EQ(area.verticalScrollBar()->value() > 0, row.panelScrolls);
        EXPECT_EQ(bar().slider()->value(), sliderBefore) << "the wheel moved the position";
        view->setParent(nullptr);
        view.reset();
    }
}

TEST_F(VideoPlayerViewTest, TabReachesThePlayButtonThenTheSlider) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    column->addWidget(before);
    makeView(kFirst);
    column->addWidget(view.get());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    player().finishLoading(10);
    before->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), bar().playButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), bar().slider());
    view->setParent(nullptr);
}

TEST_F(VideoPlayerViewTest, ThePictureAndItsBarInBothAppearances) {
    makeView(kFirst);
    view->resize(480, 300);
    view->show();
    QImage frame(320, 180, QImage::Format_RGB32);
    frame.fill(QColor(40, 90, 160));
    {
        QPainter p(&frame);
        p.fillRect(QRect(120, 50, 80, 80), QColor(240, 200, 60));
    }
    player().finishLoading(95);
    player().setFrame(frame);
    player().moveTo(31);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    bar().playButton()->setFocus();
    EXPECT_TRUE(bar().playButton()->hasFocus());
    grabInBothAppearances(design, view.get(), QStringLiteral("video-player"));

    // Failed after Play: the message in place of the frozen picture.
    QTest::mouseClick(bar().playButton(), Qt::LeftButton);
    player().failPlaying();
    ASSERT_TRUE(bar().showsFailure());
    const GrabbedPictures failed =
        grabInBothAppearances(design, view.get(), QStringLiteral("video-player-failed"));
    for (const QString& path : failed.paths) {
        const QImage picture(path);
        const QPoint middle = bar().surface()->geometry().center();
        bool frameShows = false;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                frameShows = frameShows || picture.pixelColor(x, y) == QColor(240, 200, 60);
        EXPECT_FALSE(frameShows) << "the frozen picture still shows";
        EXPECT_NE(picture.pixelColor(middle), QColor(40, 90, 160));
    }
}

}  // namespace
