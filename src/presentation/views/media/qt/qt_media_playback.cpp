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
        connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this] { follow(); });
        connect(&player_, &QMediaPlayer::durationChanged, this, [this] {
            follow();
            emit durationChanged();
        });
        connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError) setStatus(Status::failed);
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
    double position() const override { return static_cast<double>(player_.position()) / 1000.0; }
    void setPosition(double seconds) override {
        if (!(seconds >= 0)) seconds = 0;
        player_.setPosition(static_cast<qint64>(seconds * 1000.0));
    }
    bool isPlaying() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }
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
                setStatus(Status::failed);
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

    // The output outlives the player that uses it.
    QAudioOutput output_;
    QMediaPlayer player_;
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
