#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>

#include "data/media/module_media_tools.h"
#include "presentation/design/design_environment.h"
#include "presentation/views/media/audio_player_view.h"
#include "presentation/views/media/qt/qt_media_playback.h"
#include "presentation/views/media/video_player_view.h"
#include "private_sound_server.h"
#include "shared/task.h"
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
// `clock`: what measures how long the media played (none: the steady clock).
std::unique_ptr<MediaPlayback> makeTimedPlayback(MediaPlayback::Kind kind, PlaybackClock clock) {
    static const auto tools = std::make_shared<media::ModuleMediaTools>(KELVRA_MEDIA_MODULE);
    return makeQtMediaPlayback(kind, tools, std::move(clock));
}
std::unique_ptr<MediaPlayback> makePlayback(MediaPlayback::Kind kind) {
    return makeTimedPlayback(kind, {});
}

// Media tools whose read of where a file's content ends waits until the test lets it go on, or
// until that read is stopped; otherwise they are the application's own.
class GatedMediaTools final : public media::MediaTools {
public:
    std::filesystem::path muxNarration(const std::filesystem::path& audio, const std::filesystem::path& video,
                                       const std::filesystem::path& folder) override {
        return real_.muxNarration(audio, video, folder);
    }
    std::filesystem::path burnSubtitles(std::string_view text, const std::filesystem::path& video,
                                        const std::filesystem::path& folder) override {
        return real_.burnSubtitles(text, video, folder);
    }
    double durationSeconds(const std::filesystem::path& file) override { return real_.durationSeconds(file); }
    double contentEndSeconds(const std::filesystem::path& file, std::stop_token stop) override {
        {
            std::unique_lock lock(mutex_);
            ++started_;
            changed_.wait(lock, stop, [this] { return open_; });
            if (!open_) {
                ++stopped_;
                throw std::runtime_error("the read was stopped");
            }
        }
        return real_.contentEndSeconds(file, std::move(stop));
    }

    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    int stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    media::ModuleMediaTools real_{KELVRA_MEDIA_MODULE};
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false;
    int started_ = 0;
    int stopped_ = 0;
};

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

// An MP4 file of 3 s with its index first, cut 16 bytes into its samples: its header promises 3 s
// and the back end loads it, but it holds nothing to play. Its load fails, the picture area says
// so (one message), and Play tries once more and says it again rather than showing Pause over
// "0:00 / 0:03" for good.
TEST(QtMediaPlayback, AVideoCutBeforeItsFirstSampleFailsItsLoad) {
    if (!backendAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    test::TempDir dir;
    const auto file = dir / "cut.mp4";
    test::writeMediaFixture(file, {.videoSeconds = 3.0, .audioSeconds = 3.0});
    test::editedCopy(file, file, [](std::string& bytes) {
        test::putIndexFirst(bytes);
        bytes.resize(test::samplesStart(bytes) + 16);
    });
    DesignEnvironment design;
    MediaPlayerServices services;
    services.makePlayback = makePlayback;
    VideoPlayerView view(design, services, QString::fromStdString(file.string()));
    view.show();
    ASSERT_TRUE(settled(*view.playback()));
    EXPECT_EQ(view.playback()->status(), MediaPlayback::Status::failed);
    ScrollThroughPlayerView& bar = *view.playerView();
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        EXPECT_TRUE(bar.showsFailure());
        EXPECT_EQ(bar.surface()->accessibleName(),
                  QStringLiteral("This video could not be played. Play to try again."));
        EXPECT_EQ(bar.playButton()->accessibleName(), QStringLiteral("Play"));
        EXPECT_FALSE(view.playback()->isPlaying());
        bar.playButton()->click();
        ASSERT_TRUE(settled(*view.playback()));
        EXPECT_EQ(view.playback()->status(), MediaPlayback::Status::failed);
    }
}

