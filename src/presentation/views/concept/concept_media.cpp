// The media section of the Concept tab: the concept's video and narration, each in a slot that
// follows the medium's state (nothing, the progress while it is made, the player with Regenerate
// and Remove, or the failure with Retry and Dismiss).

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>

#include "presentation/design/activity_spinner.h"
#include "presentation/design/animated_value.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/node_detail/concept_media_model.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "presentation/views/concept/concept_media.h"
#include "presentation/views/concept/concept_tab.h"
#include "presentation/views/media/audio_player_view.h"
#include "presentation/views/media/media_player_services.h"
#include "presentation/views/media/video_player_view.h"
#include "presentation/views/qt_text.h"

namespace kelvra {
namespace {

using qt_text::q;

// The panel fill, the video border and the video mask share this radius, so their curves coincide.
// A different value in one of them would leave the border partly clipped or standing off the edge.
constexpr qreal kCorner = 8;

// A rounded panel filled with a theme colour at an opacity.
class MediaPanel : public QWidget {
public:
    MediaPanel(const DesignEnvironment& design, ThemeColor fill, qreal alpha, QWidget* parent)
        : QWidget(parent), design_(design), fill_(fill), alpha_(alpha) {
        // The colour is looked up again at each paint, so a repaint is enough to follow a change
        // of theme. fill_ is a pointer to a member of the theme, not a colour, and stays valid
        // when the theme is another object.
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCorner, kCorner);
        p.fillPath(shape, withOpacity(design_.theme().*fill_, alpha_));
    }

private:
    // Held by reference, as in FrameBorder, so the environment must outlive the widget.
    const DesignEnvironment& design_;
    ThemeColor fill_;
    qreal alpha_;
};

// The border drawn over the video's frame, inside its rounded edge.
class FrameBorder : public QWidget {
public:
    FrameBorder(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        // The border covers the whole player, so without this attribute it would take the clicks
        // meant for the player's controls.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(design_.theme().borderDefault, 1));
        p.setBrush(Qt::NoBrush);
        // A pen one unit wide is centred on its path. Moving the path in by half a unit keeps the
        // whole stroke within the widget instead of losing its outer half at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCorner, kCorner);
    }

private:
    const DesignEnvironment& design_;
};

// The full width offered, with the player 90 % of the panel's width at 16:9 in its middle; the
// whole frame is rounded and bordered.
class VideoFrame : public QWidget {
public:
    // Takes ownership of the player by making it a child. The border is created first, so the
    // player lands above it in the stacking order until place() raises the border.
    VideoFrame(const DesignEnvironment& design, QWidget* player, QWidget* parent)
        : QWidget(parent), player_(player), border_(new FrameBorder(design, this)) {
        setObjectName(QStringLiteral("video-frame"));
        player_->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Sets the player's size from the panel's width, not from the frame's own. A width of 800
    // gives a player of 720 and a height of 720 * 9 / 16 = 405, rounded down where it is not
    // whole. Both are held to at least 1, so a zero or negative width still gives a valid size.
    void setPanelWidth(int width) {
        playerWidth_ = std::max(1, static_cast<int>(width * 0.9));
        setFixedHeight(std::max(1, playerWidth_ * 9 / 16));
        // The fixed height may leave the frame's size as it was until the layout runs, so the
        // children are placed here as well as in resizeEvent.
        place();
    }
    QWidget* player() const { return player_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        place();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCorner, kCorner);
        // The player is a child widget and paints its own square corners, so rounding has to come
        // from a mask, which clips children too. It depends on the current size and is therefore
        // built again on each resize. The mask works in whole pixels; the antialiased border is
        // drawn along its edge.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }

private:
    void place() {
        // The player never gets wider than the frame. With playerWidth_ 720 in a frame of 800 it
        // starts at x = 40; in a frame of 500 it is cut to 500 and starts at 0, while the height
        // stays as setPanelWidth left it.
        const int w = std::min(playerWidth_, width());
        player_->setGeometry((width() - w) / 2, 0, w, height());
        border_->setGeometry(rect());
        // Needed because the player was made a child after the border and would otherwise cover
        // it.
        border_->raise();
    }

    QWidget* player_;
    FrameBorder* border_;
    int playerWidth_ = 1;
};

// A message shown in at most `lines` lines at the label's width, the last one cut with "…".
class CappedLabel : public ThemedLabel {
public:
    CappedLabel(const DesignEnvironment& design, const QString& text, int lines, QWidget* parent)
        : ThemedLabel(design, QString(), TypographyToken::micro, &SVTheme::textSecondary, parent),
          full_(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator)),
          lines_(lines) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        // Ignoring the text's own width keeps a long message from widening the panel; the label
        // takes the width it is given and wraps to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The whole text is set at first because no width is known yet; the first resize cuts it.
        setText(full_);
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ThemedLabel::resizeEvent(event);
        // Always cut from full_, never from the text on show, so words hidden at a narrow width
        // come back when the label widens.
        const QString shown = capped(event->size().width());
        // Setting the text makes the label's layout be computed again, so it is done only when the
        // cut really changes what is shown.
        if (shown != text()) setText(shown);
    }

private:
    QString capped(int width) const {
        if (width <= 0) return full_;
        QTextLayout layout(full_, font());
        layout.beginLayout();
        QList<QPair<int, int>> spans;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            spans.append({line.textStart(), line.textLength()});
            // One line beyond the limit is enough to know that the text overflows, so a very long
            // message is not laid out to its end.
            if (spans.size() > lines_) break;
        }
        layout.endLayout();
        if (spans.size() <= lines_) return full_;
        // The loop stops with at least lines_ + 1 spans here, so this index exists as long as
        // lines_ is 1 or more.
        const int lastStart = spans[lines_ - 1].first;
        QString rest = full_.mid(lastStart);
        // The remainder has to be elided as a single line, so its own breaks become spaces; a
        // break left inside would start another line beyond the limit.
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        return full_.left(lastStart) + fontMetrics().elidedText(rest, Qt::ElideRight, width);
    }

    QString full_;
    int lines_;
};

}  // namespace

