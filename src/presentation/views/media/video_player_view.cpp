#include "presentation/views/media/video_player_view.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/media/audio_player_view.h"
#include "presentation/views/media/seek_slider.h"

namespace kelvra {

namespace {

constexpr int kBarSymbolSize = 16;
// Within this much of the end of its content a video that makes no progress while it says it
// plays has ended (a back end's last position report may fall short of the end).
constexpr double kNearTheEndSeconds = 0.5;
// Less forward motion than this between two looks is no progress.
constexpr double kProgressSeconds = 0.01;
// The bar sits on the video's black: light content in both appearances.
const QColor kBarBackground(28, 28, 30);
const QColor kBarContent(235, 235, 240);

}  // namespace

// The pictures of the video, aspect fit and centred on black; a video that failed shows why in
// their place.
class VideoSurface : public QWidget {
public:
    VideoSurface(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        setObjectName(QStringLiteral("video-player-surface"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        followDesignEnvironment(design_, this, [this] { update(); });
    }
    void setPlayback(MediaPlayback* playback) {
        if (playback_) playback_->disconnect(this);
        playback_ = playback;
        if (playback_) connect(playback_, &MediaPlayback::frameChanged, this, [this] { update(); });
        update();
    }
    void setFailed(bool failed) {
        if (failed == failed_) return;
        failed_ = failed;
        setAccessibleName(failed ? kFailedText : QString());
        update();
    }
    bool showsFailure() const { return failed_; }

    static inline const QString kFailedText =
        QStringLiteral("This video could not be played. Play to try again.");

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (failed_) return paintFailure(p);
        if (!playback_) return;
        const QImage frame = playback_->currentFrame();
        if (frame.isNull()) return;
        QSize fitted = frame.size();
        fitted.scale(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, frame);
    }

private:
    // A warning symbol over the text, centred; the frozen last picture is not shown.
    void paintFailure(QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = design_.font(TypographyToken::body);
        const int side = static_cast<int>(
            std::lround(kFailureSymbolSize * std::max(1.0, design_.accessibility().textScale())));
        const QRect textArea = rect().adjusted(16, 0, -16, 0);
        p.setFont(font);
        const QRect textBox =
            p.fontMetrics().boundingRect(textArea, Qt::AlignHCenter | Qt::TextWordWrap, kFailedText);
        const int top = (height() - side - 8 - textBox.height()) / 2;
        p.drawPixmap(QPointF((width() - side) / 2.0, top),
                     SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), side, kBarContent,
                                        devicePixelRatioF()));
        p.setPen(kBarContent);
        p.drawText(QRect(textArea.left(), top + side + 8, textArea.width(), textBox.height()),
                   Qt::AlignHCenter | Qt::TextWordWrap, kFailedText);
    }

    static constexpr int kFailureSymbolSize = 28;
    const DesignEnvironment& design_;
    MediaPlayback* playback_ = nullptr;
    bool failed_ = false;
};

// The bar's play/pause symbol.
class PlayerBarButton : public QAbstractButton {
public:
    PlayerBarButton(const DesignEnvironment& design, QWidget* parent)
        : QAbstractButton(parent), design_(design) {
        setObjectName(QStringLiteral("video-player-toggle"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setPlaying(false);
        followDesignEnvironment(design_, this, [this] {
            updateGeometry();
            update();
        });
    }
    void setPlaying(bool playing) {
        playing_ = playing;
        setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
        update();
    }
    bool showsPause() const { return playing_; }
    QSize sizeHint() const override {
        const int side = symbolSize() + 12;
        return QSize(side, side);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int side = symbolSize();
        p.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0),
                     SymbolIcon::pixmap(playing_ ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                        side, kBarContent, devicePixelRatioF()));
        if (hasFocus()) paintFocusRing(p, QRectF(rect()), 6, design_.theme().accentBlue.lighter(130));
    }

private:
    int symbolSize() const {
        return static_cast<int>(
            std::lround(kBarSymbolSize * std::max(1.0, design_.accessibility().textScale())));
    }
    const DesignEnvironment& design_;
    bool playing_ = false;
};