// A Play pressed while the file is still being read is not dropped: the video plays once the read
// is done. A video that goes while its file is read stops the read.
TEST(QtMediaPlayback, PlayWhileTheFileIsReadPlaysOnceReadAndTheVideoGoingStopsTheRead) {
    if (!backendAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    test::TempDir dir;
    const auto file = dir / "clip.mp4";
    test::writeMediaFixture(file, {.videoSeconds = 3.0, .audioSeconds = 3.0});
    DesignEnvironment design;
    const auto servicesOver = [](const std::shared_ptr<GatedMediaTools>& tools) {
        MediaPlayerServices services;
        services.makePlayback = [tools](MediaPlayback::Kind kind) {
            return makeQtMediaPlayback(kind, tools);
        };
        return services;
    };
    {
        const auto tools = std::make_shared<GatedMediaTools>();
        VideoPlayerView view(design, servicesOver(tools), QString::fromStdString(file.string()));
        view.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tools->started() == 1; }, 20000));
        MediaPlayback& playback = *view.playback();
        view.playerView()->playButton()->click();
        EXPECT_EQ(playback.status(), MediaPlayback::Status::loading);
        EXPECT_EQ(view.playerView()->playButton()->accessibleName(), QStringLiteral("Pause"));
        tools->open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return playback.isPlaying() && playback.position() > 0.5; }, 20000))
            << "it never played: " << playback.position();
        EXPECT_EQ(view.playback(), &playback);
        EXPECT_FALSE(view.playerView()->showsFailure());
    }
    const auto tools = std::make_shared<GatedMediaTools>();
    {
        VideoPlayerView view(design, servicesOver(tools), QString::fromStdString(file.string()));
        view.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tools->started() == 1; }, 20000));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return tools->stopped() == 1; }, 20000)) << "the read went on";
    tools->open();  // a read that was not stopped ends
}

// The back end reports an error after it has played some of the media (a stream that stopped)
// while its pipeline still says it plays: the media loads afresh once and plays on from as far as
// it got; a second error in the same play fails the playback and stops it.
TEST(QtMediaPlayback, AnErrorOnTheWayPlaysOnOnceThenFails) {
    if (!backendAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    test::TempDir dir;
    test::writeMediaFixture(dir / "clip.mp4", {.videoSeconds = 6.0, .audioSeconds = 6.0, .toneHz = 440});
    auto playback = makePlayback(MediaPlayback::Kind::video);
    playback->setSource(QUrl::fromLocalFile(QString::fromStdString((dir / "clip.mp4").string())));
    ASSERT_TRUE(settled(*playback));
    playback->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback->isPlaying() && playback->position() > 0.5; }, 20000));
    int playingChanges = 0;
    QObject::connect(playback.get(), &MediaPlayback::playingChanged, [&] { ++playingChanges; });

    QPointer<QMediaPlayer> first = playback->findChild<QMediaPlayer*>();
    ASSERT_NE(first, nullptr);
    emit first->errorOccurred(QMediaPlayer::ResourceError, QStringLiteral("Internal data stream error."));
    EXPECT_EQ(playback->status(), MediaPlayback::Status::loaded);
    EXPECT_TRUE(playback->isPlaying()) << "the play was not tried again";
    const double got = playback->position();
    EXPECT_GT(got, 0.4) << "the play starts again from the beginning";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first && playback->position() > got + 0.3; }, 20000))
        << "it did not play on: " << playback->position();
    EXPECT_EQ(playback->status(), MediaPlayback::Status::loaded);

    auto* second = playback->findChild<QMediaPlayer*>();
    ASSERT_NE(second, nullptr);
    emit second->errorOccurred(QMediaPlayer::ResourceError, QStringLiteral("Internal data stream error."));
    EXPECT_EQ(playback->status(), MediaPlayback::Status::failed);
    EXPECT_FALSE(playback->isPlaying()) << "a failed playback still counts as playing";
    EXPECT_GE(playingChanges, 1);
    QCoreApplication::processEvents();  // what the pipeline still reports
    EXPECT_FALSE(playback->isPlaying());
    playback->play();
    EXPECT_FALSE(playback->isPlaying()) << "a failed playback played";
}

