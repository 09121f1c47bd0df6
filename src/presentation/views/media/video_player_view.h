#pragma once

#include <QWidget>
#include <chrono>
#include <memory>

#include "presentation/tasks/timer_source.h"

#include "presentation/views/media/media_player_services.h"

class QAbstractButton;
class QLabel;
class QSlider;

namespace kelvra {

class DesignEnvironment;
class PlayerBarButton;
class VideoSurface;

// The player of a video: its pictures, aspect fit on black, and an inline bar of its own below
// them (play/pause, the position slider, the time "position / length", whose position never
// passes the length); reachable by keyboard.
// A click on the slider's track seeks where it lands. Play pressed while the video loads plays it
// once it has loaded (the button shows Pause meanwhile; pressed again, it takes the Play back).
// A video that fails, also after Play, shows
// that it could not be played in place of its pictures; Play then asks for it again
// (playAgainRequested), and the new playback it is given plays once loaded. So does Play on a
// video that played to its end: a back end's player played again from its end may play nothing
// and never end. A playback that sits at the end of its content while it says it plays, with no
// progress for about a second, has ended too (such a player never says it ended): it is paused
// there and its clock reads that end. A video of unknown length, or of half a second or less, is
// never ended that way.
// A scroll wheel over it goes on to the enclosing scroll area unless the video is playing, so a
// paused or unstarted video never traps the panel's scrolling.
class ScrollThroughPlayerView : public QWidget {
    Q_OBJECT
public:
    // `timers`: where the watch of a playing video's progress gets its tick (none: timers of the
    // GUI thread's event loop).
    ScrollThroughPlayerView(const DesignEnvironment& design, std::shared_ptr<TimerSource> timers,
                            QWidget* parent = nullptr);
    ~ScrollThroughPlayerView() override;

    // The playback shown and driven (not owned; nullptr: none); `playWhenLoaded`: it plays as
    // soon as it has loaded.
    void setPlayback(MediaPlayback* playback, bool playWhenLoaded = false);
    MediaPlayback* playback() const { return playback_; }

    QAbstractButton* playButton() const;
    QSlider* slider() const { return slider_; }
    QLabel* timeLabel() const { return time_; }
    QWidget* surface() const;
    // The picture area says that the video could not be played.
    bool showsFailure() const;

    QSize sizeHint() const override;

    // The slider works in milliseconds.
    static constexpr int kSliderUnitsPerSecond = 1000;

    // How often a playing video's progress is looked at, and how long it may sit at the end of its
    // content while it says it plays before it counts as ended.
    static constexpr std::chrono::milliseconds kProgressWatchInterval{250};
    static constexpr std::chrono::milliseconds kStillAtTheEnd{1000};

signals:
    // Play was pressed on a failed video or one that played to its end.
    void playAgainRequested();

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isPlaying() const;
    void togglePlayback();
    void onStatusChanged();
    void refresh();
    // Notes that the playback stopped playing by itself (it ended) and runs the progress watch
    // while it plays.
    void followPlayState();
    void watchProgress();

    const DesignEnvironment& design_;
    MediaPlayback* playback_ = nullptr;
    VideoSurface* surface_;
    PlayerBarButton* button_;
    QSlider* slider_;
    QLabel* time_;
    // The playback plays once it has loaded (Play while it loads, or again after a failure).
    bool playWhenLoaded_ = false;
    // What the bar last saw the playback do: playing; paused by the user (so its stop is not an
    // end); played to its end (until a seek or the next play).
    bool sawPlaying_ = false;
    bool pausedByUser_ = false;
    bool ended_ = false;
    std::unique_ptr<ShellTimer> progressWatch_;
    // Where the playing video stood at the last look, and for how many looks it has not moved on
    // from the end of its content.
    double watchedPosition_ = 0;
    int stillLooks_ = 0;
};

// A concept's video. Made paused at the start, never playing by itself and never looping.
// setUrl() with the address it already plays keeps the player, its position and play state;
// another address replaces it with a new paused player at the start. Play on a video that failed
// (or played to its end) replaces its player with a new one that plays once loaded. Its
// objectName is "video-player".
class VideoPlayerView : public QWidget {
    Q_OBJECT
public:
    VideoPlayerView(const DesignEnvironment& design, MediaPlayerServices services, const QString& url,
                    QWidget* parent = nullptr);
    ~VideoPlayerView() override;

    void setUrl(const QString& url);
    QString url() const { return url_; }
    MediaPlayback* playback() const { return playback_.get(); }
    ScrollThroughPlayerView* playerView() const { return view_; }

private:
    // The address as the player is given it: a plain path becomes a file address.
    static QUrl sourceOf(const QString& url);
    // A new player of the address in place of the one there is.
    void replacePlayback(bool playWhenLoaded);

    MediaPlayerServices services_;
    QString url_;
    std::unique_ptr<MediaPlayback> playback_;
    ScrollThroughPlayerView* view_;
};

}  // namespace kelvra
