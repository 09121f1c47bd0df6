#include "presentation/views/media/qt/qt_media_playback.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QThreadPool>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace kelvra {

namespace {

// How far short of the length playback may end for the media to count as played to its length,
// where the file could not be read: a sound track ends on its last whole packet.
constexpr double kEndSlackSeconds = 0.5;
// A file whose content ends within this much of its length is whole: the rest is the rounding of
// its tracks' time scales and a sound track's last packet.
constexpr double kWholeFileSlackSeconds = 0.1;
// How far past where Play started it playback must get for the media to count as played.
constexpr double kPlayedSeconds = 0.1;
// Sound that the back end ends sooner than this after Play, without reporting progress, was not
// played. Media that counts as unplayed is longer than the end slack, and the back end plays at
// normal speed: playing it takes at least this long.
constexpr double kShortestPlaySeconds = kEndSlackSeconds;

using MonotonicTime = std::chrono::steady_clock::time_point;

double secondsBetween(MonotonicTime from, MonotonicTime to) {
    return std::chrono::duration<double>(to - from).count();
}

// What a read of the file tells, in seconds: its length (NaN where it does not tell) and where
// its content ends (none where the file could not be read; NaN, or 0 and less, where it holds
// nothing to play).
struct FileFacts {
    double length = std::nan("");
    std::optional<double> contentEnd;
};

// One read of a file on a worker. The playback that asked is told on its own thread, while it
// still exists and has not asked again (a new source, or the playback going, lets go of it and
// stops the read).
class FileReading {
public:
    std::stop_token stopToken() const { return stop_.get_token(); }
    template <typename Receiver>
    void deliver(Receiver* receiver, FileFacts facts, std::shared_ptr<FileReading> self) {
        std::lock_guard lock(mutex_);
        if (!wanted_) return;
        QMetaObject::invokeMethod(
            receiver, [receiver, facts, self] { receiver->takeFileFacts(self, facts); },
            Qt::QueuedConnection);
    }
    void drop() {
        std::lock_guard lock(mutex_);
        wanted_ = false;
        stop_.request_stop();
    }

private:
    std::mutex mutex_;
    bool wanted_ = true;
    std::stop_source stop_;
};

class QtMediaPlayback final : public MediaPlayback {
public:
    QtMediaPlayback(Kind kind, std::shared_ptr<media::MediaTools> tools, PlaybackClock clock)
        : tools_(std::move(tools)), clock_(std::move(clock)) {
        // Without a sound device (a server, a test machine) the output would keep the media from
        // ever loading: the sound is then left out and the rest still loads and plays.
        withSound_ = !QMediaDevices::defaultAudioOutput().isNull();
        if (kind == Kind::video) {
            sink_ = new QVideoSink(this);
            connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
                frame_ = frame.toImage();
                // A picture shown while playing is progress by the time since the first picture
                // of the play (their times, in microseconds, may be offset from the position).
                if (playing_) {
                    picturesSincePlay_ = true;
                    if (frame.startTime() >= 0) {
                        const double at = static_cast<double>(frame.startTime()) / 1e6;
                        if (!firstPictureAt_) firstPictureAt_ = at;
                        reached(playedFrom_ + at - *firstPictureAt_);
                    }
                }
                emit frameChanged();
            });
        }
        makePlayer();
    }
    ~QtMediaPlayback() override {
        if (reading_) reading_->drop();
        letGoOfPlayer();
    }
    QtMediaPlayback(const QtMediaPlayback&) = delete;
    QtMediaPlayback& operator=(const QtMediaPlayback&) = delete;

    void setSource(const QUrl& source) override {
        source_ = source;
        frame_ = QImage();
        facts_ = FileFacts{};
        playing_ = false;
        playAfterLoad_ = false;
        endedAt_.reset();
        setStatus(source.isEmpty() ? Status::empty : Status::loading);
        readFile();
        player_->setSource(source);
        follow();
    }
    QUrl source() const override { return source_; }
    Status status() const override { return status_; }
    // The back end's length, or where the file's content ends when that runs past it (a file in
    // fragments whose last fragment the back end leaves out of its length, and still plays).
    double duration() const override {
        const double told = toldLength();
        const std::optional<double> end = contentEnd();
        return end && *end > told ? *end : told;
    }
    double end() const override {
        const std::optional<double> end = contentEnd();
        return end ? *end : duration();
    }
    double position() const override {
        if (endedAt_) return *endedAt_;
        // Played once more after the back end dropped the play: from as far as that play got.
        if (playAfterLoad_) return playedFrom_;
        return answeredPosition();
    }
    void setPosition(double seconds) override {
        if (!(seconds >= 0)) seconds = 0;
        endedAt_.reset();
        playedFrom_ = furthest_ = seconds;
        playStartedAt_ = clock_();
        firstPictureAt_.reset();
        markProgress(seconds);
        player_->setPosition(static_cast<qint64>(seconds * 1000.0));
    }
    // A failed or ended playback is not playing, whatever state the back end's pipeline was left in.
    bool isPlaying() const override {
        return status_ != Status::failed && !endedAt_ &&
               (playAfterLoad_ || player_->playbackState() == QMediaPlayer::PlayingState);
    }
    void play() override {
        if (status_ != Status::loaded) return;
        // From the end the back end starts again at the beginning.
        playedFrom_ = furthest_ = endedAt_ ? 0.0 : answeredPosition();
        endedAt_.reset();
        playing_ = true;
        triedAgain_ = false;
        startPlaying();
    }
    void pause() override {
        playing_ = false;
        // Paused while the play is tried once more: it stays where that play got.
        if (std::exchange(playAfterLoad_, false)) {
            player_->setPosition(static_cast<qint64>(playedFrom_ * 1000.0));
            emit playingChanged();
        }
        player_->pause();
    }
    void stop() override {
        playing_ = false;
        playAfterLoad_ = false;
        endedAt_.reset();
        player_->stop();
    }
    void settleAtEnd() override {
        if (status_ != Status::loaded) return;
        playing_ = false;
        playAfterLoad_ = false;
        endedAt_ = end();
        player_->pause();
        emit playingChanged();
        emit positionChanged();
    }
    QImage currentFrame() const override { return frame_; }

    // The read of the file that `reading` made (dropped when another read has been asked for
    // since).
    void takeFileFacts(const std::shared_ptr<FileReading>& reading, FileFacts facts) {
        if (reading != reading_) return;
        reading_.reset();
        const double before = duration();
        facts_ = facts;
        if (duration() != before) emit durationChanged();
        follow();
    }

