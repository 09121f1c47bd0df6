#include "presentation/views/media/qt/qt_media_playback.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

namespace kelvra {

namespace {

// How far short of the length playback may end for the media to count as played to its length.
constexpr double kEndSlackSeconds = 0.5;
// How far past where Play started it playback must get for the media to count as played.
constexpr double kPlayedSeconds = 0.1;
// A back end that ends the media sooner than this after Play, without reporting progress, did not
// play it. Media that counts as unplayed is longer than the end slack, and the back end plays at
// normal speed: playing it takes at least this long.
constexpr double kShortestPlaySeconds = kEndSlackSeconds;

using MonotonicTime = std::chrono::steady_clock::time_point;

double secondsBetween(MonotonicTime from, MonotonicTime to) {
    return std::chrono::duration<double>(to - from).count();
}

class QtMediaPlayback final : public MediaPlayback {
public:
    QtMediaPlayback(Kind kind, std::shared_ptr<media::MediaTools> tools, PlaybackClock clock)
        : tools_(std::move(tools)), clock_(std::move(clock)) {
        // Without a sound device (a server, a test machine) the output would keep the media from
        // ever loading: the sound is then left out and the rest still loads and plays.
        if (!QMediaDevices::defaultAudioOutput().isNull()) player_.setAudioOutput(&output_);
        player_.setLoops(1);
        if (kind == Kind::video) {
            sink_ = new QVideoSink(this);
            player_.setVideoSink(sink_);
            connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
                frame_ = frame.toImage();
                emit frameChanged();
            });
        }
        connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            follow();
            if (status == QMediaPlayer::EndOfMedia) reachEnd();
        });
        connect(&player_, &QMediaPlayer::durationChanged, this, [this] {
            follow();
            emit durationChanged();
        });
        connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError) fail();
        });
        connect(&player_, &QMediaPlayer::playbackStateChanged, this, [this] { emit playingChanged(); });
        connect(&player_, &QMediaPlayer::positionChanged, this, [this](qint64 milliseconds) {
            const double seconds = static_cast<double>(milliseconds) / 1000.0;
            if (playing_ && seconds > furthest_) {
                furthest_ = seconds;
                markProgress(seconds);
            }
            emit positionChanged();
        });
    }
    ~QtMediaPlayback() override {
        // The back end's pipeline is stopped and let go of its sink and output while all three
        // still exist; torn down while playing, it keeps writing into them.
        disconnect(&player_, nullptr, this, nullptr);
        player_.stop();
        player_.setVideoSink(nullptr);
        player_.setAudioOutput(nullptr);
    }
    QtMediaPlayback(const QtMediaPlayback&) = delete;
    QtMediaPlayback& operator=(const QtMediaPlayback&) = delete;

    void setSource(const QUrl& source) override {
        source_ = source;
        frame_ = QImage();
        fileDuration_ = 0;
        playing_ = false;
        endedAt_.reset();
        setStatus(source.isEmpty() ? Status::empty : Status::loading);
        player_.setSource(source);
        follow();
    }
    QUrl source() const override { return source_; }
    Status status() const override { return status_; }
    double duration() const override {
        const qint64 reported = player_.duration();
        return reported > 0 ? static_cast<double>(reported) / 1000.0 : fileDuration_;
    }
    double position() const override { return endedAt_ ? *endedAt_ : answeredPosition(); }
    void setPosition(double seconds) override {
        if (!(seconds >= 0)) seconds = 0;
        endedAt_.reset();
        playedFrom_ = furthest_ = seconds;
        playStartedAt_ = clock_();
        markProgress(seconds);
        player_.setPosition(static_cast<qint64>(seconds * 1000.0));
    }
    // A failed or ended playback is not playing, whatever state the back end's pipeline was left in.
    bool isPlaying() const override {
        return status_ != Status::failed && !endedAt_ &&
               player_.playbackState() == QMediaPlayer::PlayingState;
    }
    void play() override {
        if (status_ != Status::loaded) return;
        // From the end the back end starts again at the beginning.
        playedFrom_ = furthest_ = endedAt_ ? 0.0 : answeredPosition();
        endedAt_.reset();
        playing_ = true;
        playStartedAt_ = clock_();
        markProgress(playedFrom_);
        player_.play();
    }
    void pause() override {
        playing_ = false;
        player_.pause();
    }
    void stop() override {
        playing_ = false;
        endedAt_.reset();
        player_.stop();
    }
    QImage currentFrame() const override { return frame_; }

