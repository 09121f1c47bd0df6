#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <memory>

#include "presentation/tasks/task_slot.h"
#include "presentation/views/media/media_player_services.h"

class QLabel;
class QSlider;

namespace kelvra {

class DesignEnvironment;
class ShellTimer;

// The round play/pause symbol of the narration strip.
class PlayPauseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlayPauseButton(const DesignEnvironment& design, QWidget* parent = nullptr);
    void setPlaying(bool playing);
    bool showsPause() const { return playing_; }
    // The symbol's name as drawn now.
    QString symbolName() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int symbolSize() const;
    const DesignEnvironment& design_;
    bool playing_ = false;
};

// A concept's narration as a compact strip: the play/pause button, the position slider (only
// once a duration is known) and the total time ("…" while a remote copy is being fetched).
//
// Showing the strip prepares it: a local file (a file: address or a plain path) loads at once;
// an http or https address is first copied to the local narration cache on a worker and loaded
// from there; any other address cannot be read. Hiding it stops playback and drops a
// copy still under way, so a copy that arrives late never loads into the strip. While playing, a
// 100 ms tick moves the slider; at the end the position goes back to 0. Releasing the slider
// seeks; a click on its track seeks where it lands. A narration that cannot be copied, decoded or
// read from its address, or that fails after it loaded (while playing, too), stops and says so in
// place of its length; Play then loads it afresh and plays it. Without an address the strip is
// empty and inert.
//
// Its objectName is "audio-player".
class AudioPlayerView : public QWidget {
    Q_OBJECT
public:
    AudioPlayerView(const DesignEnvironment& design, MediaPlayerServices services, const QString& url,
                    QWidget* parent = nullptr);
    ~AudioPlayerView() override;

    // Another narration: the strip starts over with it (prepared at once while shown).
    void setUrl(const QString& url);
    QString url() const { return url_; }

    // The time text of a number of seconds: "m:ss" without an hour field ("62:05"); "0:00" for
    // anything not above 0 (NaN included) and for an endless value.
    static QString format(double seconds);

    // The play/pause action: nothing without a loaded narration.
    void toggle();

    bool isPlaying() const { return isPlaying_; }
    bool isLoading() const { return loading_; }
    // The narration could not be had or played; Play tries again.
    bool isFailed() const { return failed_; }
    double progress() const { return progress_; }
    double duration() const { return duration_; }
    PlayPauseButton* playButton() const { return button_; }
    QSlider* slider() const { return slider_; }
    QLabel* timeLabel() const { return time_; }

    // The slider works in milliseconds.
    static constexpr int kSliderUnitsPerSecond = 1000;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // `playWhenLoaded`: Play after a failure; the narration plays once loaded.
    void prepare(bool playWhenLoaded = false);
    void stop();
    void loadLocal(const QString& path);
    void loadFailed();
    void onCandidateStatus();
    void onPlayerStatus();
    void tick();
    void seekToProgress();
    void setLoading(bool loading);
    void refresh();
    void discardCandidate();

    const DesignEnvironment& design_;
    MediaPlayerServices services_;
    QString url_;

    // The loaded narration; only a playable one is kept here.
    std::unique_ptr<MediaPlayback> player_;
    // A narration being loaded; it becomes `player_` once loaded.
    std::unique_ptr<MediaPlayback> candidate_;
    std::unique_ptr<ShellTimer> timer_;
    TaskSlot copy_;

    bool isPlaying_ = false;
    double progress_ = 0;
    double duration_ = 0;
    bool loading_ = false;
    bool failed_ = false;
    bool playWhenLoaded_ = false;

    PlayPauseButton* button_;
    QSlider* slider_;
    QLabel* time_;
};

}  // namespace kelvra
