#include "presentation/views/media/qt/qt_media_playback.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#include <cmath>
#include <utility>

namespace kelvra {

namespace {

// How far short of the length the last position at the end may fall for the media to count as
// played to its length.
constexpr double kEndSlackSeconds = 0.5;

class QtMediaPlayback final : public MediaPlayback {
public:
    QtMediaPlayback(Kind kind, std::shared_ptr<media::MediaTools> tools) : tools_(std::move(tools)) {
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
        connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this] {
            follow();
            if (player_.mediaStatus() == QMediaPlayer::EndOfMedia) emit positionChanged();
        });
        connect(&player_, &QMediaPlayer::durationChanged, this, [this] {
            follow();
            emit durationChanged();
        });
        connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError) fail();
        });
        connect(&player_, &QMediaPlayer::playbackStateChanged, this, [this] { emit playingChanged(); });
        connect(&player_, &QMediaPlayer::positionChanged, this, [this] { emit positionChanged(); });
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
    double position() const override {
        const double reported = static_cast<double>(player_.position()) / 1000.0;
        // At the end the player keeps the last position it reported, which can fall short of the
        // length by a little (a sound track ends on its last whole packet): the media played to
        // its length. A file whose samples end well before the length its header promises ended
        // where they did, and the clock says so.
        if (status_ == Status::loaded && player_.mediaStatus() == QMediaPlayer::EndOfMedia) {
            const double length = duration();
            if (length - reported <= kEndSlackSeconds) return length;
        }
        return reported;
    }
    void setPosition(double seconds) override {
        if (!(seconds >= 0)) seconds = 0;
        player_.setPosition(static_cast<qint64>(seconds * 1000.0));
    }
    // A failed playback is not playing, whatever state the back end's pipeline was left in.
    bool isPlaying() const override {
        return status_ != Status::failed && player_.playbackState() == QMediaPlayer::PlayingState;
    }
    void play() override {
        if (status_ == Status::loaded) player_.play();
    }
    void pause() override { player_.pause(); }
    void stop() override { player_.stop(); }
    QImage currentFrame() const override { return frame_; }

private:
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
    QUrl source_;
    QImage frame_;
    double fileDuration_ = 0;
    Status status_ = Status::empty;
};

}  // namespace

std::unique_ptr<MediaPlayback> makeQtMediaPlayback(MediaPlayback::Kind kind,
                                                   std::shared_ptr<media::MediaTools> tools) {
    return std::make_unique<QtMediaPlayback>(kind, std::move(tools));
}

}  // namespace kelvra