private:
    double answeredPosition() const { return static_cast<double>(player_.position()) / 1000.0; }
    // A position the back end has reached while playing, at this moment.
    void markProgress(double seconds) {
        progressAt_ = seconds;
        progressTime_ = clock_();
    }
    // The back end says the media reached its end: where playback ended is decided now and kept
    // until the next play, seek or stop. It is as far as the back end got: its answer now, the
    // furthest position it reported since Play when that answer has fallen back towards the start,
    // or, as playback goes at normal speed, that report (or where Play started) moved on by the
    // time that has passed since, up to the length: on a busy machine the last reports, or all of
    // them, may not come. Within a little of the length the media played to its length (a sound
    // track ends on its last whole packet); a file whose samples end well before the length its
    // header promises ended where they did. A back end that ends the media soon after Play
    // without reporting any progress has failed.
    void reachEnd() {
        if (status_ != Status::loaded) return;
        const bool played = playing_;
        playing_ = false;
        const double length = duration();
        double reached = std::max(answeredPosition(), played ? furthest_ : 0.0);
        if (played) {
            const MonotonicTime now = clock_();
            if (reached - playedFrom_ < kPlayedSeconds && length - playedFrom_ > kEndSlackSeconds &&
                secondsBetween(playStartedAt_, now) < kShortestPlaySeconds) {
                fail();
                return;
            }
            reached = std::max(reached, std::min(length, progressAt_ + secondsBetween(progressTime_, now)));
        }
        endedAt_ = length - reached <= kEndSlackSeconds ? length : std::max(reached, 0.0);
        emit playingChanged();
        emit positionChanged();
    }
    // Media counts as loaded once it is known to play and has a length; as failed when the back
    // end says it cannot be played.
    void follow() {
        if (status_ != Status::loading) return;
        switch (player_.mediaStatus()) {
            case QMediaPlayer::InvalidMedia:
                fail();
                break;
            case QMediaPlayer::LoadedMedia:
            case QMediaPlayer::BufferingMedia:
            case QMediaPlayer::BufferedMedia:
                // The back end leaves the length of some files (an MP3 without a frame index)
                // unknown until it has played them through; the file's header tells it.
                if (player_.duration() <= 0) probeFileDuration();
                if (duration() > 0) setStatus(Status::loaded);
                break;
            case QMediaPlayer::EndOfMedia:
            case QMediaPlayer::NoMedia:
            case QMediaPlayer::LoadingMedia:
            case QMediaPlayer::StalledMedia:
                break;
        }
    }
    // The back end cannot go on with the media (also after Play, as a pipeline that stops on a
    // stream error): the playback fails and stops. The back end's player does not load again
    // after a failure; a new playback does.
    void fail() {
        if (status_ == Status::failed) return;
        const bool wasPlaying = isPlaying();
        setStatus(Status::failed);
        player_.stop();
        if (wasPlaying) emit playingChanged();
    }
    void probeFileDuration() {
        if (fileDuration_ > 0 || !source_.isLocalFile() || !tools_) return;
        try {
            const double seconds = tools_->durationSeconds(source_.toLocalFile().toStdString());
            if (std::isfinite(seconds) && seconds > 0) fileDuration_ = seconds;
        } catch (const std::exception&) {
            // The file cannot be read as media, or the media tools cannot be opened: the length stays
            // unknown and the load does not count.
        }
        if (fileDuration_ > 0) emit durationChanged();
    }
    void setStatus(Status status) {
        if (status_ == status) return;
        status_ = status;
        emit statusChanged();
    }

    // The output outlives the player that uses it. The player is also a child of the playback, so
    // that what looks at the playback's objects finds it.
    QAudioOutput output_;
    QMediaPlayer player_{this};
    QVideoSink* sink_ = nullptr;
    std::shared_ptr<media::MediaTools> tools_;
    PlaybackClock clock_;
    QUrl source_;
    QImage frame_;
    double fileDuration_ = 0;
    Status status_ = Status::empty;
    // A play is under way (Play, not yet paused, stopped or ended): where and when it started, the
    // furthest position the back end has reported since, and the last position known to be
    // reached (that report, or where Play started) with the moment it was.
    bool playing_ = false;
    double playedFrom_ = 0;
    MonotonicTime playStartedAt_{};
    double furthest_ = 0;
    double progressAt_ = 0;
    MonotonicTime progressTime_{};
    // Where playback ended, once the back end said it reached the end.
    std::optional<double> endedAt_;
};

}  // namespace

std::unique_ptr<MediaPlayback> makeQtMediaPlayback(MediaPlayback::Kind kind,
                                                   std::shared_ptr<media::MediaTools> tools,
                                                   PlaybackClock clock) {
    if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
    return std::make_unique<QtMediaPlayback>(kind, std::move(tools), std::move(clock));
}

}  // namespace kelvra