// A picture counts as progress by its time since the first picture after Play or a seek: after a
// seek the pictures' times start again there. An error 0.1 s past a seek to 1.5 s is short of the
// end and the play goes on from 1.5 s, not as if it had reached 3.0 s.
TEST(QtMediaPlayback, PicturesAfterASeekCountFromTheSeek) {
    if (!backendAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    test::TempDir dir;
    test::writeMediaFixture(dir / "clip.mp4", {.videoSeconds = 3.0, .audioSeconds = 3.0});
    auto playback = makePlayback(MediaPlayback::Kind::video);
    playback->setSource(QUrl::fromLocalFile(QString::fromStdString((dir / "clip.mp4").string())));
    ASSERT_TRUE(settled(*playback));
    auto* player = playback->findChild<QMediaPlayer*>();
    auto* sink = playback->findChild<QVideoSink*>();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(sink, nullptr);
    // Pictures whose times run 0.08 s ahead of the position, as those of a file with B-frames do.
    const auto pictureAt = [&](double seconds) {
        QVideoFrame frame(QVideoFrameFormat(QSize(2, 2), QVideoFrameFormat::Format_BGRA8888));
        frame.setStartTime(std::llround((seconds + 0.08) * 1e6));
        emit sink->videoFrameChanged(frame);
    };
    playback->play();
    pictureAt(0);
    playback->setPosition(1.5);
    pictureAt(1.5);
    pictureAt(1.6);
    emit player->errorOccurred(QMediaPlayer::ResourceError, QStringLiteral("Internal data stream error."));

    EXPECT_EQ(playback->status(), MediaPlayback::Status::loaded);
    EXPECT_TRUE(playback->isPlaying()) << "the error counted as the end";
    EXPECT_NEAR(playback->position(), 1.6, 0.05);
}

// A video that failed plays from a new player when Play is pressed again: the back end's player
// that failed loads nothing more (also not the same file once it is whole).
TEST(QtMediaPlayback, PlayOnAFailedVideoPlaysItFromANewPlayer) {
    if (!backendAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    test::TempDir dir;
    const auto file = dir / "clip.mp4";
    std::ofstream(file) << "not yet a video";
    DesignEnvironment design;
    MediaPlayerServices services;
    services.makePlayback = makePlayback;
    VideoPlayerView view(design, services, QString::fromStdString(file.string()));
    view.show();
    ASSERT_TRUE(settled(*view.playback()));
    ASSERT_TRUE(view.playerView()->showsFailure());

    std::filesystem::remove(file);
    test::writeMediaFixture(file, {.videoSeconds = 2.0, .audioSeconds = 2.0});
    view.playerView()->playButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.playback()->isPlaying(); }, 20000));
    EXPECT_FALSE(view.playerView()->showsFailure());
}

// Makes an MP4 file's header promise `factor` times the length its samples hold.
void stretchHeader(const std::filesystem::path& file, double factor) {
    test::editedCopy(file, file, [factor](std::string& bytes) { test::stretchDurations(bytes, factor); });
}

// Whether a clock "m:ss / m:ss" shows a position past the length it shows.
bool clockPassesTheLength(const QString& clock) {
    const auto seconds = [](const QString& time) {
        const QStringList parts = time.trimmed().split(QLatin1Char(':'));
        return parts.size() == 2 ? parts[0].toInt() * 60 + parts[1].toInt() : -1;
    };
    const QStringList sides = clock.split(QStringLiteral(" / "));
    return sides.size() != 2 || seconds(sides[0]) > seconds(sides[1]);
}