ScrollThroughPlayerView::ScrollThroughPlayerView(const DesignEnvironment& design,
                                                 std::shared_ptr<TimerSource> timers, QWidget* parent)
    : QWidget(parent), design_(design) {
    if (!timers) timers = std::make_shared<QtTimerSource>();
    progressWatch_ = timers->makeTimer(kProgressWatchInterval, true, [this] { watchProgress(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    surface_ = new VideoSurface(design_, this);
    column->addWidget(surface_, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("video-player-bar"));
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, kBarBackground);
    barPalette.setColor(QPalette::WindowText, kBarContent);
    bar->setPalette(barPalette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 2, 10, 2);
    row->setSpacing(8);
    button_ = new PlayerBarButton(design_, bar);
    connect(button_, &QAbstractButton::clicked, this, [this] { togglePlayback(); });
    row->addWidget(button_, 0, Qt::AlignVCenter);

    slider_ = new QSlider(Qt::Horizontal, bar);
    slider_->setObjectName(QStringLiteral("video-player-slider"));
    slider_->setAccessibleName(QStringLiteral("Position"));
    slider_->setFocusPolicy(Qt::StrongFocus);
    slider_->setSingleStep(5 * kSliderUnitsPerSecond);
    slider_->setPageStep(15 * kSliderUnitsPerSecond);
    seekWhereClicked(*slider_);
    slider_->installEventFilter(this);
    // The bar's own updates are made with the slider's signals blocked: what arrives here is
    // the user's. After the end, Play then plays from where the seek landed, on the same player.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (playback_ && !slider_->isSliderDown()) {
            ended_ = false;
            playback_->setPosition(static_cast<double>(value) / kSliderUnitsPerSecond);
        }
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        if (!playback_) return;
        ended_ = false;
        playback_->setPosition(static_cast<double>(slider_->value()) / kSliderUnitsPerSecond);
    });
    row->addWidget(slider_, 1, Qt::AlignVCenter);

    time_ = new QLabel(bar);
    time_->setObjectName(QStringLiteral("video-player-time"));
    row->addWidget(time_, 0, Qt::AlignVCenter);
    column->addWidget(bar, 0);

    followDesignEnvironment(design_, this, [this] {
        QFont font = design_.font(TypographyToken::caption);
        time_->setFont(font);
        QPalette sliderPalette = themePalette(design_.theme(), kBarBackground);
        sliderPalette.setColor(QPalette::Button, kBarBackground.lighter(180));
        slider_->setPalette(sliderPalette);
        refresh();
    });
}

ScrollThroughPlayerView::~ScrollThroughPlayerView() = default;

QAbstractButton* ScrollThroughPlayerView::playButton() const {
    return button_;
}
QWidget* ScrollThroughPlayerView::surface() const {
    return surface_;
}

QSize ScrollThroughPlayerView::sizeHint() const {
    return QSize(480, 270 + button_->sizeHint().height() + 4);
}

void ScrollThroughPlayerView::setPlayback(MediaPlayback* playback, bool playWhenLoaded) {
    if (playback_) playback_->disconnect(this);
    playback_ = playback;
    playWhenLoaded_ = playWhenLoaded && playback;
    sawPlaying_ = pausedByUser_ = ended_ = false;
    progressWatch_->stop();
    surface_->setPlayback(playback);
    if (playback_) {
        connect(playback_, &MediaPlayback::playingChanged, this, &ScrollThroughPlayerView::refresh);
        connect(playback_, &MediaPlayback::positionChanged, this, &ScrollThroughPlayerView::refresh);
        connect(playback_, &MediaPlayback::durationChanged, this, &ScrollThroughPlayerView::refresh);
        connect(playback_, &MediaPlayback::statusChanged, this, &ScrollThroughPlayerView::onStatusChanged);
    }
    onStatusChanged();
}

bool ScrollThroughPlayerView::showsFailure() const {
    return surface_->showsFailure();
}

void ScrollThroughPlayerView::onStatusChanged() {
    // Play pressed while loading, or again after a failure: the playback plays once it has loaded.
    if (playWhenLoaded_ && playback_) {
        if (playback_->status() == MediaPlayback::Status::loaded) {
            playWhenLoaded_ = false;
            playback_->play();
        } else if (playback_->status() == MediaPlayback::Status::failed) {
            playWhenLoaded_ = false;
        }
    }
    refresh();
}

bool ScrollThroughPlayerView::isPlaying() const {
    return playback_ && playback_->isPlaying();
}

void ScrollThroughPlayerView::togglePlayback() {
    if (!playback_) return;
    // From the end the video is loaded again: the back end's player played again from its end
    // may play nothing and never end.
    if (playback_->status() == MediaPlayback::Status::failed || ended_) {
        emit playAgainRequested();
        return;
    }
    // Still loading: Play is kept until the load is done (and a second press takes it back).
    if (playback_->status() == MediaPlayback::Status::loading) {
        playWhenLoaded_ = !playWhenLoaded_;
        refresh();
        return;
    }
    if (playback_->isPlaying()) {
        pausedByUser_ = true;
        playback_->pause();
    } else {
        pausedByUser_ = false;
        playback_->play();
    }
    refresh();
}

