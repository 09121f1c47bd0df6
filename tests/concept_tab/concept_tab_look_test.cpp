// Pictures of the Concept tab in both appearances (and at text scale 1.5), to look at: a long
// explanation, the editor with its toolbar, the find highlight, a chat with a streaming reply.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "concept_tab_rig.h"
#include "presentation/design/design_environment.h"
#include "presentation/views/components/sv_chat_bubble.h"
#include "presentation/views/components/typewriter_text.h"
#include "presentation/views/concept/concept_chat_list.h"
#include "presentation/views/concept/concept_tab.h"
#include "presentation/views/media/media_player_services.h"
#include "support/fake_media_playback.h"
#include "support/png_grab.h"

namespace kelvra::test {
namespace {

// Mixes headings, bold, italics, a list, a code block, a quote and plain paragraphs so that one
// picture covers them together. The quoted sentence is also the text that the first test copies to
// the clipboard; change both together.
const char* const kExplanation =
    "## What a cell is\n\n"
    "A **cell** is the smallest unit of life that can copy itself. Every living thing is made of one "
    "or more cells, and each cell comes from an earlier one.\n\n"
    "### Parts every cell has\n\n"
    "- a *membrane* that keeps the inside apart\n"
    "- cytoplasm, where most work happens\n"
    "- DNA, the instructions\n\n"
    "```\nATP -> ADP + energy\n```\n\n"
    "> Cells divide by mitosis.\n\n"
    "Growth, repair and reproduction all rely on cells dividing at the right time.";

// The parameter is the text scale. The test bodies state no expectations of their own; what they
// produce is the pictures, so a change in looks is found by viewing them.
class ConceptTabLookTest : public ConceptTabFixture, public ::testing::WithParamInterface<double> {
protected:
    ConceptTabLookTest() {
        // Set before a test opens the tab, so the tab is built at this scale from the start.
        design.accessibility().setTextScale(GetParam());
        NodeInfo node = conceptNamed("Cells");
        node.generationSkillNames = {"visual", "examples"};
        node.content = kExplanation;
        // Comes before the payment and the turns, because both work on the concept on show.
        showConcept(node);
        configureVideo(true);
        payFor(0.0123);
        // `payFor` gets its cost from a chat exchange, which leaves turns behind. Storing an empty
        // list afterwards removes them, so a test starts with an empty chat.
        storeTurns({});
        selection.setSkillsInstalled(true);
    }
    // Called after the models are in their first state, as the tab is created here. The video and
    // narration actions are empty functions, so using them starts no job, and players get fake
    // playbacks.
    ConceptTab& open(int height = 900) {
        ConceptTabServices services;
        services.clipboard = clipboard;
        services.speech = &speech;
        services.composeVideo = [] {};
        services.generateAudio = [] {};
        services.showTokenCost = [] { return true; };
        auto players = std::make_shared<MediaPlayerServices>();
        players->makePlayback = playbacks.function();
        players->copyRemoteNarration = [](const std::string&, std::stop_token) {
            // An empty optional means no local copy of the narration is delivered.
            return std::optional<std::filesystem::path>();
        };
        services.mediaPlayers = players;
        return openTab(
            services, [] {}, 440, height);
    }
    // Keeps the two runs from using the same picture name: at 1.0 the chat picture is
    // "concept-chat", at 1.5 it is "concept-chat-scale150".
    QString name(const char* what) const {
        return QString::fromLatin1(what) + (GetParam() > 1 ? QStringLiteral("-scale150") : QString());
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    FakeSpeech speech;
    FakePlaybackFactory playbacks;
};

TEST_P(ConceptTabLookTest, ALongExplanationWithBanners) {
    // Lowered before the payment, so that 1.2 lies above it; the constructor's 0.0123 would not.
    threshold = 1.0;
    payFor(1.2);
    storeTurns({});
    selection.setStale(true, false);
    open(1400);
    // Copied after opening, so it counts as a new copy for a tab that is already there. The check
    // is then called directly, so the picture doesn't depend on when the tab would look by itself.
    clipboard->copy("Cells divide by mitosis.");
    tab->checkClipboard();
    QApplication::processEvents();
    grabInBothAppearances(design, tab.get(), name("concept-explanation"));
}

TEST_P(ConceptTabLookTest, TheEditorWithItsToolbar) {
    open(700);
    tab->findChild<QAbstractButton*>("concept-edit-toggle")->click();
    // Lets queued layout and paint work run, so the grab shows the editor and not a half-finished
    // switch.
    QApplication::processEvents();
    grabInBothAppearances(design, tab.get(), name("concept-editor"));
}

TEST_P(ConceptTabLookTest, FindHighlightsTheExplanationAndTheChat) {
    // Both turns contain the search word, as does the explanation, so each area has something to
    // match.
    storeTurns({turn(ChatRole::user, "Why do cells divide?"),
                turn(ChatRole::assistant, "Cells divide to grow and to repair tissue.")});
    open(1300);
    tab->searchField()->setText(QStringLiteral("cell"));
    QApplication::processEvents();
    grabInBothAppearances(design, tab.get(), name("concept-find"));
}

TEST_P(ConceptTabLookTest, AChatWithAStreamingReply) {
    storeTurns({turn(ChatRole::user, "How big is a cell?", {"examples"}),
                turn(ChatRole::assistant, "Most are 1–100 micrometres across; an egg cell is far larger.")});
    showContent(std::string("Cells are the **smallest** unit of life."));
    chat->setChatSkills({Skill{"examples", "", std::nullopt, ""}});
    open(760);
    // Returns once the first piece has reached the model, while the request stays open, so the
    // bubble is still a streaming one in the picture.
    holdChatReply("Which is the largest?", "The largest single cell is the ostrich egg, about fifteen");
    // Set after the question, because sending a question clears the message.
    selection.setErrorMessage(std::string("The connection dropped. Please try again."));
    // Also after the question: `holdChatReply` sends through the same draft and would overwrite
    // this text.
    chat->setChatDraft("And the smallest?");
    // The typewriter is stepped by hand, so the amount of revealed text doesn't hang on timers.
    // The pointer is checked because a bubble may have none.
    if (TypewriterText* t = tab->chatList()->streamingBubble()->typewriter())
        for (int i = 0; i < 20; ++i) t->tick();
    QApplication::processEvents();
    grabInBothAppearances(design, tab.get(), name("concept-chat"));
}

TEST_P(ConceptTabLookTest, TheMediaSlotsInEachState) {
    showContent(std::string("Cells are the **smallest** unit of life."));
    // Writes both statuses and both paths in one record change, so the tab never sees one slot
    // updated without the other.
    const auto mediaStates = [&](MediaStatus video, MediaStatus audio) {
        editConcept([&](NodeInfo& n) {
            n.videoStatus = video;
            n.videoTutorialURL = "/media/video-cells.mp4";
            n.audioStatus = audio;
            n.audioNarrationURL = "/media/narr-cells.mp3";
        });
    };
    open(900);
    failNarration("No OpenAI API key is set. Add one in Settings → AI Provider to make narrations.");
    // This job has already ended when the record is written below. The "processing" status in the
    // picture comes from that write, not from a running job, so nothing moves on during the grab.
    runVideoJob(VideoGenerationStage::rendering, MediaGenerationService::VideoOutcome::End::cancelled);
    mediaStates(MediaStatus::processing, MediaStatus::failed);
    QApplication::processEvents();
    grabInBothAppearances(design, tab.get(), name("concept-media-generating"));

    // No stage is given, so the job reports only its error text.
    runVideoJob(std::nullopt, MediaGenerationService::VideoOutcome::End::failed,
                std::string("The video service refused the prompt: it asked for a real person's likeness. "
                            "Change the custom prompt and try again."));
    mediaStates(MediaStatus::failed, MediaStatus::processing);
    QApplication::processEvents();
    grabInBothAppearances(design, tab.get(), name("concept-media-failed"));

    mediaStates(MediaStatus::ready, MediaStatus::ready);
    // A gradient makes a stretched or cropped frame easy to see. The channels stay in range: red
    // ends at 40 + 319 / 3 = 146, green at 90 + 179 / 3 = 149.
    QImage frame(320, 180, QImage::Format_RGB32);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) frame.setPixel(x, y, qRgb(40 + x / 3, 90 + y / 3, 160));
    // Playbacks are driven by hand, as the fakes load nothing themselves. An entry can be null and
    // is then skipped.
    for (const auto& playback : playbacks.made) {
        if (!playback) continue;
        playback->finishLoading(12);
        playback->setFrame(frame);
    }
    QApplication::processEvents();
    grabInBothAppearances(design, tab.get(), name("concept-media-ready"));
}

// Runs each of the five tests at both scales, ten runs in all.
INSTANTIATE_TEST_SUITE_P(TextScales, ConceptTabLookTest, ::testing::Values(1.0, 1.5));

}  // namespace
}  // namespace kelvra::test