// Played to its end, the video's clock reads its whole length, also where the back end's last
// position falls a little short of it (a sound track ends on its last whole packet) and where no
// position report reached the playback on the way. A file whose header promises more than its
// samples hold reads where playback ended, under the promised length. A file in fragments whose
// last fragment the back end leaves out of the length it tells (and plays all the same) shows
// the length of its content from the start and ends there. On the way the clock never passes
// the length it shows.
TEST(QtMediaPlayback, AtTheEndTheVideoClockReadsWherePlaybackEnded) {
    if (!backendAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    struct Row {
        const char* name;
        test::MediaFixture fixture;
        double headerFactor;
        const char* clock;
        bool playedWhole;
        // The back end's position reports never reach the playback.
        bool withoutReports = false;
        // Fragments from each key picture on (every 2 s) behind an index that holds none.
        bool fragmented = false;
    };
    const Row rows[] = {
        {"three seconds with sound", {.videoSeconds = 3.0, .audioSeconds = 3.0}, 1.0, "0:03 / 0:03", true},
        {"three seconds with sound and no position report",
         {.videoSeconds = 3.0, .audioSeconds = 3.0},
         1.0,
         "0:03 / 0:03",
         true,
         true},
        {"two seconds of pictures", {.videoSeconds = 2.0}, 1.0, "0:02 / 0:02", true},
        {"three seconds of sound alone", {.audioSeconds = 3.0}, 1.0, "0:03 / 0:03", true},
        {"a header of 4.2 s over 3 s of pictures", {.videoSeconds = 3.0}, 1.4, "0:03 / 0:04", false},
        {"a header of 8 s over 2 s of pictures and sound",
         {.videoSeconds = 2.0, .audioSeconds = 2.0},
         4.0,
         "0:02 / 0:08",
         false},
        {"six seconds with sound in fragments of two, of which the back end tells four",
         {.videoSeconds = 6.0, .audioSeconds = 6.0},
         1.0,
         "0:06 / 0:06",
         true,
         false,
         true},
    };
    test::TempDir dir;
    DesignEnvironment design;
    MediaPlayerServices services;
    services.makePlayback = makePlayback;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = dir / (std::string(row.name) + ".mp4");
        test::writeMediaFixture(file, row.fixture);
        if (row.headerFactor != 1.0) stretchHeader(file, row.headerFactor);
        if (row.fragmented) {
            test::writeFragmentedCopy(file, dir / "fragments.mp4");
            std::filesystem::rename(dir / "fragments.mp4", file);
        }
        VideoPlayerView view(design, services, QString::fromStdString(file.string()));
        view.show();
        MediaPlayback& playback = *view.playback();
        ASSERT_TRUE(settled(playback));
        ASSERT_EQ(playback.status(), MediaPlayback::Status::loaded);
        if (row.fragmented) {
            auto* player = playback.findChild<QMediaPlayer*>();
            ASSERT_NE(player, nullptr);
            ASSERT_LT(player->duration(), 5000) << "the back end tells the whole length";
            EXPECT_NEAR(playback.duration(), 6.0, 0.1);
            EXPECT_DOUBLE_EQ(playback.end(), playback.duration());
            EXPECT_EQ(view.playerView()->timeLabel()->text().toStdString(), "0:00 / 0:06");
            EXPECT_EQ(view.playerView()->slider()->maximum(), static_cast<int>(playback.duration() * 1000));
        }
        QStringList clocksPastTheLength;
        QObject::connect(&playback, &MediaPlayback::positionChanged, view.playerView(), [&] {
            const QString clock = view.playerView()->timeLabel()->text();
            if (clockPassesTheLength(clock)) clocksPastTheLength << clock;
        });
        if (row.withoutReports) {
            auto* player = playback.findChild<QMediaPlayer*>();
            ASSERT_NE(player, nullptr);
            QObject::disconnect(player, &QMediaPlayer::positionChanged, &playback, nullptr);
        }
        view.playerView()->playButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return playback.isPlaying(); }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !playback.isPlaying(); }, 20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(playback.status(), MediaPlayback::Status::loaded);
        EXPECT_EQ(view.playerView()->timeLabel()->text().toStdString(), row.clock);
        QSlider* slider = view.playerView()->slider();
        if (row.playedWhole) {
            EXPECT_DOUBLE_EQ(playback.position(), playback.duration());
            EXPECT_EQ(slider->value(), slider->maximum());
        } else {
            EXPECT_LT(playback.position(), playback.duration() - 1);
            EXPECT_EQ(slider->value(), std::lround(playback.position() * 1000))
                << "the slider is not where it ended";
        }
        EXPECT_TRUE(clocksPastTheLength.isEmpty())
            << clocksPastTheLength.join(QStringLiteral(", ")).toStdString();
    }
}