void ScrollThroughPlayerView::followPlayState() {
    const bool playing = isPlaying();
    const bool failed = playback_ && playback_->status() == MediaPlayback::Status::failed;
    if (sawPlaying_ && !playing && !failed && !pausedByUser_) ended_ = true;
    // Playing again by itself (a play the back end dropped, tried once more): it has not ended.
    if (playing) ended_ = false;
    sawPlaying_ = playing;
    if (!playing) {
        progressWatch_->stop();
    } else if (!progressWatch_->isActive()) {
        watchedPosition_ = playback_->position();
        stillLooks_ = 0;
        progressWatch_->start();
    }
}

void ScrollThroughPlayerView::watchProgress() {
    if (!isPlaying()) {
        progressWatch_->stop();
        return;
    }
    const double position = playback_->position();
    // Only a video whose length is known and longer than the stretch near its end: a shorter one,
    // or one of unknown length, may sit still at its start while it begins to play.
    const double end = playback_->end();
    const bool atTheEnd = end > kNearTheEndSeconds && end - position <= kNearTheEndSeconds;
    if (!atTheEnd || position > watchedPosition_ + kProgressSeconds) {
        watchedPosition_ = position;
        stillLooks_ = 0;
        return;
    }
    if (++stillLooks_ * kProgressWatchInterval < kStillAtTheEnd) return;
    // It sits at the end of its content and says it plays: it has ended there.
    ended_ = true;
    sawPlaying_ = false;
    progressWatch_->stop();
    playback_->settleAtEnd();
    refresh();
}

void ScrollThroughPlayerView::wheelEvent(QWheelEvent* event) {
    // Playing: the player keeps the gesture. Otherwise the enclosing scroll area gets it.
    if (isPlaying()) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool ScrollThroughPlayerView::eventFilter(QObject* watched, QEvent* event) {
    // The slider would take the wheel for itself; it goes the way of the rest of the player.
    if (watched == slider_ && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ScrollThroughPlayerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void ScrollThroughPlayerView::refresh() {
    followPlayState();
    const bool failed = playback_ && playback_->status() == MediaPlayback::Status::failed;
    surface_->setFailed(failed);
    // A Play waiting for the load shows as under way.
    button_->setPlaying(isPlaying() || playWhenLoaded_);
    button_->setAccessibleDescription(failed ? VideoSurface::kFailedText : QString());
    const double duration = playback_ ? playback_->duration() : 0;
    const double position = playback_ ? playback_->position() : 0;
    slider_->setEnabled(duration > 0);
    if (!slider_->isSliderDown()) {
        const QSignalBlocker quiet(slider_);
        const double units = std::min(std::max(duration, 0.0) * kSliderUnitsPerSecond, 2.0e9);
        slider_->setRange(0, static_cast<int>(units));
        slider_->setValue(
            static_cast<int>(std::lround(std::clamp(position * kSliderUnitsPerSecond, 0.0, units))));
    }
    // The clock, like the slider, never passes the length it shows (a back end may report
    // positions past the length it tells).
    const double shown = duration > 0 ? std::min(position, duration) : position;
    const QString text =
        AudioPlayerView::format(shown) + QStringLiteral(" / ") + AudioPlayerView::format(duration);
    time_->setText(text);
    time_->setAccessibleName(text);
}

VideoPlayerView::VideoPlayerView(const DesignEnvironment& design, MediaPlayerServices services,
                                 const QString& url, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("video-player"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    view_ = new ScrollThroughPlayerView(design, services_.timers, this);
    column->addWidget(view_);
    connect(view_, &ScrollThroughPlayerView::playAgainRequested, this, [this] { replacePlayback(true); });
    setUrl(url);
}

VideoPlayerView::~VideoPlayerView() {
    view_->setPlayback(nullptr);
}

QUrl VideoPlayerView::sourceOf(const QString& url) {
    if (url.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(url);
    return QUrl(url);
}

void VideoPlayerView::setUrl(const QString& url) {
    const QUrl source = sourceOf(url);
    url_ = url;
    // The same video: the player, its position and its play state stay as they are.
    if (playback_ && !source.isEmpty() && playback_->source() == source) return;
    replacePlayback(false);
}

void VideoPlayerView::replacePlayback(bool playWhenLoaded) {
    std::unique_ptr<MediaPlayback> next;
    if (services_.makePlayback) next = services_.makePlayback(MediaPlayback::Kind::video);
    if (next) next->setSource(sourceOf(url_));
    view_->setPlayback(next.get(), playWhenLoaded);
    if (playback_) {
        playback_->disconnect();
        playback_->stop();
        playback_.release()->deleteLater();
    }
    playback_ = std::move(next);
}

}  // namespace kelvra
