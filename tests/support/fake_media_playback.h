#pragma once

// A MediaPlayback the test drives by hand, and a factory that hands them out: loading finishes
// or fails when the test says so (or at once, as the factory is told), the position moves only
// when the test moves it, and every call the player under test makes is recorded.

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "presentation/views/media/media_player_services.h"

namespace kelvra::test {

class FakeMediaPlayback final : public MediaPlayback {
public:
    explicit FakeMediaPlayback(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }
    // What the player under test did, in order: "source <url>", "play", "pause", "stop", "seek <s>",
    // "settle at end".
    std::vector<std::string> calls;

    // ---- the test's controls
    void finishLoading(double seconds) {
        duration_ = seconds;
        status_ = Status::loaded;
        emit durationChanged();
        emit statusChanged();
    }
    void failLoading() {
        status_ = Status::failed;
        emit statusChanged();
    }
    // The back end gives up on the media after it loaded (while playing, too): failed, stopped.
    void failPlaying() {
        status_ = Status::failed;
        const bool wasPlaying = playing_;
        playing_ = false;
        emit statusChanged();
        if (wasPlaying) emit playingChanged();
    }
    // The file's content ends at `seconds`, short of the length it declares.
    void setContentEnd(double seconds) { contentEnd_ = seconds; }
    // Playback has moved on to `seconds`.
    void moveTo(double seconds) {
        position_ = seconds;
        emit positionChanged();
    }
    // Playback reached the end by itself.
    void reachEnd() {
        position_ = duration_;
        playing_ = false;
        emit playingChanged();
    }
    void setFrame(QImage frame) {
        frame_ = std::move(frame);
        emit frameChanged();
    }

    // ---- MediaPlayback
    void setSource(const QUrl& source) override {
        source_ = source;
        status_ = Status::loading;
        position_ = 0;
        calls.push_back("source " + source.toString().toStdString());
    }
    QUrl source() const override { return source_; }
    Status status() const override { return status_; }
    double duration() const override { return duration_; }
    double end() const override { return contentEnd_ >= 0 ? contentEnd_ : duration_; }
    double position() const override { return position_; }
    void setPosition(double seconds) override {
        position_ = seconds;
        calls.push_back("seek " + std::to_string(seconds));
        emit positionChanged();
    }
    bool isPlaying() const override { return playing_; }
    void play() override {
        calls.push_back("play");
        if (status_ != Status::loaded) return;
        if (position_ >= duration_) position_ = 0;
        playing_ = true;
        emit playingChanged();
    }
    void pause() override {
        calls.push_back("pause");
        playing_ = false;
        emit playingChanged();
    }
    void stop() override {
        calls.push_back("stop");
        playing_ = false;
        emit playingChanged();
    }
    void settleAtEnd() override {
        calls.push_back("settle at end");
        position_ = end();
        playing_ = false;
        emit playingChanged();
        emit positionChanged();
    }
    QImage currentFrame() const override { return frame_; }

private:
    Kind kind_;
    QUrl source_;
    Status status_ = Status::empty;
    double duration_ = 0;
    double contentEnd_ = -1;  // -1: the duration
    double position_ = 0;
    bool playing_ = false;
    QImage frame_;
};

// Makes FakeMediaPlayback objects and keeps track of them (their user may destroy them).
class FakePlaybackFactory {
public:
    std::vector<QPointer<FakeMediaPlayback>> made;

    std::function<std::unique_ptr<MediaPlayback>(MediaPlayback::Kind)> function() {
        return [this](MediaPlayback::Kind kind) -> std::unique_ptr<MediaPlayback> {
            auto playback = std::make_unique<FakeMediaPlayback>(kind);
            made.emplace_back(playback.get());
            return playback;
        };
    }
    FakeMediaPlayback* last() const { return made.empty() ? nullptr : made.back().data(); }
};

}  // namespace kelvra::test
