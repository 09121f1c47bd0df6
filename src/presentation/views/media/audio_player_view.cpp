/*
 * Runs the narration strip: an address is classified, fetched to a local path where needed, and
 * loaded into a playback that the button, slider and tick then drive. prepare() resets the state
 * and starts the load, which goes through loadLocal() to onCandidateStatus(). A playback sits in
 * candidate_ while it loads and moves to player_ once it reports loaded, so the controls act on a
 * playable one. The other methods change the flags and times, and refresh() carries these to the
 * widgets, so a change shows only after refresh() has run.
 */
#include "presentation/views/media/audio_player_view.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QUrl>
#include <cmath>
#include <utility>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/tasks/timer_source.h"
#include "presentation/views/media/seek_slider.h"

namespace kelvra {

namespace {

constexpr int kSymbolSize = 24;
constexpr int kSpacing = 12;
constexpr int kInsetX = 12;
constexpr int kInsetY = 8;
constexpr qreal kRadius = 8;
constexpr std::chrono::milliseconds kTick{100};
// The strip's text after a failure, short enough for a narrow panel at a large text scale; the
// button says what Play then does.
const QString kNarrationFailedText = QStringLiteral("Playback failed");
const QString kNarrationRetryText = QStringLiteral("The narration could not be played. Play to try again.");

// How an address is to be read.
enum class AddressKind { localFile, remote, unusable };

// Sorts an address by its scheme. "/a/b.mp3" has none and starts with a slash, so it is a local
// path; "a/b.mp3" has neither and is unusable. `localPath` means something only when localFile is
// returned.
AddressKind kindOf(const QString& address, QString* localPath) {
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        *localPath = url.toLocalFile();
        // A file: address without a path gives an empty string, which could not be opened.
        return localPath->isEmpty() ? AddressKind::unusable : AddressKind::localFile;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return AddressKind::remote;
    if (scheme.isEmpty() && address.startsWith(QLatin1Char('/'))) {
        *localPath = address;
        // The path is the raw address and not QUrl's reading of it, so a '#' or '%' in a file name
        // stays as it is.
        return AddressKind::localFile;
    }
    return AddressKind::unusable;
}

}  // namespace

PlayPauseButton::PlayPauseButton(const DesignEnvironment& design, QWidget* parent)
    : QAbstractButton(parent), design_(design) {
    setObjectName(QStringLiteral("audio-player-toggle"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Play"));
    followDesignEnvironment(design_, this, [this] {
        // The symbol grows with the text scale, so a change of settings can alter the size hint as
        // well as the colours.
        updateGeometry();
        update();
    });
}

void PlayPauseButton::setPlaying(bool playing) {
    // refresh() calls this on every tick, so an unchanged state must not cause a repaint or rename
    // the button for a screen reader.
    if (playing_ == playing) return;
    playing_ = playing;
    setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    update();
}

QString PlayPauseButton::symbolName() const {
    return playing_ ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill");
}

int PlayPauseButton::symbolSize() const {
    // Grows with the text scale but never shrinks below the base size: a scale of 1.5 gives 36, a
    // scale of 0.8 still gives 24.
    return static_cast<int>(std::lround(kSymbolSize * std::max(1.0, design_.accessibility().textScale())));
}

QSize PlayPauseButton::sizeHint() const {
    const int side = symbolSize() + 4;  // room for the focus ring
    return QSize(side, side);
}

void PlayPauseButton::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = symbolSize();
    const QPointF origin((width() - side) / 2.0, (height() - side) / 2.0);
    p.drawPixmap(origin, SymbolIcon::pixmap(symbolName(), side, t.accentBlue, devicePixelRatioF()));
    if (hasFocus()) paintFocusRing(p, QRectF(rect()), height() / 2.0, t);
}

// copy_ takes its pool from the member services_, as the parameter has been moved from by then.
// This relies on services_ being declared before copy_ in the class.
AudioPlayerView::AudioPlayerView(const DesignEnvironment& design, MediaPlayerServices services,
                                 const QString& url, QWidget* parent)
    : QWidget(parent), design_(design), services_(std::move(services)), url_(url), copy_(services_.pool) {
    setObjectName(QStringLiteral("audio-player"));
    // Must come before makeTimer(), which is called on whichever source is set here.
    if (!services_.timers) services_.timers = std::make_shared<QtTimerSource>();
    timer_ = services_.timers->makeTimer(kTick, true, [this] { tick(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInsetX, kInsetY, kInsetX, kInsetY);
    row->setSpacing(kSpacing);
    button_ = new PlayPauseButton(design_, this);
    connect(button_, &QAbstractButton::clicked, this, [this] { toggle(); });
    row->addWidget(button_, 0, Qt::AlignVCenter);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("audio-player-slider"));
    slider_->setAccessibleName(QStringLiteral("Position"));
    slider_->setFocusPolicy(Qt::StrongFocus);
    slider_->setSingleStep(5 * kSliderUnitsPerSecond);
    slider_->setPageStep(15 * kSliderUnitsPerSecond);
    seekWhereClicked(*slider_);
    // Only the user moves the slider's value here: the strip's own updates are made with its
    // signals blocked.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        // Slider units are milliseconds, so a value of 12500 becomes 12.5 seconds.
        progress_ = static_cast<double>(value) / kSliderUnitsPerSecond;
        // A drag seeks when it is released; keys and clicks on the track seek at once.
        if (!slider_->isSliderDown()) seekToProgress();
    });
    // The drag has already stored its last position in progress_ through valueChanged, so the
    // release only has to send it on.
    connect(slider_, &QSlider::sliderReleased, this, [this] { seekToProgress(); });
    row->addWidget(slider_, 1, Qt::AlignVCenter);

    time_ = new ThemedLabel(design_, format(0), TypographyToken::caption, &SVTheme::textSecondary, this);
    time_->setObjectName(QStringLiteral("audio-player-time"));
    row->addWidget(time_, 0, Qt::AlignVCenter);
    row->addStretch(0);
    followDesignEnvironment(design_, this, [this] {
        applyThemePalette(design_, this, &SVTheme::inputBackground);
        update();
    });
    // Needs the button, slider and label to exist. With no duration yet it hides the slider.
    refresh();
}

AudioPlayerView::~AudioPlayerView() = default;

QString AudioPlayerView::format(double seconds) {
    // The comparison is negated so that NaN, for which every ordering test is false, ends up here
    // too.
    if (!(seconds > 0) || !std::isfinite(seconds)) return QStringLiteral("0:00");
    // Beyond this the value has no whole seconds worth showing apart.
    const double capped = std::min(seconds, 9.0e15);
    // The cap keeps the value within the range of long long, where the conversion is defined.
    // Fractions are cut, not rounded: 125.9 becomes 125 and shows as "2:05".
    const auto whole = static_cast<long long>(std::trunc(capped));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

void AudioPlayerView::setUrl(const QString& url) {
    // Setting the same address again leaves a running narration undisturbed.
    if (url == url_) return;
    url_ = url;
    stop();
    // While hidden nothing is loaded; the next showEvent() prepares the new address.
    if (isVisible()) prepare();
}

void AudioPlayerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the taskbar is no new appearance of the strip.
    if (!event->spontaneous()) prepare();
}

void AudioPlayerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised, and
    // playback goes on through it.
    if (!event->spontaneous()) stop();
}

void AudioPlayerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(shape, design_.theme().inputBackground);
}

void AudioPlayerView::prepare(bool playWhenLoaded) {
    // Each appearance starts from a fresh, paused narration; what the last one showed goes.
    playWhenLoaded_ = playWhenLoaded;
    failed_ = false;
    // The old copy and candidate go before anything new starts, so neither can deliver into the
    // new load.
    copy_.cancel();
    discardCandidate();
    // The player is destroyed at once here, not through deleteLater(), so prepare() must not be
    // called from one of that player's own signals.
    if (player_) player_->stop();
    player_.reset();
    timer_->stop();
    isPlaying_ = false;
    progress_ = 0;
    duration_ = 0;
    setLoading(false);

    QString localPath;
    switch (kindOf(url_, &localPath)) {
        case AddressKind::localFile:
            loadLocal(localPath);
            break;
        case AddressKind::remote: {
            if (!services_.copyRemoteNarration) {
                loadFailed();
                break;
            }
            setLoading(true);
            // The first function runs on a worker, so it captures copies of the copier and the
            // address and does not touch the view. The second may use the view.
            copy_.start(
                this,
                [copyRemote = services_.copyRemoteNarration,
                 address = url_.toStdString()](std::stop_token stop) { return copyRemote(address, stop); },
                [this](TaskResult<std::optional<std::filesystem::path>> result) {
                    // Only the copy of the current appearance and address gets here (the slot drops
                    // the others).
                    if (!result.ok() || !result.value()) {
                        // loading_ has to be cleared before loadFailed() refreshes, because the
                        // ellipsis takes precedence over the failure text.
                        setLoading(false);
                        return loadFailed();
                    }
                    // loading_ stays set here, so the ellipsis remains until the copied file has
                    // loaded or failed.
                    loadLocal(QString::fromStdString(result.value()->string()));
                });
            break;
        }
        case AddressKind::unusable:
            // No address at all is no narration: the strip stays empty.
            if (!url_.isEmpty()) loadFailed();
            break;
    }
    refresh();
}

// Halts playback and any load under way but keeps player_, progress_ and duration_; the next
// prepare() clears them.
void AudioPlayerView::stop() {
    copy_.cancel();
    discardCandidate();
    setLoading(false);
    if (player_) player_->stop();
    timer_->stop();
    refresh();
}