// Where playback ended is read from the file when it loads: at the back end's end the clock
// stands where the content ends, the whole length for a whole file and where the samples stop for
// one whose header promises more, however long it has been since the last position report (the
// reports may not come at all on a busy machine) and however far that report was; so it does where
// the back end stops with an error once it got there (seen at the end of a cut file with sound).
// A file in fragments whose content runs past the length the back end tells ends at its content
// end once the back end got there, and where the back end got otherwise, at least the length it
// tells (it ended the media there, as it does a whole file).
// A back end that ends the video before any picture came, with no progress reported, fails. The test plays
// the back end's part on the playback's own player right after Play, while the pipeline still stands at the
// start, and moves the playback's clock by hand.
TEST(QtMediaPlayback, TheEndReadsHowFarTheBackEndGot) {
    if (!backendAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    constexpr double kLength = -1;      // where it ends: the whole length
    constexpr double kToldLength = -2;  // where it ends: the length the back end tells
    // 3 s of pictures and sound: whole, or with a header of 4.2 s; 6 s in fragments of 2 s, of which
    // the back end tells the first two and a bit.
    enum class Clip { whole, cut, fragments };
    struct Row {
        const char* name;
        Clip clip;
        qint64 reportedMs;    // -1: no position report before the end
        bool picture;         // a picture came after Play
        double secondsToEnd;  // on the clock, from the report (or Play) to the end
        double endedAt;
        const char* clock;
        MediaPlayback::Status status;
        // The back end stops with an error where it would say it reached the end.
        bool errors = false;
    };
    const Row rows[] = {
        {"reported 2.95 s, then at once answers the start", Clip::whole, 2950, true, 0, kLength,
         "0:03 / 0:03", MediaPlayback::Status::loaded},
        {"reported 1.2 s, then at once answers the start", Clip::whole, 1200, true, 0, kLength, "0:03 / 0:03",
         MediaPlayback::Status::loaded},
        {"reported 1.2 s, then 0.9 s later answers the start", Clip::whole, 1200, true, 0.9, kLength,
         "0:03 / 0:03", MediaPlayback::Status::loaded},
        {"ended at once without a report or a picture", Clip::whole, -1, false, 0, 0, "0:00 / 0:03",
         MediaPlayback::Status::failed},
        {"ended 1.4 s after Play without a report or a picture", Clip::whole, -1, false, 1.4, 0,
         "0:00 / 0:03", MediaPlayback::Status::failed},
        {"a picture, no report, ended at once", Clip::whole, -1, true, 0, kLength, "0:03 / 0:03",
         MediaPlayback::Status::loaded},
        {"a picture, no report, answers the start after a play longer than the clip", Clip::whole, -1, true,
         7.0, kLength, "0:03 / 0:03", MediaPlayback::Status::loaded},
        {"cut: reported 2.0 s, then 4 s later answers the start", Clip::cut, 2000, true, 4.0, 3.0,
         "0:03 / 0:04", MediaPlayback::Status::loaded},
        {"cut: reported 2.95 s, then at once answers the start", Clip::cut, 2950, true, 0, 3.0, "0:03 / 0:04",
         MediaPlayback::Status::loaded},
        {"cut: a picture, no report, ended 1.4 s after Play", Clip::cut, -1, true, 1.4, 3.0, "0:03 / 0:04",
         MediaPlayback::Status::loaded},
        {"cut: reported 2.9 s, then an error", Clip::cut, 2900, true, 0, 3.0, "0:03 / 0:04",
         MediaPlayback::Status::loaded, true},
        {"fragments: reported 5.95 s, then at once answers the start", Clip::fragments, 5950, true, 0,
         kLength, "0:06 / 0:06", MediaPlayback::Status::loaded},
        {"fragments: a picture, no report, answers the start 6.1 s after Play", Clip::fragments, -1, true,
         6.1, kLength, "0:06 / 0:06", MediaPlayback::Status::loaded},
        {"fragments: reported 5.0 s, then at once answers the start", Clip::fragments, 5000, true, 0, 5.0,
         "0:05 / 0:06", MediaPlayback::Status::loaded},
        {"fragments: reported 1.2 s, then at once answers the start", Clip::fragments, 1200, true, 0,
         kToldLength, "0:04 / 0:06", MediaPlayback::Status::loaded},
    };
    test::TempDir dir;
    const auto whole = dir / "clip.mp4";
    const auto cut = dir / "cut.mp4";
    const auto fragments = dir / "fragments.mp4";
    test::writeMediaFixture(whole, {.videoSeconds = 3.0, .audioSeconds = 3.0});
    test::writeMediaFixture(cut, {.videoSeconds = 3.0, .audioSeconds = 3.0});
    stretchHeader(cut, 1.4);
    test::writeMediaFixture(dir / "six.mp4", {.videoSeconds = 6.0, .audioSeconds = 6.0});
    test::writeFragmentedCopy(dir / "six.mp4", fragments);
    const auto fileOf = [&](Clip clip) {
        switch (clip) {
            case Clip::whole:
                return whole;
            case Clip::cut:
                return cut;
            case Clip::fragments:
                return fragments;
        }
        return whole;
    };
    DesignEnvironment design;
    ManualTimeSource clock;
    MediaPlayerServices services;
    services.makePlayback = [&clock](MediaPlayback::Kind kind) {
        return makeTimedPlayback(kind, [&clock] { return clock.monotonicNow(); });
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VideoPlayerView view(design, services, QString::fromStdString(fileOf(row.clip).string()));
        view.show();
        MediaPlayback& playback = *view.playback();
        ASSERT_TRUE(settled(playback));
        ASSERT_EQ(playback.status(), MediaPlayback::Status::loaded);
        auto* player = playback.findChild<QMediaPlayer*>();
        ASSERT_NE(player, nullptr);
        const double told = static_cast<double>(player->duration()) / 1000.0;
        if (row.clip == Clip::fragments) {
            ASSERT_LT(told, 5.0) << "the back end tells the whole length";
            EXPECT_NEAR(playback.duration(), 6.0, 0.1);
        }
        auto* sink = playback.findChild<QVideoSink*>();
        ASSERT_NE(sink, nullptr);
        view.playerView()->playButton()->click();
        ASSERT_TRUE(playback.isPlaying());
        if (row.picture) emit sink->videoFrameChanged(QVideoFrame());
        if (row.reportedMs >= 0) emit player->positionChanged(row.reportedMs);
        clock.advance(std::chrono::milliseconds(std::lround(row.secondsToEnd * 1000)));
        if (row.errors) {
            emit player->errorOccurred(QMediaPlayer::ResourceError,
                                       QStringLiteral("Internal data stream error."));
        } else {
            emit player->playbackStateChanged(QMediaPlayer::StoppedState);
            emit player->mediaStatusChanged(QMediaPlayer::EndOfMedia);
        }

        EXPECT_EQ(playback.status(), row.status);
        EXPECT_FALSE(playback.isPlaying());
        EXPECT_EQ(view.playerView()->timeLabel()->text().toStdString(), row.clock);
        EXPECT_EQ(view.playerView()->showsFailure(), row.status == MediaPlayback::Status::failed);
        if (row.endedAt == kLength) {
            EXPECT_DOUBLE_EQ(playback.position(), playback.duration());
        } else if (row.endedAt == kToldLength) {
            EXPECT_DOUBLE_EQ(playback.position(), told);
        } else {
            // The end of the last picture or sound sample the file holds, or where the back end got.
            EXPECT_NEAR(playback.position(), row.endedAt, 0.05);
        }
        EXPECT_EQ(view.playerView()->slider()->value(), std::lround(playback.position() * 1000));
    }
}

// The back end drops the first play at once with an error (seen as "Internal data stream error"
// right after Play in a fresh program): the video loads afresh and plays by itself, and the user
// sees no failure. Only when the fresh load fails too does the video say it could not be played.
TEST(QtMediaPlayback, AnErrorRightAfterPlayLoadsAfreshAndPlaysOnceMore) {
    if (!backendAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    struct Row {
        const char* name;
        bool freshLoadFails;
    };
    const Row rows[] = {
        {"the fresh load plays", false},
        {"the file is gone before the fresh load", true},
    };
    test::TempDir dir;
    DesignEnvironment design;
    MediaPlayerServices services;
    services.makePlayback = makePlayback;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = dir / (std::string(row.name) + ".mp4");
        test::writeMediaFixture(file, {.videoSeconds = 3.0, .audioSeconds = 3.0});
        VideoPlayerView view(design, services, QString::fromStdString(file.string()));
        view.show();
        MediaPlayback& playback = *view.playback();
        ASSERT_TRUE(settled(playback));
        ASSERT_EQ(playback.status(), MediaPlayback::Status::loaded);
        auto* player = playback.findChild<QMediaPlayer*>();
        ASSERT_NE(player, nullptr);
        view.playerView()->playButton()->click();
        if (row.freshLoadFails) std::filesystem::remove(file);
        emit player->errorOccurred(QMediaPlayer::ResourceError,
                                   QStringLiteral("Internal data stream error."));

        if (row.freshLoadFails) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return view.playerView()->showsFailure(); }, 20000));
            EXPECT_EQ(playback.status(), MediaPlayback::Status::failed);
            EXPECT_FALSE(playback.isPlaying());
            continue;
        }
        EXPECT_NE(playback.status(), MediaPlayback::Status::failed);
        EXPECT_FALSE(view.playerView()->showsFailure());
        EXPECT_TRUE(QTest::qWaitFor([&] { return playback.position() > 0.5; }, 20000))
            << "it never played: " << playback.position();
        EXPECT_EQ(playback.status(), MediaPlayback::Status::loaded);
        EXPECT_TRUE(playback.isPlaying());
        EXPECT_FALSE(view.playerView()->showsFailure());
        EXPECT_EQ(view.playerView()->playButton()->accessibleName(), QStringLiteral("Pause"));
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

// A narration emptied on disk says so when the strip shows; once the file is back, Play plays it.
TEST(QtMediaPlayback, AnEmptiedNarrationSaysSoAndPlaysOnceItIsBack) {
    if (!backendAvailable()) GTEST_SKIP() << "Qt Multimedia has no media backend on this machine";
    test::TempDir dir;
    const auto file = dir / "narration.mp3";
    test::writeMp3Fixture(file, 2.0, 440);
    const std::string sound = test::bytesOf(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc).flush();
    DesignEnvironment design;
    MediaPlayerServices services;
    services.makePlayback = makePlayback;
    AudioPlayerView strip(design, services, QString::fromStdString(file.string()));
    strip.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.isFailed(); }, 20000)) << "the strip never said so";
    EXPECT_EQ(strip.timeLabel()->text(), QStringLiteral("Playback failed"));

    std::ofstream(file, std::ios::binary | std::ios::trunc) << sound;
    strip.playButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip.isPlaying(); }, 20000)) << "Play did not try again";
    EXPECT_FALSE(strip.isFailed());
    EXPECT_EQ(strip.timeLabel()->text(), QStringLiteral("0:02"));
}

}  // namespace
}  // namespace kelvra