private:
    // A new back-end player for the playback's sink and output, in place of none.
    void makePlayer() {
        player_ = new QMediaPlayer(this);
        if (withSound_) player_->setAudioOutput(&output_);
        player_->setLoops(1);
        if (sink_) player_->setVideoSink(sink_);
        connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            follow();
            if (playAfterLoad_) playOnceLoaded(status);
            if (status == QMediaPlayer::EndOfMedia) reachEnd();
        });
        connect(player_, &QMediaPlayer::durationChanged, this, [this] {
            follow();
            emit durationChanged();
        });
        connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError) onError();
        });
        connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { emit playingChanged(); });
        connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 milliseconds) {
            if (playing_) reached(static_cast<double>(milliseconds) / 1000.0);
            emit positionChanged();
        });
    }
    // The back end's pipeline is stopped and let go of the sink and output while all three still
    // exist; torn down while playing, it keeps writing into them. The player itself goes once
    // control is back in the event loop (this may run inside one of its signals), or with the
    // playback.
    void letGoOfPlayer() {
        disconnect(player_, nullptr, this, nullptr);
        player_->stop();
        player_->setVideoSink(nullptr);
        player_->setAudioOutput(nullptr);
        player_->deleteLater();
    }
    // Reads where the file's content ends, and its length for a back end that leaves it unknown
    // (an MP3 without a frame index, until played through), on a worker; the read stops once it is
    // let go of. Loading waits for it.
    void readFile() {
        if (reading_) reading_->drop();
        reading_.reset();
        if (!source_.isLocalFile() || !tools_) return;
        auto reading = std::make_shared<FileReading>();
        reading_ = reading;
        QThreadPool::globalInstance()->start(
            [tools = tools_, file = source_.toLocalFile().toStdString(), reading, receiver = this] {
                FileFacts facts;
                try {
                    facts.length = tools->durationSeconds(file);
                    facts.contentEnd = tools->contentEndSeconds(file, reading->stopToken());
                } catch (const std::exception&) {
                    // The file cannot be read as media, or the media tools cannot be opened: what
                    // was not read stays unknown; the back end alone decides whether it plays.
                }
                if (!std::isfinite(facts.length)) facts.length = std::nan("");
                reading->deliver(receiver, facts, reading);
            });
    }
    // The length the back end tells, else the one the file's header tells; 0 while neither is known.
    double toldLength() const {
        const qint64 reported = player_->duration();
        if (reported > 0) return static_cast<double>(reported) / 1000.0;
        return facts_.length > 0 ? facts_.length : 0.0;
    }
    // Where the media's content ends, as read from the file: the told length for a whole file,
    // where its samples end for one cut short of the length it declares or running past the length
    // the back end tells.
    std::optional<double> contentEnd() const {
        if (!facts_.contentEnd || !std::isfinite(*facts_.contentEnd) || *facts_.contentEnd <= 0)
            return std::nullopt;
        const double length = toldLength();
        if (length <= 0) return std::nullopt;
        return std::abs(length - *facts_.contentEnd) <= kWholeFileSlackSeconds ? length : *facts_.contentEnd;
    }
    // The file was read and holds no picture or sound to play (its samples were cut off before
    // the first one ended, or it has none), whatever length its header declares.
    bool holdsNothing() const { return facts_.contentEnd && !(*facts_.contentEnd > 0); }
    double answeredPosition() const { return static_cast<double>(player_->position()) / 1000.0; }
    // The back end has got this far in the play under way (a position report, a picture's time).
    void reached(double seconds) {
        if (seconds <= furthest_) return;
        furthest_ = seconds;
        markProgress(seconds);
    }
    // A position the back end has reached while playing, at this moment.
    void markProgress(double seconds) {
        progressAt_ = seconds;
        progressTime_ = clock_();
    }
    bool progressedSincePlay() const { return furthest_ - playedFrom_ >= kPlayedSeconds; }
    void startPlaying() {
        playStartedAt_ = clock_();
        picturesSincePlay_ = false;
        firstPictureAt_.reset();
        markProgress(playedFrom_);
        player_->play();
    }
    // The back end says the media reached its end: where playback ended is decided now and kept
    // until the next play, seek or stop. Where the file told where its content ends, within the
    // length the back end tells, it is there, however far the back end's last report was.
    // Otherwise it is as far as the back end got: its answer now, the furthest position it
    // reported since Play when that answer has fallen back towards the start, or, as playback goes
    // at normal speed, that report (or where Play started) moved on by the time that has passed
    // since, up to the length; within a little of the length, the length. Content that runs past
    // the told length was played at least to that length (as a whole file is played to its end),
    // and to the content end only as far as the back end got. A back end that ends the media right
    // after Play without playing any of it has failed.
    void reachEnd() {
        if (status_ != Status::loaded) return;
        const bool played = playing_;
        playing_ = false;
        if (played && !playedAnything()) {
            fail();
            return;
        }
        const double told = toldLength();
        const std::optional<double> end = contentEnd();
        if (end && *end <= told) {
            endedAt_ = *end;
        } else {
            const double length = duration();
            double reached = std::max(answeredPosition(), played ? furthest_ : 0.0);
            if (played)
                reached = std::max(reached,
                                   std::min(length, progressAt_ + secondsBetween(progressTime_, clock_())));
            if (end) reached = std::max(reached, told);
            endedAt_ = length - reached <= kEndSlackSeconds ? length : std::max(reached, 0.0);
        }
        emit playingChanged();
        emit positionChanged();
    }
    // Whether the play that just ended played any of the media: a picture came since Play, the
    // back end reported progress, or there was next to nothing left to play. Sound alone has no
    // pictures to tell: the play lasted as long as the shortest that counts.
    bool playedAnything() const {
        if (progressedSincePlay() || end() - playedFrom_ <= kEndSlackSeconds) return true;
        if (sink_ && player_->hasVideo()) return picturesSincePlay_;
        return secondsBetween(playStartedAt_, clock_()) >= kShortestPlaySeconds;
    }
    // The back end cannot go on with the media. One that stops with an error once it got to the
    // end of the content (seen at the end of a file cut short of its length) has played it to its
    // end. A back end may drop a play with an error that a fresh load does not meet (a first play
    // right after Play while its sound output is still being set up, a stream that stopped on a
    // busy machine): once per Play the media loads afresh on a new player and plays on by itself
    // from as far as the play got. Otherwise, or when that fails too, the playback fails.
    void onError() {
        if (playing_ && status_ == Status::loaded && furthest_ >= end() - kEndSlackSeconds) {
            reachEnd();
            player_->stop();
            return;
        }
        if (playing_ && !triedAgain_ && status_ == Status::loaded) {
            triedAgain_ = true;
            playedFrom_ = furthest_;
            letGoOfPlayer();
            makePlayer();
            playAfterLoad_ = true;
            player_->setSource(source_);
            // The dropped play may have said it stopped before its error came.
            emit playingChanged();
            return;
        }
        fail();
    }
    // The fresh player of a play tried again has loaded: it plays on from where the play got.
    void playOnceLoaded(QMediaPlayer::MediaStatus status) {
        switch (status) {
            case QMediaPlayer::LoadedMedia:
            case QMediaPlayer::BufferingMedia:
            case QMediaPlayer::BufferedMedia:
                playAfterLoad_ = false;
                if (playedFrom_ > 0) player_->setPosition(static_cast<qint64>(playedFrom_ * 1000.0));
                startPlaying();
                break;
            case QMediaPlayer::InvalidMedia:
                fail();
                break;
            case QMediaPlayer::EndOfMedia:
            case QMediaPlayer::NoMedia:
            case QMediaPlayer::LoadingMedia:
            case QMediaPlayer::StalledMedia:
                break;
        }
    }
    // Media counts as loaded once it is known to play, has a length and the file has been read;
    // as failed when the back end says it cannot be played or the file holds nothing to play.
    void follow() {
        if (status_ != Status::loading) return;
        if (!reading_ && holdsNothing()) return fail();
        switch (player_->mediaStatus()) {
            case QMediaPlayer::InvalidMedia:
                fail();
                break;
            case QMediaPlayer::LoadedMedia:
            case QMediaPlayer::BufferingMedia:
            case QMediaPlayer::BufferedMedia:
                if (!reading_ && duration() > 0) setStatus(Status::loaded);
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
        playing_ = false;
        playAfterLoad_ = false;
        setStatus(Status::failed);
        player_->stop();
        if (wasPlaying) emit playingChanged();
    }
    void setStatus(Status status) {
        if (status_ == status) return;
        status_ = status;
        emit statusChanged();
    }

    // The output outlives the players that use it. The player is a child of the playback, so that
    // what looks at the playback's objects finds it.
    QAudioOutput output_;
    bool withSound_ = false;
    QMediaPlayer* player_ = nullptr;
    QVideoSink* sink_ = nullptr;
    std::shared_ptr<media::MediaTools> tools_;
    PlaybackClock clock_;
    QUrl source_;
    QImage frame_;
    // What the read of the file told, and the read under way.
    FileFacts facts_;
    std::shared_ptr<FileReading> reading_;
    Status status_ = Status::empty;
    // A play is under way (Play, not yet paused, stopped or ended): where and when it started, the
    // furthest position the back end has reported since, the last position known to be reached
    // (that report, or where Play started) with the moment it was, and whether a picture came.
    bool playing_ = false;
    double playedFrom_ = 0;
    MonotonicTime playStartedAt_{};
    double furthest_ = 0;
    double progressAt_ = 0;
    MonotonicTime progressTime_{};
    bool picturesSincePlay_ = false;
    std::optional<double> firstPictureAt_;
    // The back end dropped this play with an error and it is tried once more; the fresh player
    // plays as soon as it has loaded.
    bool triedAgain_ = false;
    bool playAfterLoad_ = false;
    // Where playback ended, once it reached the end.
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