void AudioPlayerView::loadLocal(const QString& path) {
    discardCandidate();
    if (services_.makePlayback) candidate_ = services_.makePlayback(MediaPlayback::Kind::sound);
    if (!candidate_) {
        setLoading(false);
        return loadFailed();
    }
    // Connected before setSource(), so a status change reported from within that call is not
    // missed.
    connect(candidate_.get(), &MediaPlayback::statusChanged, this, &AudioPlayerView::onCandidateStatus);
    candidate_->setSource(QUrl::fromLocalFile(path));
    // Picks up a status that is already settled. If the signal has handled it, candidate_ is null
    // by now and the call does nothing.
    onCandidateStatus();
}

void AudioPlayerView::onCandidateStatus() {
    if (!candidate_) return;
    switch (candidate_->status()) {
        case MediaPlayback::Status::loaded:
            // From here on a failure belongs to onPlayerStatus(), so this handler lets go before
            // the pointer is moved.
            disconnect(candidate_.get(), &MediaPlayback::statusChanged, this,
                       &AudioPlayerView::onCandidateStatus);
            player_ = std::move(candidate_);
            connect(player_.get(), &MediaPlayback::statusChanged, this, &AudioPlayerView::onPlayerStatus);
            duration_ = player_->duration();
            setLoading(false);
            // The exchange uses up the request, so it starts one play only. toggle() refreshes by
            // itself.
            if (std::exchange(playWhenLoaded_, false)) return toggle();
            refresh();
            break;
        case MediaPlayback::Status::failed:
            discardCandidate();
            setLoading(false);
            loadFailed();
            break;
        case MediaPlayback::Status::empty:
        case MediaPlayback::Status::loading:
            break;
    }
}

void AudioPlayerView::loadFailed() {
    // The strip says the narration cannot be played, and Play tries once more (the file may be
    // back by then).
    playWhenLoaded_ = false;
    failed_ = true;
    refresh();
}

void AudioPlayerView::onPlayerStatus() {
    // Both the signal and tick() lead here, and failed_ lets only the first report through. The
    // failed player is kept, as it may be the one signalling, until prepare() replaces it.
    if (!player_ || player_->status() != MediaPlayback::Status::failed || failed_) return;
    failed_ = true;
    isPlaying_ = false;
    timer_->stop();
    refresh();
}

void AudioPlayerView::discardCandidate() {
    if (!candidate_) return;
    // Cuts the connection first, so a discarded candidate cannot report to the strip while it
    // waits for deletion.
    candidate_->disconnect(this);
    // It may be reporting to us right now: it goes once its signal has returned.
    candidate_.release()->deleteLater();
}

void AudioPlayerView::toggle() {
    // After a failure Play loads the narration afresh and plays it once loaded.
    if (failed_) return prepare(true);
    if (!player_) return;
    if (!isPlaying_) {
        player_->play();
        isPlaying_ = true;
        timer_->start();
    } else {
        player_->pause();
        timer_->stop();
        isPlaying_ = false;
    }
    refresh();
}

void AudioPlayerView::tick() {
    if (!player_) return timer_->stop();
    // Tested before isPlaying(), since a failed playback is not playing either and would otherwise
    // be taken for one that reached its end.
    if (player_->status() == MediaPlayback::Status::failed) return onPlayerStatus();
    // While the slider is held, the drag owns the position until it is released.
    if (!slider_->isSliderDown()) progress_ = player_->position();
    // The end is noticed here by polling, not by a signal. Rewinding the player makes the next
    // Play start from the beginning.
    if (!player_->isPlaying()) {
        isPlaying_ = false;
        progress_ = 0;
        player_->setPosition(0);
        timer_->stop();
    }
    refresh();
}

void AudioPlayerView::seekToProgress() {
    if (player_) player_->setPosition(progress_);
}

// Only sets the flag; each caller refreshes afterwards, directly or through loadFailed() or
// toggle().
void AudioPlayerView::setLoading(bool loading) {
    loading_ = loading;
}

void AudioPlayerView::refresh() {
    button_->setPlaying(isPlaying_);
    button_->setAccessibleDescription(failed_ ? kNarrationRetryText : QString());
    button_->setToolTip(failed_ ? kNarrationRetryText : QString());
    const bool hasDuration = duration_ > 0 && !failed_;
    slider_->setVisible(hasDuration);
    if (hasDuration && !slider_->isSliderDown()) {
        // Without this, setRange() and setValue() would emit valueChanged, and every tick would
        // seek the player to its own position.
        const QSignalBlocker quiet(slider_);
        // The cap keeps the range within an int. A duration of 90.5 seconds gives 0 to 90500, and
        // progress of 12.3456 seconds is set as 12346.
        const double units = std::min(duration_ * kSliderUnitsPerSecond, 2.0e9);
        slider_->setRange(0, static_cast<int>(units));
        slider_->setValue(
            static_cast<int>(std::lround(std::clamp(progress_ * kSliderUnitsPerSecond, 0.0, units))));
    }
    // Shows the total length, not the elapsed time. Loading is tested first, then failure.
    time_->setText(loading_ ? QStringLiteral("\u2026") : failed_ ? kNarrationFailedText : format(duration_));
}

}  // namespace kelvra