// Creates the empty section with its two slots, video above audio. It must run before
// refreshMedia, refreshGeneratingBar and resizeVideoFrame, which use media_ without checking it.
// The widget has no parent yet; the caller places it.
QWidget* ConceptTab::buildMediaSection() {
    media_ = new QWidget();
    media_->setObjectName(QStringLiteral("concept-media"));
    auto* stack = new QVBoxLayout(media_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    videoSlot_ = new QVBoxLayout();
    videoSlot_->setContentsMargins(0, 0, 0, 0);
    audioSlot_ = new QVBoxLayout();
    audioSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(videoSlot_);
    stack->addLayout(audioSlot_);
    return media_;
}

namespace {

// A slot button: text (and symbol) in the small size; borderless unless `bordered`; red for a
// destructive action.
PlatformButton* slotButton(const DesignEnvironment& design, const QString& text, const QString& symbol,
                           const char* name, bool bordered, bool destructive, const QString& help,
                           QWidget* parent) {
    auto* button = new PlatformButton(design, text, symbol, parent);
    // The name is more than a label: refreshMedia finds "video-retry" and "video-regenerate" by it
    // to enable or disable them.
    button->setObjectName(QLatin1String(name));
    button->setControlSize(PlatformButton::ControlSize::small);
    button->setLook(bordered ? PlatformButton::Look::bordered : PlatformButton::Look::plain);
    if (destructive) button->setRole(PlatformButton::Role::destructive);
    if (!help.isEmpty()) button->setToolTip(help);
    return button;
}

QHBoxLayout* buttonRow() {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return row;
}

// Whether the concept holds a video made before, which stays until a new one replaces it.
bool keptVideo(const NodeInfo& node) {
    // A URL that is present but empty counts as no video.
    return node.videoTutorialURL && !node.videoTutorialURL->empty();
}

}  // namespace

// Builds only the frame of the bar: the stage title and the cost line stay empty until
// refreshGeneratingBar fills them. That method finds the parts by object name and uses the title,
// progress bar, cancel button and cost line without a null check, so a name changed here must be
// changed there too.
QWidget* ConceptTab::makeGeneratingBar() {
    auto* bar = new MediaPanel(design_, &SVTheme::inputBackground, 1.0, nullptr);
    bar->setObjectName(QStringLiteral("video-processing"));
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* title = new QHBoxLayout();
    title->setSpacing(8);
    auto* stage = new ThemedLabel(design_, QString(), TypographyToken::caption, &SVTheme::textSecondary, bar);
    stage->setObjectName(QStringLiteral("video-processing-title"));
    stage->setTextFormat(Qt::PlainText);
    title->addWidget(stage, 1);
    auto* cancel = slotButton(
        design_, QStringLiteral("Cancel"), QString(), "video-cancel", false, true,
        QStringLiteral("Cancel stops the job. If rendering already started, you may still be charged."), bar);
    connect(cancel, &QAbstractButton::clicked, this, [this] { models_.media.cancelVideoGeneration(); });
    title->addWidget(cancel);
    column->addLayout(title);
    auto* progress = new QProgressBar(bar);
    progress->setObjectName(QStringLiteral("video-processing-stage"));
    // Steps of a thousandth, so that a fraction from 0 to 1 moves the bar smoothly;
    // refreshGeneratingBar scales by the same 1000.
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    column->addWidget(progress);
    auto* waiting = new QProgressBar(bar);
    waiting->setObjectName(QString());
    // The mark by which refreshGeneratingBar tells this bar from the measured one. Without it the
    // search there finds nothing and the null pointer would be used.
    waiting->setProperty("indeterminate", true);
    // An equal minimum and maximum of 0 makes QProgressBar show a busy indicator instead of a
    // share done.
    waiting->setRange(0, 0);
    waiting->setTextVisible(false);
    waiting->setFixedHeight(6);
    column->addWidget(waiting);
    auto* cost = new ThemedLabel(design_, QString(), TypographyToken::micro, &SVTheme::textTertiary, bar);
    cost->setObjectName(QStringLiteral("video-cost-preview"));
    cost->setTextFormat(Qt::PlainText);
    column->addWidget(cost);
    return bar;
}

// Brings an existing bar up to date with the current stage without building it again. It does
// nothing when the video slot shows something else, so refreshMedia can call it unconditionally.
void ConceptTab::refreshGeneratingBar() {
    auto* bar = media_->findChild<QWidget*>(QStringLiteral("video-processing"));
    if (!bar) return;
    const concept_media::StageLook look = concept_media::stageLook(models_.media.videoStage());
    bar->findChild<QLabel*>(QStringLiteral("video-processing-title"))
        ->setText(QStringLiteral("🎬 ") + look.label);
    auto* progress = bar->findChild<QProgressBar*>(QStringLiteral("video-processing-stage"));
    QProgressBar* waiting = nullptr;
    for (QProgressBar* candidate : bar->findChildren<QProgressBar*>())
        if (candidate->property("indeterminate").toBool()) waiting = candidate;
    // Exactly one of the two bars is visible: the measured one when the stage has a progress
    // value, the busy one when it has none.
    progress->setVisible(look.progress.has_value());
    waiting->setVisible(!look.progress);
    // Adding 0.5 before the cast rounds to the nearest step: 0.4567 becomes 457.2 and so 457,
    // where the cast alone would give 456.
    if (look.progress) progress->setValue(static_cast<int>(*look.progress * 1000 + 0.5));
    bar->findChild<QAbstractButton*>(QStringLiteral("video-cancel"))->setEnabled(look.cancelEnabled);
    // The concept's own options when it has them, else the global ones; the stored settings are
    // read at every drawing.
    const AppSettings settings = services_.settings ? services_.settings() : AppSettings{};
    const auto& node = models_.selection.node();
    const VideoComposeOptions options =
        node && node->videoComposeOptions ? *node->videoComposeOptions : settings.videoCompose;
    bar->findChild<QLabel*>(QStringLiteral("video-cost-preview"))
        ->setText(concept_media::costPreview(options, settings.selectedVideoModelId));
}

// Serves both media; `video` picks the names, the texts, the line limit and the actions behind the
// buttons. The row is created without a parent and gets one when the caller adds it to a layout.
QWidget* ConceptTab::makeFailedRow(bool video, const std::optional<std::string>& message) {
    auto* row = new MediaPanel(design_, &SVTheme::errorRed, 0.08, nullptr);
    row->setObjectName(video ? QStringLiteral("video-failed") : QStringLiteral("audio-failed"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    head->addWidget(new SymbolView(design_, QStringLiteral("exclamationmark.triangle.fill"), 12,
                                   &SVTheme::errorRed, row));
    auto* title = new QLabel(
        video ? QStringLiteral("Video generation failed") : QStringLiteral("Audio generation failed"), row);
    title->setObjectName(video ? QStringLiteral("video-failed-title") : QStringLiteral("audio-failed-title"));
    svFont(design_, title, TypographyToken::caption, QFont::DemiBold);
    // The red, as dark or light as it must be to read on the row's tint.
    followDesignEnvironment(design_, title, [this, title] {
        const SVTheme& t = design_.theme();
        QPalette p = title->palette();
        // The tint is computed with the same 0.08 that the row's panel is painted with above. If
        // one changes, the other must follow, or the title's contrast is worked out against a
        // colour that is not on screen.
        p.setColor(QPalette::WindowText,
                   legibleOn(t.errorRed, blendColors(t.solvarineBackground, t.errorRed, 0.08)));
        title->setPalette(p);
    });
    head->addWidget(title, 1);
    column->addLayout(head);
    // Without a message the row has only its title and buttons.
    if (message) {
        auto* text = new CappedLabel(design_, q(*message), video ? 4 : 3, row);
        text->setObjectName(video ? QStringLiteral("video-failed-message")
                                  : QStringLiteral("audio-failed-message"));
        column->addWidget(text);
    }
    auto* buttons = buttonRow();
    auto* retry = slotButton(design_, QStringLiteral("Retry"), QString(),
                             video ? "video-retry" : "audio-retry", true, false, QString(), row);
    auto* dismiss = slotButton(design_, QStringLiteral("Dismiss"), QString(),
                               video ? "video-dismiss" : "audio-dismiss", false, true, QString(), row);
    if (video) {
        connect(retry, &QAbstractButton::clicked, this, [this] {
            // The callback may be unset, and calling an empty one would fail. Retry takes the same
            // path as Regenerate in the ready block.
            if (services_.composeVideo) services_.composeVideo();
        });
        // Dismiss has no call of its own: it uses the same cancel call as the Cancel button of a
        // running job.
        connect(dismiss, &QAbstractButton::clicked, this, [this] { models_.media.cancelVideoGeneration(); });
    } else {
        connect(retry, &QAbstractButton::clicked, this, [this] {
            if (services_.generateAudio) services_.generateAudio();
        });
        connect(dismiss, &QAbstractButton::clicked, this, [this] { models_.media.cancelAudioGeneration(); });
    }
    buttons->addWidget(retry);
    buttons->addWidget(dismiss);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return row;
}

// Builds the player with its Regenerate and Remove buttons for either medium. Without player
// services the block still appears, with the buttons alone, so the medium can be replaced or
// removed even where it cannot be played.
QWidget* ConceptTab::makeReadyBlock(bool video, const QString& url) {
    auto* block = new QWidget();
    block->setObjectName(video ? QStringLiteral("video-ready") : QStringLiteral("audio-ready"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const MediaPlayerServices players =
        services_.mediaPlayers ? *services_.mediaPlayers : MediaPlayerServices{};
    if (services_.mediaPlayers) {
        if (video) {
            auto* frame = new VideoFrame(design_, new VideoPlayerView(design_, players, url), block);
            // A new VideoFrame starts with a player width of 1, so it needs the panel's current
            // width at once; later changes arrive through resizeVideoFrame.
            frame->setPanelWidth(panelWidth_);
            column->addWidget(frame);
        } else {
            column->addWidget(new AudioPlayerView(design_, players, url, block));
        }
    }
    auto* buttons = buttonRow();
    auto* regenerate =
        slotButton(design_, QStringLiteral("Regenerate"), QStringLiteral("arrow.clockwise"),
                   video ? "video-regenerate" : "audio-regenerate", false, false,
                   video ? QStringLiteral("Open the compose sheet and generate a fresh video")
                         : QStringLiteral("Generate a fresh audio take (overwrites the current one)"),
                   block);
    auto* remove = slotButton(design_, QStringLiteral("Remove"), QStringLiteral("trash"),
                              video ? "video-remove" : "audio-remove", false, true,
                              video ? QStringLiteral("Remove this video (you can generate a new one later)")
                                    : QStringLiteral("Remove this audio (you can generate a new one later)"),
                              block);
    if (video) {
        connect(regenerate, &QAbstractButton::clicked, this, [this] {
            if (services_.composeVideo) services_.composeVideo();
        });
        connect(remove, &QAbstractButton::clicked, this, [this] { models_.media.removeVideo(); });
    } else {
        connect(regenerate, &QAbstractButton::clicked, this, [this] {
            if (services_.generateAudio) services_.generateAudio();
        });
        connect(remove, &QAbstractButton::clicked, this, [this] { models_.media.removeAudio(); });
    }
    buttons->addWidget(regenerate);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return block;
}

// Unlike the video's bar, this row shows no stage and has no Cancel, so nothing has to refresh it
// while the audio is being made.
QWidget* ConceptTab::makeAudioProgress() {
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("audio-processing"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new ActivitySpinner(design_, 14, row));
    auto* text = new ThemedLabel(design_, QStringLiteral("Generating audio…"), TypographyToken::caption,
                                 &SVTheme::textSecondary, row);
    line->addWidget(text, 1);
    return row;
}

// Brings the whole section in line with the models. It first derives a key for each slot, then
// rebuilds the slots whose key changed, and last updates what can change under an unchanged key:
// the progress bar and the enabled state of the video buttons. The order matters, since the last
// steps look up widgets that the rebuild may just have created.
void ConceptTab::refreshMedia() {
    const auto& node = models_.selection.node();
    const bool shown = concept_media::sectionShown(node, models_.selection.content());
    media_->setVisible(shown);
    // What each slot shows, as a key: a slot is built again only when its key changes, so a
    // player keeps its place while other fields of the concept change.
    QString videoKey;
    QString audioKey;
    // The node is dereferenced only under this condition, so sectionShown must not return true
    // without one. When the section is hidden both keys stay empty, which removes the content of
    // both slots, players included.
    if (shown) {
        switch (node->videoStatus) {
            case MediaStatus::none:
                break;
            case MediaStatus::processing:
                videoKey = QStringLiteral("processing");
                break;
            case MediaStatus::ready:
                // Ready without a URL leaves the key empty, so the slot stays empty and the
                // builder below never dereferences a missing URL.
                if (node->videoTutorialURL) videoKey = QStringLiteral("ready:") + q(*node->videoTutorialURL);
                break;
            case MediaStatus::failed:
                videoKey = QStringLiteral("failed:") +
                           (models_.media.videoErrorMessage()
                                ? QStringLiteral("1") + q(*models_.media.videoErrorMessage())
                                : QString());
                break;
        }
        // A video made before stays in view under a failed attempt at a new one.
        if (node->videoStatus == MediaStatus::failed && keptVideo(*node))
            videoKey += QStringLiteral("|ready:") + q(*node->videoTutorialURL);
        switch (node->audioStatus) {
            case MediaStatus::none:
                break;
            case MediaStatus::processing:
                audioKey = QStringLiteral("processing");
                break;
            case MediaStatus::ready:
                if (node->audioNarrationURL)
                    audioKey = QStringLiteral("ready:") + q(*node->audioNarrationURL);
                break;
            case MediaStatus::failed:
                audioKey = QStringLiteral("failed:") +
                           (models_.media.audioErrorMessage()
                                ? QStringLiteral("1") + q(*models_.media.audioErrorMessage())
                                : QString());
                break;
        }
    }
    // Replaces a slot's content if its key differs from the one last built. `key` and `content`
    // are references to the slot's members, so they carry the state from one refresh to the next.
    // An empty `now` means an empty slot, and `make` runs only for a key that is not empty.
    const auto fill = [](QVBoxLayout* slot, QWidget*& content, QString& key, const QString& now, auto make) {
        // Equal keys are not enough: there must also be content exactly when the key is not empty,
        // otherwise the slot is filled again.
        if (key == now && (content != nullptr) == !now.isEmpty()) return;
        key = now;
        delete content;
        content = nullptr;
        if (now.isEmpty()) return;
        content = make();
        slot->addWidget(content);
        // Shown now, not at the next turn of the event loop.
        content->show();
    };
    fill(videoSlot_, videoContent_, videoKey_, videoKey, [&]() -> QWidget* {
        switch (node->videoStatus) {
            case MediaStatus::processing:
                return makeGeneratingBar();
            case MediaStatus::ready:
                return makeReadyBlock(true, q(*node->videoTutorialURL));
            default:
                // Only the failed state gets past this switch, because `none` gives an empty key
                // and then this builder is not called.
                break;
        }
        QWidget* failed = makeFailedRow(true, models_.media.videoErrorMessage());
        if (!keptVideo(*node)) return failed;
        // The failure and the older video share one wrapper, so the slot still holds a single
        // widget that `fill` can delete as a whole.
        auto* both = new QWidget();
        auto* column = new QVBoxLayout(both);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(failed);
        column->addWidget(makeReadyBlock(true, q(*node->videoTutorialURL)));
        return both;
    });
    fill(audioSlot_, audioContent_, audioKey_, audioKey, [&]() -> QWidget* {
        switch (node->audioStatus) {
            case MediaStatus::processing:
                return makeAudioProgress();
            case MediaStatus::ready:
                return makeReadyBlock(false, q(*node->audioNarrationURL));
            default:
                return makeFailedRow(false, models_.media.audioErrorMessage());
        }
    });
    // Called on every refresh, not only after a rebuild: the key stays "processing" for the whole
    // job while its stage, progress and cost line may change.
    refreshGeneratingBar();
    // Making a video needs the video provider.
    const bool canCompose =
        models_.media.isVideoProviderConfigured() && static_cast<bool>(services_.composeVideo);
    // Both names are tried because a failed attempt over a kept video shows Retry and Regenerate
    // together. A name that is not on show is skipped. The audio buttons are not touched here.
    for (const char* name : {"video-regenerate", "video-retry"})
        if (auto* b = media_->findChild<QAbstractButton*>(QLatin1String(name))) b->setEnabled(canCompose);
}

// Gives the existing player a new size without rebuilding its slot, so it keeps its place. Nothing
// happens while no video player is shown.
void ConceptTab::resizeVideoFrame() {
    if (auto* frame = media_->findChild<QWidget*>(QStringLiteral("video-frame")))
        static_cast<VideoFrame*>(frame)->setPanelWidth(panelWidth_);
}

}  // namespace kelvra
