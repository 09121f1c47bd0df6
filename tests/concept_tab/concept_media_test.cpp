// The media section of the Concept tab: the slot rules (section, stage table, cost preview) and
// the slots offscreen over a model the tests set, with players over hand-driven playbacks.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include "concept_tab_rig.h"
#include "presentation/design/design_environment.h"
#include "presentation/views/concept/concept_media.h"
#include "presentation/views/concept/concept_tab.h"
#include "presentation/views/media/audio_player_view.h"
#include "presentation/views/media/media_player_services.h"
#include "presentation/views/media/video_player_view.h"
#include "shared/text.h"
#include "support/fake_media_playback.h"

namespace kelvra::test {
namespace {

using Stage = VideoGenerationStage;

// Starts from default-constructed options, so fields other than these two keep their defaults.
VideoComposeOptions optionsOf(AspectRatio ratio, VideoDuration duration) {
    VideoComposeOptions o;
    o.aspectRatio = ratio;
    o.duration = duration;
    return o;
}

// The price is a rate per second times the clip's length. "sora-2" for 8 s gives 0.80, so 0.10 a
// second; "sora-2-pro" gives 3.60 for 12 s and 1.20 for 4 s, so 0.30 a second. The fallback rows
// work out at 0.10 a second too. The aspect ratio changes the label and not the price: the pro
// model costs the same per second in both.
TEST(ConceptMediaRules, TheCostPreviewPricesTheClipInDecimals) {
    struct Case {
        AspectRatio ratio;
        VideoDuration duration;
        std::optional<std::string> model;
        const char* preview;
    } cases[] = {
        {AspectRatio::landscape16x9, VideoDuration::eightSeconds, "sora-2", "~$0.80 · Landscape (16:9) · 8s"},
        {AspectRatio::vertical9x16, VideoDuration::twelveSeconds, "sora-2-pro",
         "~$3.60 · Vertical (9:16 / Shorts) · 12s"},
        {AspectRatio::landscape16x9, VideoDuration::fourSeconds, "sora-2-pro",
         "~$1.20 · Landscape (16:9) · 4s"},
        // No model, or one without a rate of its own: the fallback rate.
        {AspectRatio::vertical9x16, VideoDuration::fourSeconds, std::nullopt,
         "~$0.40 · Vertical (9:16 / Shorts) · 4s"},
        {AspectRatio::landscape16x9, VideoDuration::twelveSeconds, "some-other-model",
         "~$1.20 · Landscape (16:9) · 12s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(concept_media::costPreview(optionsOf(c.ratio, c.duration), c.model),
                  QString::fromUtf8(c.preview));
}

// A job that has not reported a stage has no progress value at all, which is distinct from 0, and
// can still be cancelled. Cancel goes off from finalizing onwards, while the progress is still
// 0.85.
TEST(ConceptMediaRules, TheStageTable) {
    struct Case {
        std::optional<Stage> stage;
        const char* label;
        std::optional<double> progress;
        bool cancel;
    } cases[] = {
        {std::nullopt, "Generating video…", std::nullopt, true},
        {Stage::queued, "Queued", 0.1, true},
        {Stage::processing, "Rendering", 0.25, true},
        {Stage::rendering, "Rendering (high detail)", 0.5, true},
        {Stage::finalizing, "Finalizing", 0.85, false},
        {Stage::ready, "Ready", 1.0, false},
    };
    for (const Case& c : cases) {
        const concept_media::StageLook look = concept_media::stageLook(c.stage);
        EXPECT_EQ(look.label, QString::fromUtf8(c.label));
        EXPECT_EQ(look.progress, c.progress) << c.label;
        EXPECT_EQ(look.cancelEnabled, c.cancel) << c.label;
    }
}

// A concept is required first: text alone does not bring the section up. With a concept, one of
// three things is enough: a non-empty text, a medium with a state (failed or processing count, no
// URL needed) or a title. An empty string counts as no text.
TEST(ConceptMediaRules, TheSectionNeedsAConceptWithMediaTextOrATitle) {
    NodeInfo untitled = conceptNamed("");
    NodeInfo withVideo = untitled;
    withVideo.videoStatus = MediaStatus::failed;
    NodeInfo withAudio = untitled;
    withAudio.audioStatus = MediaStatus::processing;
    EXPECT_FALSE(concept_media::sectionShown(std::nullopt, std::string("text")));
    EXPECT_FALSE(concept_media::sectionShown(untitled, std::nullopt));
    EXPECT_FALSE(concept_media::sectionShown(untitled, std::string()));
    EXPECT_TRUE(concept_media::sectionShown(untitled, std::string("text")));
    EXPECT_TRUE(concept_media::sectionShown(withVideo, std::nullopt));
    EXPECT_TRUE(concept_media::sectionShown(withAudio, std::nullopt));
    EXPECT_TRUE(concept_media::sectionShown(conceptNamed("Cells"), std::nullopt));
}

// Holds what the tab's services read and write, so that a test can steer the tab by changing a
// member and see a click as a changed counter. A test calls open() first, then moves the concept
// with setVideo, setAudio or the job helpers, and reads the widgets by their object names.
class ConceptMediaTest : public ConceptTabFixture {
protected:
    // Only the concept and the settings are prepared here; each test opens the tab itself. The
    // global options and model give the price the bar test expects without options on the concept:
    // 4 s at 0.30 is $1.20.
    ConceptMediaTest() {
        NodeInfo cells = conceptNamed("Cells");
        cells.content = "Cells divide.";
        showConcept(cells);
        configureVideo(true);
        global.videoCompose = optionsOf(AspectRatio::vertical9x16, VideoDuration::fourSeconds);
        global.selectedVideoModelId = "sora-2-pro";
    }
    // The callbacks capture the fixture and not values, so a change a test makes to a member after
    // opening the tab is seen at the next call.
    ConceptTab& open() {
        ConceptTabServices services;
        services.clipboard = clipboard;
        services.composeVideo = [this] { ++composeCalls; };
        services.generateAudio = [this] { ++audioCalls; };
        // Returns a copy of the settings as they are at this call and counts the call, which lets
        // a test prove that the settings were read again.
        services.settings = [this] {
            ++settingsReads;
            return global;
        };
        auto players = std::make_shared<MediaPlayerServices>();
        players->makePlayback = playbacks.function();
        // Yields no path for any address, so no narration is copied from a remote place in these
        // tests.
        players->copyRemoteNarration = [](const std::string&, std::stop_token) {
            return std::optional<std::filesystem::path>();
        };
        services.mediaPlayers = players;
        // The width of 440 is the base of the player size checked later: 90 % of 440 is 396.
        return openTab(std::move(services), {}, 440, 1200);
    }
    template <class T = QWidget>
    T* find(const char* id) const {
        // Searches the whole tree below the tab and gives null when no child has both the name and
        // the type T. Callers that dereference the result rely on the slot being built at that
        // moment.
        return tab->findChild<T*>(QString::fromLatin1(id));
    }
    // Asks for visibility relative to the tab, so the answer does not depend on the tab itself
    // being on screen. A part that does not exist counts as not shown, so a hidden and a missing
    // part look the same here.
    bool shown(const char* id) const {
        QWidget* w = find(id);
        return w && w->isVisibleTo(tab.get());
    }
    QAbstractButton* button(const char* id) const { return find<QAbstractButton>(id); }
    // Sets the state and the URL together by editing the concept, with no job involved. Leaving
    // the URL out clears the one stored before, so setVideo(MediaStatus::none) also forgets the
    // video, and setVideo(MediaStatus::failed) is a failure with no earlier video behind it.
    void setVideo(MediaStatus status, std::optional<std::string> url = std::nullopt) {
        editConcept([&](NodeInfo& n) {
            n.videoStatus = status;
            n.videoTutorialURL = std::move(url);
        });
    }
    void setAudio(MediaStatus status, std::optional<std::string> url = std::nullopt) {
        editConcept([&](NodeInfo& n) {
            n.audioStatus = status;
            n.audioNarrationURL = std::move(url);
        });
    }
    // The slot parts on screen, of those the slots can show.
    QStringList slotsShown() const {
        QStringList out;
        // The result follows this list and not the place on screen. A failed row above a player
        // still comes out as "video-player", "video-failed", so tests that care about the layout
        // compare positions as well.
        for (const char* id : {"video-processing", "video-player", "video-failed", "audio-processing",
                               "audio-player", "audio-failed"})
            if (shown(id)) out << QLatin1String(id);
        return out;
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    FakePlaybackFactory playbacks;
    AppSettings global;
    int composeCalls = 0, audioCalls = 0, settingsReads = 0;
};

TEST_F(ConceptMediaTest, EachSlotShowsWhatItsMediumsStateCallsFor) {
    open();
    struct Case {
        MediaStatus status;
        std::optional<std::string> url;
        const char* shownPart;  // empty: nothing
    };
    // The first and fourth rows show that neither half is enough for a player: a URL with the
    // state none shows nothing, and neither does ready without a URL.
    const Case video[] = {
        {MediaStatus::none, "file:///media/v.mp4", ""},
        {MediaStatus::processing, std::nullopt, "video-processing"},
        {MediaStatus::ready, "file:///media/v.mp4", "video-player"},
        {MediaStatus::ready, std::nullopt, ""},
        {MediaStatus::failed, std::nullopt, "video-failed"},
    };
    for (const Case& c : video) {
        SCOPED_TRACE(std::string("video ") + c.shownPart);
        setVideo(c.status, c.url);
        // An empty shownPart has the terminating zero as its first character, so the condition is
        // false and an empty list is expected.
        EXPECT_EQ(slotsShown(), *c.shownPart ? QStringList{c.shownPart} : QStringList{});
    }
    // Empties the video slot, which the last row left failed; otherwise "video-failed" would turn
    // up in each list of the audio loop.
    setVideo(MediaStatus::none);
    const Case audio[] = {
        {MediaStatus::none, "file:///media/narr-a.mp3", ""},
        {MediaStatus::processing, std::nullopt, "audio-processing"},
        {MediaStatus::ready, "file:///media/narr-a.mp3", "audio-player"},
        {MediaStatus::ready, std::nullopt, ""},
        {MediaStatus::failed, std::nullopt, "audio-failed"},
    };
    for (const Case& c : audio) {
        SCOPED_TRACE(std::string("audio ") + c.shownPart);
        setAudio(c.status, c.url);
        EXPECT_EQ(slotsShown(), *c.shownPart ? QStringList{c.shownPart} : QStringList{});
    }
    // Both at once: the video first.
    setVideo(MediaStatus::failed);
    setAudio(MediaStatus::processing);
    EXPECT_EQ(slotsShown(), (QStringList{"video-failed", "audio-processing"}));
    // The two parts can have different parents, so their positions are compared in the tab's
    // coordinates.
    EXPECT_LT(find("video-failed")->mapTo(tab.get(), QPoint()).y(),
              find("audio-processing")->mapTo(tab.get(), QPoint()).y());
    ASSERT_EQ(find("audio-processing")->findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(find("audio-processing")->findChildren<QLabel*>()[0]->text(), "Generating audio…");

    // No concept: no section at all.
    showConcept(std::nullopt);
    // The section as a whole must go, not just its slots; an empty section would pass the check on
    // the slots alone.
    EXPECT_FALSE(shown("concept-media"));
    EXPECT_TRUE(slotsShown().isEmpty());
}

// The stage jobs end as cancelled, which leaves the concept processing and the last reported stage
// in place. That is why the bar can be examined after each job has finished.
TEST_F(ConceptMediaTest, TheGeneratingBarFollowsTheStageAndPricesTheClip) {
    open();
    setVideo(MediaStatus::processing);
    struct Case {
        std::optional<Stage> stage;
        const char* title;
        int progress;  // per mille; -1: indeterminate
        bool cancel;
    } cases[] = {
        {std::nullopt, "🎬 Generating video…", -1, true},
        {Stage::queued, "🎬 Queued", 100, true},
        {Stage::processing, "🎬 Rendering", 250, true},
        {Stage::rendering, "🎬 Rendering (high detail)", 500, true},
        {Stage::finalizing, "🎬 Finalizing", 850, false},
        {Stage::ready, "🎬 Ready", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Before its job reports a stage the bar waits; then each stage the job reports shows.
        if (c.stage) runVideoJob(c.stage, MediaGenerationService::VideoOutcome::End::cancelled);
        EXPECT_EQ(find<QLabel>("video-processing-title")->text(), QString::fromUtf8(c.title));
        auto* stage = find<QProgressBar>("video-processing-stage");
        // One of two bars is on view: the one with a value once a stage is known, or the
        // indeterminate one before that. A fraction of 0.25 from the stage table appears here as
        // 250.
        EXPECT_EQ(stage->isVisibleTo(tab.get()), c.progress >= 0);
        if (c.progress >= 0) {
            EXPECT_EQ(stage->value(), c.progress);
        }
        // The indeterminate indicator has no identifier.
        int waiting = 0;
        // The waiting bar can only be told from the stage bar by its missing object name, so
        // giving it a name would make this count 0.
        for (QProgressBar* bar : find("video-processing")->findChildren<QProgressBar*>())
            if (bar->objectName().isEmpty() && bar->isVisibleTo(tab.get())) ++waiting;
        EXPECT_EQ(waiting, c.progress < 0 ? 1 : 0);
        EXPECT_EQ(button("video-cancel")->isEnabled(), c.cancel);
    }
    // The last row left the stage at ready, where Cancel is off and click() would do nothing.
    // Going back to rendering turns the button on again.
    runVideoJob(Stage::rendering, MediaGenerationService::VideoOutcome::End::cancelled);
    button("video-cancel")->click();
    settle();
    // One entry only: the jobs above that merely ended as cancelled did not go through the
    // service's cancel, the click did.
    EXPECT_EQ(media->cancelled, std::vector<Uuid>{*selection.nodeId()});
    // Puts the concept back into processing after the cancel, so that the bar and its button are
    // there for the checks that follow.
    setVideo(MediaStatus::processing);
    EXPECT_EQ(button("video-cancel")->toolTip(),
              "Cancel stops the job. If rendering already started, you may still be charged.");

    // A concept without options of its own is priced with the global ones and the selected model,
    // read again at each drawing.
    editConcept([](NodeInfo& n) { n.videoComposeOptions.reset(); });  // the jobs wrote their own
    EXPECT_EQ(find<QLabel>("video-cost-preview")->text(),
              QString::fromUtf8("~$1.20 · Vertical (9:16 / Shorts) · 4s"));
    // Changing the member does not tell the tab anything. The new price appears when the job below
    // causes another drawing: with no model selected, 4 s at the fallback rate of 0.10 is $0.40.
    global.selectedVideoModelId.reset();
    const int reads = settingsReads;
    runVideoJob(Stage::finalizing, MediaGenerationService::VideoOutcome::End::cancelled);
    editConcept([](NodeInfo& n) { n.videoComposeOptions.reset(); });  // the job wrote its own
    EXPECT_GT(settingsReads, reads);
    EXPECT_EQ(find<QLabel>("video-cost-preview")->text(),
              QString::fromUtf8("~$0.40 · Vertical (9:16 / Shorts) · 4s"));
    // Options on the concept win over the global ones, which still say vertical and 4 s. The model
    // still comes from the settings, so 8 s at the fallback rate is $0.80.
    editConcept([](NodeInfo& n) {
        n.videoComposeOptions = optionsOf(AspectRatio::landscape16x9, VideoDuration::eightSeconds);
    });
    EXPECT_EQ(find<QLabel>("video-cost-preview")->text(),
              QString::fromUtf8("~$0.80 · Landscape (16:9) · 8s"));
}

// Each row sets both media, clicks one button and expects its count to rise by exactly one. The
// counts differ in kind: a callback counter, the list of cancel calls, or a change found in the
// store.
TEST_F(ConceptMediaTest, EveryButtonCallsItsActionWithItsHelpText) {
    open();
    struct Case {
        const char* id;
        MediaStatus videoStatus, audioStatus;
        const char* help;  // empty: none
        // How many times the button's action ran (the media model's actions are read after
        // they finished).
        std::function<int()> count;
    };
    // Fetches from the store at each call, so it sees what was saved and not what the tab
    // displays.
    const auto stored = [this] { return *store->fetch(*selection.nodeId()); };
    // Running totals for actions that have no callback to count. Reading a count adds 1 when the
    // stored state is none at that moment. Before the click the medium is ready or failed, so it
    // adds 0 and gives 0; after the click it adds 1 and gives 1. A further read after the click
    // would add again, so read each count once before and once after.
    int videoRemoved = 0, audioRemoved = 0, audioDismissed = 0;
    const auto ready = MediaStatus::ready;
    const auto failed = MediaStatus::failed;
    const auto none = MediaStatus::none;
    const Case cases[] = {
        {"video-regenerate", ready, none, "Open the compose sheet and generate a fresh video",
         [&] { return composeCalls; }},
        {"video-remove", ready, none, "Remove this video (you can generate a new one later)",
         [&] {
             // Lets the model finish its work first, since the stored state is looked at right
             // after the click.
             settle();
             return videoRemoved += stored().videoStatus == MediaStatus::none ? 1 : 0;
         }},
        {"video-retry", failed, none, "", [&] { return composeCalls; }},
        {"video-dismiss", failed, none, "",
         [&] {
             // Dismiss on a failed video is counted by the service's cancel calls. The stored
             // state would be a poor measure, because a Dismiss can bring an earlier video back
             // instead of leaving none.
             settle();
             return static_cast<int>(media->cancelled.size());
         }},
        {"audio-regenerate", none, ready, "Generate a fresh audio take (overwrites the current one)",
         [&] { return audioCalls; }},
        {"audio-remove", none, ready, "Remove this audio (you can generate a new one later)",
         [&] {
             settle();
             return audioRemoved += stored().audioStatus == MediaStatus::none ? 1 : 0;
         }},
        {"audio-retry", none, failed, "", [&] { return audioCalls; }},
        {"audio-dismiss", none, failed, "",
         [&] {
             settle();
             return audioDismissed += stored().audioStatus == MediaStatus::none ? 1 : 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        setVideo(c.videoStatus, "file:///media/v.mp4");
        setAudio(c.audioStatus, "file:///media/narr-a.mp3");
        QAbstractButton* b = button(c.id);
        ASSERT_NE(b, nullptr);
        // click() has no effect on a disabled button, so this separates a button that is off from
        // one whose action is not connected.
        ASSERT_TRUE(b->isVisibleTo(tab.get()) && b->isEnabled());
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.help));
        // The list of cancelled ids and the callback counters carry over from earlier rows, so the
        // click is judged by the difference and not by an absolute number.
        const int before = c.count();
        b->click();
        EXPECT_EQ(c.count(), before + 1);
    }

    // Without a video provider the video's Regenerate and Retry are off; Remove and Dismiss and
    // every narration button stay on.
    configureVideo(false);
    setVideo(MediaStatus::ready, "file:///media/v.mp4");
    setAudio(MediaStatus::ready, "file:///media/narr-a.mp3");
    EXPECT_FALSE(button("video-regenerate")->isEnabled());
    EXPECT_TRUE(button("video-remove")->isEnabled());
    EXPECT_TRUE(button("audio-regenerate")->isEnabled());
    setVideo(MediaStatus::failed);
    EXPECT_FALSE(button("video-retry")->isEnabled());
    EXPECT_TRUE(button("video-dismiss")->isEnabled());
    // No edit of the concept follows, so Retry must come on from the change of the provider alone.
    configureVideo(true);
    EXPECT_TRUE(button("video-retry")->isEnabled());
}

TEST_F(ConceptMediaTest, AFailedRowShowsTheModelsMessageCutToItsLines) {
    open();
    setVideo(MediaStatus::failed);
    EXPECT_EQ(find<QLabel>("video-failed-title")->text(), "Video generation failed");
    // The label is not created at all without a message, hence the check for null and not for an
    // empty text.
    EXPECT_EQ(find("video-failed-message"), nullptr) << "no message: the title and the buttons only";

    // The 24 characters replaced give way to 22, so the text is 10238 characters long, far more
    // than either row can hold.
    const std::string longText = std::string(10 * 1024, 'x').replace(0, 24, "The service said: no. ");
    std::string spaced;
    // Puts a space at every ninth position, starting with index 8, so that no word is longer than
    // eight characters and the label can wrap. The length stays the same; "The service" becomes
    // "The serv ce".
    for (std::size_t i = 0; i < longText.size(); ++i) spaced += (i % 9 == 8) ? ' ' : longText[i];
    struct Case {
        const char* medium;
        int lines;
    };
    // The video row may take four lines and the narration row three.
    for (const Case c : {Case{"video", 4}, Case{"audio", 3}}) {
        SCOPED_TRACE(c.medium);
        const bool video = std::string(c.medium) == "video";
        if (video) {
            runVideoJob(std::nullopt, MediaGenerationService::VideoOutcome::End::failed, spaced);
        } else {
            // Clears the failed video of the round before, so that only the narration has a
            // failure to show.
            setVideo(MediaStatus::none);
            failNarration(spaced);
        }
        // Gives the layout its turn; the heights below are only meaningful after it.
        QApplication::processEvents();
        auto* message = find<QLabel>(video ? "video-failed-message" : "audio-failed-message");
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->text().endsWith(QChar(0x2026))) << "cut with an ellipsis";
        const int lineHeight = message->fontMetrics().lineSpacing();
        EXPECT_LE(message->height(), c.lines * lineHeight + 2);
        // The upper bound alone would also accept a message cut too early. With a line spacing of
        // 15, four lines must be taller than 45 and at most 62 pixels.
        EXPECT_GT(message->height(), (c.lines - 1) * lineHeight);
    }
    // A short message shows whole.
    failNarration("No OpenAI API key.");
    QApplication::processEvents();
    EXPECT_EQ(find<QLabel>("audio-failed-message")->text(), "No OpenAI API key.");
}

// A failure text of any size (4 MiB over many lines) shows as one bounded line: the model keeps
// the line and the failed row shows it, cut to its lines at most.
TEST_F(ConceptMediaTest, AFailureOfAnySizeShowsAsOneBoundedLine) {
    open();
    // The line breaks at the start must become a single space, which the prefix check on the
    // expected line confirms. The loop then fills the text up to at least 4194304 bytes.
    std::string huge = "The service said:\n\nno.";
    while (huge.size() < (4u << 20)) huge += " The render farm gave up on frame 17.\n";
    const std::string line = text::boundedLine(huge, 300);
    // Checks the expected value itself before it is used, so that a mistake in boundedLine cannot
    // pass by being the same on both sides.
    ASSERT_LE(text::graphemeCount(line), 300u);
    // A search backwards from position 0 can only match at the very start, so this is a test for a
    // prefix.
    ASSERT_EQ(line.rfind("The service said: no. The render farm gave up", 0), 0u);
    for (const char* medium : {"video", "audio"}) {
        SCOPED_TRACE(medium);
        const bool video = std::string(medium) == "video";
        if (video) {
            runVideoJob(std::nullopt, MediaGenerationService::VideoOutcome::End::failed, huge);
        } else {
            setVideo(MediaStatus::none);
            failNarration(huge);
        }
        QApplication::processEvents();
        // The model must hold the complete bounded line; cutting it further to fit is left to the
        // row.
        EXPECT_EQ(video ? mediaModel->videoErrorMessage() : mediaModel->audioErrorMessage(), line);
        auto* message = find<QLabel>(video ? "video-failed-message" : "audio-failed-message");
        ASSERT_NE(message, nullptr);
        const QString shown = message->text();
        // A label can carry a break as a line separator character as well as a newline, so both
        // are ruled out.
        EXPECT_FALSE(shown.contains(QChar::LineSeparator) || shown.contains(QLatin1Char('\n')));
        // How much fits depends on the font, so two outcomes are accepted: the entire line, or a
        // beginning of it followed by an ellipsis. Dropping the last character removes the
        // ellipsis before the comparison.
        EXPECT_TRUE(
            shown == QString::fromStdString(line) ||
            (shown.endsWith(QChar(0x2026)) && QString::fromStdString(line).startsWith(shown.chopped(1))))
            << shown.toStdString();
    }
}

TEST_F(ConceptMediaTest, APlayerStaysWhileTheConceptChangesElsewhereAndGoesWithItsMedium) {
    open();
    setVideo(MediaStatus::ready, "file:///media/v.mp4");
    setAudio(MediaStatus::ready, "file:///media/narr-a.mp3");
    // The addresses are kept to compare identity later: an equal URL would not show whether the
    // player had been rebuilt and its position lost.
    auto* player = find<VideoPlayerView>("video-player");
    auto* strip = find<AudioPlayerView>("audio-player");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(player->url(), "file:///media/v.mp4");
    // 90 % of the panel's width at 16:9.
    EXPECT_EQ(player->width(), 396);
    // Integer division, as in the expected size: 396 * 9 / 16 is 222.75 and gives 222.
    EXPECT_EQ(player->height(), 396 * 9 / 16);
    editConcept([](NodeInfo& n) { n.title = "Cells and tissues"; });
    EXPECT_EQ(find<VideoPlayerView>("video-player"), player) << "the same player, its position kept";
    EXPECT_EQ(find<AudioPlayerView>("audio-player"), strip);
    failNarration("old");
    EXPECT_EQ(find<VideoPlayerView>("video-player"), player)
        << "the narration's failure is no change of the video";
    tab->resize(640, 1200);
    // The player follows the panel width and not the width of the tab: 90 % of 600 is 540, where
    // 640 would give 576. The height becomes 303.
    tab->setPanelWidth(600);
    QApplication::processEvents();
    EXPECT_EQ(player->width(), 540);
    EXPECT_EQ(player->height(), 540 * 9 / 16);

    // Removed: the slot is empty as soon as the model publishes the concept.
    setVideo(MediaStatus::none);
    // Checked without processing events in between, so the removal must not wait for the event
    // loop. The pointer taken above is not used past this point.
    EXPECT_EQ(find("video-player"), nullptr);
    setVideo(MediaStatus::ready, "file:///media/w.mp4");
    EXPECT_EQ(find<VideoPlayerView>("video-player")->url(), "file:///media/w.mp4");
}

// A failed attempt at a new video leaves the one made before in view, and after Dismiss (or a
// Cancel of a running attempt) it is the concept's video again, in the store as on screen.
TEST_F(ConceptMediaTest, AFailedRegenerationKeepsTheReadyVideo) {
    open();
    const std::string made = "file:///media/v.mp4";
    setVideo(MediaStatus::ready, made);
    ASSERT_EQ(slotsShown(), QStringList{"video-player"});

    // The failure changes the state but leaves the URL of the earlier video on the concept, which
    // is what keeps the player in view next to the failed row.
    runVideoJob(Stage::rendering, MediaGenerationService::VideoOutcome::End::failed, "The job failed.");
    ASSERT_EQ(selection.node()->videoStatus, MediaStatus::failed);
    EXPECT_EQ(slotsShown(), (QStringList{"video-player", "video-failed"}));
    EXPECT_LT(find("video-failed")->mapTo(tab.get(), QPoint()).y(),
              find("video-player")->mapTo(tab.get(), QPoint()).y());

    button("video-dismiss")->click();
    settle();
    EXPECT_EQ(slotsShown(), QStringList{"video-player"});
    EXPECT_TRUE(shown("video-regenerate"));
    // Read from the store and not from the selection, so that a restored state that was only
    // displayed would be noticed.
    const auto stored = store->fetch(selection.node()->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->videoStatus, MediaStatus::ready);
    EXPECT_EQ(stored->videoTutorialURL, made);

    // Without a video made before, Dismiss leaves nothing.
    setVideo(MediaStatus::failed);
    // The edit above set failed without a URL, so there is no earlier video to return to and the
    // state ends as none.
    button("video-dismiss")->click();
    settle();
    EXPECT_TRUE(slotsShown().isEmpty());
    EXPECT_EQ(store->fetch(selection.node()->id)->videoStatus, MediaStatus::none);
}

TEST_F(ConceptMediaTest, OddMediaStatesShowTheRightSlotAndNeverCrash) {
    open();
    // A stage left from a job when the result is there: the ready block, no bar.
    runVideoJob(Stage::rendering, MediaGenerationService::VideoOutcome::End::cancelled);
    setVideo(MediaStatus::ready, "/gone/video-that-was-deleted.mp4");
    // Confirms the odd combination is really in place: the concept is ready while the model still
    // has the stage of the old job.
    ASSERT_EQ(mediaModel->videoStage(), Stage::rendering);
    EXPECT_EQ(slotsShown(), QStringList{"video-player"});
    // A narration at an address the strip does not play: the strip is there, empty and inert.
    setAudio(MediaStatus::ready, "ftp://example.com/narr.mp3");
    EXPECT_EQ(slotsShown(), (QStringList{"video-player", "audio-player"}));
    // Toggling is a request to play; with an address the strip does not take, it must stay
    // stopped.
    find<AudioPlayerView>("audio-player")->toggle();
    EXPECT_FALSE(find<AudioPlayerView>("audio-player")->isPlaying());
    // The stored file of the video is gone: its playback fails and nothing else happens.
    if (FakeMediaPlayback* playback = playbacks.last()) playback->failLoading();
    QApplication::processEvents();
    // Even with its file missing, the video can still be removed from the concept.
    EXPECT_TRUE(shown("video-remove"));
}

}  // namespace
}  // namespace kelvra::test
