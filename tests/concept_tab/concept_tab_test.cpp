/*
 * Drives the concept tab through its visible controls and checks both what the user sees and what
 * reaches the models, the store and the fake AI service. The fixture prepares a concept with
 * Markdown text plus a fake clipboard and reader; a test then opens the tab, finds widgets by
 * object name, clicks or types, and reads the state back. Helpers such as holdNextStream,
 * holdExpansion and holdChatReply keep a generation or reply under way so the tab can be examined
 * in the middle of it, and stopWork or settle lets that work end before results are compared. Two
 * read-aloud tests put the application's reader over a recording synthesizer, and two tests do
 * without the fixture.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "concept_tab_rig.h"
#include "domain/entities/errors.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/error_banner.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/richtext/markdown_inline.h"
#include "presentation/viewmodels/voice/speech_reader.h"
#include "presentation/views/components/sv_chat_bubble.h"
#include "presentation/views/concept/concept_banners.h"
#include "presentation/views/concept/concept_chat_list.h"
#include "presentation/views/concept/concept_controls.h"
#include "presentation/views/concept/concept_tab.h"
#include "presentation/views/concept/reader_concept_speech.h"
#include "presentation/views/concept/text_clipboard.h"
#include "presentation/views/richtext/inline_text_view.h"
#include "presentation/views/richtext/markdown_editor_view.h"
#include "presentation/views/richtext/markdown_text.h"

namespace kelvra::test {
namespace {

// The concept is shown before the tab exists, so a test can still change its text, store turns or
// configure providers and then call open() to see how the tab starts from that state.
class ConceptTabTest : public ConceptTabFixture {
protected:
    // The default member initialisers below have run by now, so cells already exists and just gets
    // its text here. Several tests depend on the exact wording: the bold word for stripping and
    // formatting, "by mitosis." and "They grow." as passages to quote.
    ConceptTabTest() {
        cells.content = "Cells **divide** by mitosis.\n\nThey grow.";
        showConcept(cells);
        graph = addBoard(cells).id;
    }

    // The lambdas read the fixture's members when they are called, so a test may change showCost
    // after the tab is open. An onReview callback brings the submit button; voiceInput stays unset
    // here and is supplied by the dictation test.
    ConceptTab& open(std::function<void()> onReview = {}) {
        ConceptTabServices services;
        services.clipboard = clipboard;
        services.speech = &speech;
        services.composeVideo = [this] { ++composeCalls; };
        services.generateAudio = [this] { ++audioCalls; };
        services.showTokenCost = [this] { return showCost; };
        services.websiteHost = QStringLiteral("kelvra.example");
        return openTab(std::move(services), std::move(onReview));
    }

    // Looks by object name and by type together, and gives null when no descendant matches both.
    // Tests that expect a banner to be gone compare the result with nullptr.
    template <class T = QWidget>
    T* find(const char* id) const {
        return tab->findChild<T*>(QString::fromLatin1(id));
    }
    // isVisibleTo leaves the tab's own visibility out of the question, so the answer holds even
    // while the tab itself is hidden. False means either hidden or absent; use find() where the
    // difference matters.
    bool shown(const char* id) const {
        QWidget* w = find(id);
        return w && w->isVisibleTo(tab.get());
    }
    QAbstractButton* button(const char* id) const { return find<QAbstractButton>(id); }
    // QAbstractButton::click() silently does nothing on a disabled button, so visibility and
    // enabled state are asserted first. A failed assertion returns from this helper and not from
    // the calling test, which goes on with its next line.
    void click(const char* id) const {
        QAbstractButton* b = button(id);
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isVisibleTo(tab.get()) && b->isEnabled()) << id;
        b->click();
    }
    // Flattens a menu into strings so that a whole menu compares in one step: a separator becomes
    // "--" and a disabled item gets a suffix, as in "Copy as Markdown (off)".
    static QStringList texts(const QMenu& menu) {
        QStringList out;
        for (QAction* a : menu.actions())
            out << (a->isSeparator() ? QStringLiteral("--") : a->text() + (a->isEnabled() ? "" : " (off)"));
        return out;
    }

    // Shared with the tab's services, so a test can still copy text and read the counters after
    // the services have been moved into the tab.
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    FakeSpeech speech;
    NodeInfo cells = conceptNamed("Cells");
    NodeInfo atoms = conceptNamed("Atoms");
    int composeCalls = 0, audioCalls = 0;
    bool showCost = true;
};

// ---- the explanation card ----------------------------------------------------------------------

TEST_F(ConceptTabTest, TheCardShowsTheFirstStateThatApplies) {
    // (The model shows no streamed explanation while it generates: the stored text stays until
    // the new one lands.)
    const struct {
        // Missing and empty text are separate rows because both must lead to the empty state when
        // nothing is generating. The first row has text and a running generation at once and
        // expects the toolbar: stored text wins over the generating notice.
        std::optional<std::string> content;
        bool generating;
        const char* shownPart;
        QString stateText;
    } cases[] = {
        {"Text", true, "concept-toolbar", {}},
        {"", true, "concept-generating", QStringLiteral("Generating explanation…")},
        {std::nullopt, false, "concept-empty",
         QStringLiteral("No explanation yet. Click “Expand” to generate it.")},
        {"", false, "concept-empty", QStringLiteral("No explanation yet. Click “Expand” to generate it.")},
    };
    open();
    for (const auto& c : cases) {
        // Ends the previous row's generation before the next state is set up; otherwise a row with
        // generating false would be judged while work is still under way.
        stopWork();
        showContent(c.content);
        if (c.generating) holdExpansion();
        SCOPED_TRACE(c.shownPart);
        EXPECT_EQ(tab->explanationStateText(), c.stateText);
        // The parts exclude one another, so the ones that should be hidden are checked along with
        // the shown one. The streaming part is no row's expected part and must stay hidden
        // throughout.
        for (const char* part :
             {"concept-streaming-explanation", "concept-toolbar", "concept-generating", "concept-empty"})
            EXPECT_EQ(shown(part), std::string(part) == c.shownPart) << part;
    }
}

TEST_F(ConceptTabTest, ToolbarControlsFollowTheGenerationAndTheProviders) {
    // Two inputs, then the expected state of four controls. Audio and expand depend on the
    // generation alone, while video needs a configured provider as well: video true with
    // generating false enables it, and video true with generating true does not.
    const struct {
        bool videoConfigured, generating;
        bool generate, audio, expand, stop;
    } cases[] = {
        {false, false, false, true, true, false},
        {true, false, true, true, true, false},
        {true, true, false, false, false, true},
        {false, true, false, false, false, true},
    };
    // A review callback, even one that does nothing, is what makes the submit button appear; the
    // loop expects it in every row.
    open([] {});
    for (const auto& c : cases) {
        stopWork();
        configureVideo(c.videoConfigured);
        if (c.generating) holdExpansion();
        SCOPED_TRACE(testing::Message() << "video " << c.videoConfigured << " generating " << c.generating);
        EXPECT_EQ(button("concept-generate-video")->isEnabled(), c.generate);
        EXPECT_EQ(button("concept-generate-audio")->isEnabled(), c.audio);
        EXPECT_EQ(button("concept-expand")->isEnabled(), c.expand);
        EXPECT_EQ(shown("concept-stop"), c.stop);
        EXPECT_TRUE(shown("concept-submit-review"));
        EXPECT_FALSE(shown("concept-format-group"));
    }
    stopWork();
    // Events and requests are compared with counts taken here, because the table above has already
    // run generations against the same service.
    const std::size_t expansions = events("node_expanded");
    clock.advance(std::chrono::seconds(5));
    holdNextStream();
    const std::size_t requests = service.requestCount();
    click("concept-expand");
    EXPECT_TRUE(generation->isGenerating());
    ASSERT_TRUE(requestsArrived(requests + 1));
    stopWork();
    EXPECT_EQ(events("node_expanded"), expansions + 1);
    click("concept-generate-audio");
    EXPECT_EQ(audioCalls, 1);
    holdExpansion();
    // The spy is attached before the click so that it catches the signal. Stop first makes a
    // request, counted at once; that the generation has really ended is checked after settle() has
    // let the pending work run.
    QSignalSpy stops(&selection, &SelectedConcept::stopRequested);
    click("concept-stop");
    EXPECT_EQ(stops.count(), 1);
    settle();
    EXPECT_FALSE(generation->isGenerating());
    // The host in the tooltip is the websiteHost that open() put into the services.
    EXPECT_TRUE(button("concept-submit-review")->toolTip().endsWith("(result on kelvra.example)"));
}

// A notice banner is heard as an alert with its text.
TEST(ConceptNoticeBannerTest, IsHeardAsAnAlert) {
    DesignEnvironment design;
    ConceptNoticeBanner banner(design, QStringLiteral("exclamationmark.triangle"),
                               QStringLiteral("The text is old."), QStringLiteral("Regenerate"), {});
    // Qt creates and caches this interface, so the test does not delete it. It can be null, hence
    // the assertion before it is used.
    QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(&banner);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_EQ(alert->text(QAccessible::Name), QStringLiteral("The text is old."));
}

TEST_F(ConceptTabTest, WithoutTheOptionalServicesTheirControlsAreNotOffered) {
    // The video provider is configured on purpose. The button must then be off because the
    // composeVideo callback is missing, and not because there is no provider.
    configureVideo(true);
    ConceptTabServices bare;
    bare.clipboard = clipboard;
    openTab(bare);
    EXPECT_FALSE(button("concept-generate-video")->isEnabled());
    EXPECT_FALSE(button("concept-generate-audio")->isEnabled());
    // Each says why, and looks disabled beside the enabled Expand and the Edit toggle.
    EXPECT_EQ(button("concept-generate-video")->toolTip(),
              "Making a video is not available in this version yet.");
    EXPECT_EQ(button("concept-generate-audio")->toolTip(), "Narration is not available in this version yet.");
    // Estimates how strongly a button's label stands out by rendering the button and taking the
    // grey value furthest towards the ink side: the minimum on a light look, the maximum on a dark
    // one.
    const auto ink = [&](const char* name) {
        // The darkest (light look) or brightest pixel of the button: its label.
        const QImage image = button(name)->grab().toImage();
        // The search starts from the opposite end of the 0 to 255 scale, so the first pixel
        // examined already replaces or equals it.
        int extreme = design.darkAppearance() ? 0 : 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int v = qGray(image.pixel(x, y));
                extreme = design.darkAppearance() ? std::max(extreme, v) : std::min(extreme, v);
            }
        return extreme;
    };
    // The tab's top left pixel stands in for the background that both labels are measured against.
    const int background = qGray(tab->grab().toImage().pixel(0, 0));
    const auto contrast = [&](const char* name) { return std::abs(ink(name) - background); };
    // With a background of 240 and an Expand label at 40, the contrast is 200, so the video label
    // must stay under 100, which means a grey above 140. Comparing the two buttons avoids fixing
    // theme colours in the test.
    EXPECT_LT(contrast("concept-generate-video"), contrast("concept-expand") / 2);
    EXPECT_LT(contrast("concept-generate-audio"), contrast("concept-edit-toggle") / 2);
    EXPECT_FALSE(shown("concept-submit-review"));
    EXPECT_FALSE(shown("concept-cost-line"));
    // Without a speech service the reading items drop out together with their separator, so the
    // menu does not begin with a stray line.
    QMenu menu;
    tab->buildActionsMenu(menu);
    EXPECT_EQ(texts(menu), QStringList{"Copy as Markdown"});
}

TEST_F(ConceptTabTest, EditingFormatsAndSavesTheText) {
    open();
    click("concept-edit-toggle");
    ASSERT_TRUE(tab->isEditing());
    EXPECT_TRUE(shown("concept-format-group"));
    EXPECT_FALSE(shown("concept-explanation-text"));
    EXPECT_EQ(button("concept-edit-toggle")->text(), "Save");
    EXPECT_EQ(button("concept-edit-toggle")->accessibleName(), "Save") << "heard as it reads";
    EXPECT_EQ(tab->editor()->text(), "Cells **divide** by mitosis.\n\nThey grow.");

    QPlainTextEdit* editor = tab->editor()->editor();
    // Selecting the whole text first makes the typed words replace the stored explanation instead
    // of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, "hello world");
    EXPECT_EQ(tab->editedContent(), "hello world");
    EXPECT_EQ(find<QLabel>("concept-word-count")->text(), "2 words");

    // textCursor() returns a copy, so the selection takes effect once setTextCursor hands it back.
    // Positions 6 to 11 of "hello world" cover "world": the first call sets the anchor at 6, and
    // KeepAnchor leaves it there while the cursor moves to 11.
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(6);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    click("concept-format-bold");
    EXPECT_EQ(tab->editedContent(), "hello **world**");
    EXPECT_EQ(tab->editor()->text(), "hello **world**");

    // The same button that began the edit now saves it. Editing mode ends at once, while the store
    // is read after settle(), when the pending save has run.
    click("concept-edit-toggle");
    EXPECT_FALSE(tab->isEditing());
    settle();
    EXPECT_EQ(store->fetch(cells.id)->content, "hello **world**");
}

// The edit belongs to the concept it began on: loading another concept ends it, and its text
// never reaches the other concept.
TEST_F(ConceptTabTest, AnEditBegunOnOneConceptIsNeverSavedIntoAnother) {
    open();
    click("concept-edit-toggle");
    QTest::keyClicks(tab->editor()->editor(), " More about cells.");
    atoms.content = "Atoms are small.";
    showConcept(atoms);
    EXPECT_FALSE(tab->isEditing());
    EXPECT_TRUE(shown("concept-explanation-text"));

    // The toggle now starts an edit of the new concept, with its own text.
    click("concept-edit-toggle");
    EXPECT_EQ(tab->editor()->text(), "Atoms are small.");
    // The typed words are expected after the existing sentence, so an edit has to open with the
    // cursor at the end of the text.
    QTest::keyClicks(tab->editor()->editor(), " And light.");
    click("concept-edit-toggle");
    settle();
    EXPECT_EQ(store->fetch(atoms.id)->content, "Atoms are small. And light.");
    EXPECT_EQ(store->fetch(cells.id)->content, cells.content) << "the left edit reached no concept";
}

TEST_F(ConceptTabTest, TheCostLineShowsOnlyWhenAskedForAndKnown) {
    open();
    EXPECT_FALSE(shown("concept-cost-line"));
    // The line was hidden before this although showCost is true, because no cost was known yet. A
    // payment supplies the missing half of the condition.
    payFor(0.0123);
    ASSERT_TRUE(shown("concept-cost-line"));
    EXPECT_EQ(find<QLabel>("concept-cost-line")->text(), "est. $0.0123");
    // Nothing tells the tab that this flag changed. The next payment makes it ask showTokenCost
    // again, and the line goes away although a cost is known.
    showCost = false;
    payFor(0.5);
    EXPECT_FALSE(shown("concept-cost-line"));
}

TEST_F(ConceptTabTest, TheActionsMenuFollowsTheReaderAndCopiesMarkdown) {
    open();
    QMenu menu;
    tab->buildActionsMenu(menu);
    EXPECT_EQ(texts(menu), (QStringList{"Listen to this concept", "--", "Copy as Markdown"}));
    // The fake reader receives the explanation as stored, with its Markdown marks. Stripping them
    // is the application reader's task and is checked further down.
    menu.actions()[0]->trigger();
    ASSERT_EQ(speech.spoken.size(), 1u);
    EXPECT_EQ(speech.spoken[0], QString::fromStdString(*cells.content));

    // A built menu is a snapshot of the reader's state, so it has to be cleared and built again
    // after each action. Clearing deletes the actions the menu owns; do not keep pointers to them
    // across this call.
    menu.clear();
    tab->buildActionsMenu(menu);
    EXPECT_EQ(texts(menu), (QStringList{"Pause reading", "Stop reading", "--", "Copy as Markdown"}));
    menu.actions()[0]->trigger();
    menu.clear();
    tab->buildActionsMenu(menu);
    EXPECT_EQ(texts(menu), (QStringList{"Resume reading", "Stop reading", "--", "Copy as Markdown"}));
    menu.actions()[1]->trigger();
    menu.clear();
    tab->buildActionsMenu(menu);
    EXPECT_EQ(texts(menu).first(), "Listen to this concept");

    // Copying puts the concept's title above the text as a Markdown heading, so "Text" under the
    // title "Cells" becomes "# Cells", a blank line and "Text".
    showContent(std::string("Text"));
    menu.clear();
    tab->buildActionsMenu(menu);
    menu.actions().last()->trigger();
    EXPECT_EQ(clipboard->text(), "# Cells\n\nText");
}

TEST_F(ConceptTabTest, ReadAloudStopsWhenTheConceptChangesNotWhenTheTabFirstShows) {
    // Opening must not count as a change of concept, so the stop count starts at 0. Moving to
    // atoms raises it to 1, and showing atoms a second time leaves it there: the tab has to tell a
    // new concept from a repeat of the current one.
    open();
    EXPECT_EQ(speech.stops, 0);
    showConcept(atoms);
    EXPECT_EQ(speech.stops, 1);
    showConcept(atoms);
    EXPECT_EQ(speech.stops, 1);
}

// The synthesizer under the application's reader: records what it is asked.
class RecordingSynthesizer final : public SpeechSynthesizing {
public:
    // Keeps the reader's handler so that end() can play the engine's part. end() needs it to be
    // set, since calling an empty std::function throws.
    void setOnFinish(FinishHandler f) override { onFinish = std::move(f); }
    void speak(const std::string& text) override { calls.push_back("speak " + text); }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    void stop() override { calls.push_back("stop"); }
    // The utterance under way ends by itself (no failure) or because the engine failed.
    void end(std::optional<std::string> failure = std::nullopt) { onFinish(failure); }
    FinishHandler onFinish;
    std::vector<std::string> calls;
};

TEST_F(ConceptTabTest, ReadAloudOverTheApplicationReaderFollowsItsStateWithLabelsAndIcons) {
    auto synthesizer = std::make_shared<RecordingSynthesizer>();
    SpeechReader reader(synthesizer);
    ReaderConceptSpeech readerSpeech(reader);
    ConceptTabServices services;
    services.clipboard = clipboard;
    services.speech = &readerSpeech;
    openTab(std::move(services));
    const QColor ink = design.theme().textSecondary;
    // QIcon has no content comparison, so both sides are rendered to images and compared pixel by
    // pixel. The size of 16 and the theme's secondary text colour must therefore match on both
    // sides.
    const auto iconOf = [](QAction* a) { return a->icon().pixmap(16).toImage(); };
    const auto symbol = [&](const char* name) {
        return SymbolIcon::pixmap(QLatin1String(name), 16, ink).toImage();
    };
    // Rebuilds the menu in place and returns its texts. Actions taken from the menu before this
    // call are gone afterwards, so the checks fetch them again from menu.actions().
    const auto menuNow = [&](QMenu& menu) {
        menu.clear();
        tab->buildActionsMenu(menu);
        return texts(menu);
    };
    QMenu menu;

    EXPECT_EQ(menuNow(menu), (QStringList{"Listen to this concept", "--", "Copy as Markdown"}));
    EXPECT_EQ(iconOf(menu.actions()[0]), symbol("speaker.wave.2"));
    // The reader sends a stop ahead of a new reading even when it was idle, which is why the
    // expected log holds two entries.
    menu.actions()[0]->trigger();
    // The reader gets the Markdown and speaks it stripped.
    EXPECT_EQ(synthesizer->calls,
              (std::vector<std::string>{"stop", "speak Cells divide by mitosis.\n\nThey grow."}));

    EXPECT_EQ(menuNow(menu), (QStringList{"Pause reading", "Stop reading", "--", "Copy as Markdown"}));
    EXPECT_EQ(iconOf(menu.actions()[0]), symbol("speaker.wave.2.fill"));
    EXPECT_EQ(iconOf(menu.actions()[1]), symbol("stop.fill"));
    menu.actions()[0]->trigger();
    EXPECT_EQ(reader.state(), SpeechState::paused);
    EXPECT_EQ(menuNow(menu), (QStringList{"Resume reading", "Stop reading", "--", "Copy as Markdown"}));
    EXPECT_EQ(iconOf(menu.actions()[0]), symbol("speaker.wave.2.fill"));
    menu.actions()[0]->trigger();
    EXPECT_EQ(reader.state(), SpeechState::speaking);

    // The end of the speech brings the first item back.
    synthesizer->end();
    EXPECT_EQ(menuNow(menu).first(), "Listen to this concept");

    // Another concept stops the reading; the same concept again does not.
    menu.actions()[0]->trigger();
    // Emptied once the reading has started, so the log then shows just what the changes of concept
    // cause: nothing for cells again, one stop for atoms.
    synthesizer->calls.clear();
    showConcept(cells);
    EXPECT_EQ(reader.state(), SpeechState::speaking);
    showConcept(atoms);
    EXPECT_EQ(reader.state(), SpeechState::idle);
    EXPECT_EQ(synthesizer->calls, (std::vector<std::string>{"stop"}));

    // Nothing to read: the item is there but off.
    for (const std::optional<std::string>& empty :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        // Missing and empty text must give the same menu. Both items stay in place, switched off,
        // so the menu keeps its shape.
        showContent(empty);
        EXPECT_EQ(menuNow(menu),
                  (QStringList{"Listen to this concept (off)", "--", "Copy as Markdown (off)"}));
    }
}

// Read-aloud that the engine cannot finish says so below the explanation, with Retry and Dismiss;
// the next reading, a dismissal or another concept takes the banner away.
TEST_F(ConceptTabTest, ReadAloudThatFailsShowsItsBannerUntilRetriedDismissedOrLeft) {
    auto synthesizer = std::make_shared<RecordingSynthesizer>();
    SpeechReader reader(synthesizer);
    ReaderConceptSpeech readerSpeech(reader);
    ConceptTabServices services;
    services.clipboard = clipboard;
    services.speech = &readerSpeech;
    openTab(std::move(services));
    // Starts a reading from the menu and fails it until the reader gives up. A failure of the
    // whole text makes the reader go on in smaller pieces, so one end() is not enough; the limit
    // of 4 keeps the loop finite if the reader does not become idle. An assertion that fails in
    // here leaves the lambda, not the test.
    const auto failReading = [&] {
        QMenu menu;
        tab->buildActionsMenu(menu);
        ASSERT_EQ(menu.actions()[0]->text(), "Listen to this concept");
        menu.actions()[0]->trigger();
        // The text and then each of its clauses fail.
        for (int piece = 0; piece < 4 && reader.state() != SpeechState::idle; ++piece)
            synthesizer->end("Audio streaming error.");
        ASSERT_EQ(reader.state(), SpeechState::idle);
        QApplication::processEvents();  // a widget added to a shown layout shows from the event loop
    };
    // The engine's message ends with a full stop, which is dropped when it goes into the brackets:
    // "Audio streaming error." becomes "(Audio streaming error)." and the sentence has one stop at
    // its end.
    const QString message = "Read-aloud stopped: the speech engine failed (Audio streaming error).";

    failReading();
    // Use this pointer just until Retry is clicked. The banner is removed then, so the later
    // checks look it up anew by name.
    auto* banner = find<ErrorBanner>("read-aloud-error-banner");
    ASSERT_NE(banner, nullptr) << "the failure went by without a word";
    EXPECT_TRUE(banner->isVisibleTo(tab.get()));
    EXPECT_EQ(banner->message(), message);
    QMenu menu;
    tab->buildActionsMenu(menu);
    EXPECT_EQ(texts(menu).first(), "Listen to this concept") << "the item stays offered";

    synthesizer->calls.clear();
    // Retry reads the whole text from its beginning, not from the piece that failed last, so the
    // log matches that of a first reading.
    click("read-aloud-error-banner-retry");
    EXPECT_EQ(synthesizer->calls,
              (std::vector<std::string>{"stop", "speak Cells divide by mitosis.\n\nThey grow."}));
    EXPECT_EQ(find<ErrorBanner>("read-aloud-error-banner"), nullptr) << "a new reading clears the failure";
    synthesizer->end();
    EXPECT_EQ(find<ErrorBanner>("read-aloud-error-banner"), nullptr)
        << "a reading that ends well shows nothing";

    failReading();
    click("read-aloud-error-banner-dismiss");
    EXPECT_EQ(find<ErrorBanner>("read-aloud-error-banner"), nullptr);

    failReading();
    ASSERT_NE(find<ErrorBanner>("read-aloud-error-banner"), nullptr);
    showConcept(atoms);
    EXPECT_EQ(find<ErrorBanner>("read-aloud-error-banner"), nullptr)
        << "the failure followed to another concept";
}

// ---- banners and the frame -------------------------------------------------------------------

TEST_F(ConceptTabTest, BannersShowInOrderAndAct) {
    open();
    for (const char* id : {"content-stale-banner", "children-stale-banner", "cost-warning-banner"})
        EXPECT_FALSE(shown(id)) << id;
    // The first flag is for the content, the second for the children. Raising one at a time shows
    // that each banner follows its own flag.
    selection.setStale(true, false);
    EXPECT_TRUE(shown("content-stale-banner"));
    EXPECT_FALSE(shown("children-stale-banner"));
    selection.setStale(true, true);
    auto* content = find("content-stale-banner");
    auto* children = find("children-stale-banner");
    ASSERT_TRUE(shown("content-stale-banner") && shown("children-stale-banner"));
    // Positions are valid after the pending layout work has run, so the events are processed
    // before the two heights are compared. mapTo brings both into the tab's coordinates, since the
    // banners may sit in different parents.
    QApplication::processEvents();
    EXPECT_LT(content->mapTo(tab.get(), QPoint()).y(), children->mapTo(tab.get(), QPoint()).y());
    EXPECT_EQ(find<ConceptNoticeBanner>("content-stale-banner")->text(),
              "Content may not match the updated title.");
    EXPECT_EQ(find<ConceptNoticeBanner>("children-stale-banner")->text(),
              "Children were generated for the previous title.");

    // Regenerate rewrites the explanation (no expansion); Re-expand expands.
    holdNextStream();
    find<ConceptNoticeBanner>("content-stale-banner")->actionButton()->click();
    EXPECT_TRUE(generation->isGenerating());
    // The argument is a running total for the whole test, not an increase: the rewrite is request
    // 1 and the expansion below is request 2. The event count tells the two apart, staying at 0
    // after the rewrite and reaching 1 after the expansion.
    ASSERT_TRUE(requestsArrived(1));
    stopWork();
    EXPECT_EQ(events("node_expanded"), 0u);
    holdNextStream();
    find<ConceptNoticeBanner>("children-stale-banner")->actionButton()->click();
    EXPECT_TRUE(generation->isGenerating());
    ASSERT_TRUE(requestsArrived(2));
    stopWork();
    EXPECT_EQ(events("node_expanded"), 1u);
    // The banners stay until the model lowers its flags.
    EXPECT_TRUE(shown("content-stale-banner"));
    selection.setStale(false, true);
    EXPECT_FALSE(shown("content-stale-banner"));
    EXPECT_TRUE(shown("children-stale-banner"));

    const std::string warning = ConceptGenerationModel::costWarningText(1.2);
    // The limit is set before the payment, so the payment of 1.2 goes past it and raises the
    // warning.
    threshold = 1.0;
    payFor(1.2);
    ASSERT_TRUE(shown("cost-warning-banner"));
    EXPECT_EQ(find<ConceptNoticeBanner>("cost-warning-banner")->text().toStdString(), warning);
    // The banner's button clears the warning in the model, not just on screen.
    find<ConceptNoticeBanner>("cost-warning-banner")->actionButton()->click();
    EXPECT_EQ(generation->costWarning(), std::nullopt);
    EXPECT_FALSE(shown("cost-warning-banner"));
    // A payment of 0.1 is far below the limit of 1.0 by itself, so the warning comes back because
    // of the sum so far, 1.2 + 0.1 = 1.3. Dismissing it lasts until the next payment.
    payFor(0.1);
    EXPECT_TRUE(shown("cost-warning-banner"));
}

TEST_F(ConceptTabTest, TheErrorAndTheChatInputStayInViewWhateverTheScroll) {
    // Thirty turns, alternating between user and assistant, make the content taller than the tab,
    // so there is something to scroll.
    std::vector<ChatMessage> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(turn(i % 2 ? ChatRole::assistant : ChatRole::user, "Turn " + std::to_string(i)));
    storeTurns(many);
    open();
    selection.setErrorMessage(std::string("The AI service is unavailable."));
    QApplication::processEvents();
    auto* banner = find<ErrorBanner>("error-banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->message(), "The AI service is unavailable.");
    // The banner must lie outside the scrolled content; inside it, scrolling to the top would
    // carry the banner out of view.
    EXPECT_FALSE(tab->scrollArea()->widget()->isAncestorOf(banner));
    tab->scrollArea()->verticalScrollBar()->setValue(0);
    // Guards the checks below: if everything fitted without scrolling, they would pass without
    // proving anything.
    EXPECT_GT(tab->scrollArea()->verticalScrollBar()->maximum(), 0);
    const QRect visible = tab->rect();
    EXPECT_TRUE(visible.contains(QRect(banner->mapTo(tab.get(), QPoint()), banner->size())));
    EXPECT_TRUE(
        visible.contains(QRect(tab->chatField()->mapTo(tab.get(), QPoint()), tab->chatField()->size())));

    // The banner is looked up again for each message, because a new message may come with a new
    // widget and the old pointer must not be relied on.
    selection.setErrorMessage(std::string("Another failure."));
    EXPECT_EQ(find<ErrorBanner>("error-banner")->message(), "Another failure.");
    selection.setErrorMessage(std::nullopt);
    EXPECT_EQ(find<ErrorBanner>("error-banner"), nullptr);
}

// The concept's failure under the chat (here a regeneration that kept everything) is heard as one
// alert that says the whole message, and the next message in its place.
TEST_F(ConceptTabTest, TheConceptsFailureIsHeardAsAnAlertWithItsWholeMessage) {
    open();
    // The second message is set without clearing the first, so the loop also covers one failure
    // taking the place of another.
    for (const RegenerationRefusedError::Step step :
         {RegenerationRefusedError::Step::oldNotes, RegenerationRefusedError::Step::newConcepts}) {
        const QString message = QString::fromStdString(RegenerationRefusedError(step).userMessage());
        selection.setErrorMessage(message.toStdString());
        QApplication::processEvents();
        auto* banner = find<ErrorBanner>("error-banner");
        ASSERT_NE(banner, nullptr);
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(banner);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->role(), QAccessible::AlertMessage);
        EXPECT_EQ(heard->text(QAccessible::Name), message);
    }
}

TEST_F(ConceptTabTest, ShowingTheTabReadsTheProviderFlagsAgain) {
    open();
    // Lets the reading of the flags that began with open() finish, so that the result without a
    // key is a settled starting point.
    settle();
    EXPECT_FALSE(mediaModel->isVideoProviderConfigured());
    // A key saved meanwhile (in the settings) counts when the tab shows again.
    tab->hide();
    // The key is saved while the tab is hidden, and nothing informs the tab of it. The read count
    // is taken after the save and before show(), so a rise can be put down to the tab showing
    // again.
    media->keys->saveAPIKey("sk-media", "openai");
    const int reads = media->keys->reads;
    tab->show();
    settle();
    EXPECT_TRUE(mediaModel->isVideoProviderConfigured());
    EXPECT_GT(media->keys->reads, reads);
    EXPECT_TRUE(button("concept-generate-video")->isEnabled());
}

// ---- quotes and find -------------------------------------------------------------------------

TEST_F(ConceptTabTest, ACopiedPassageOfTheExplanationIsOfferedAndExpandedOnce) {
    open();
    // The passage is offered because it occurs in the explanation shown; "elsewhere", further
    // down, does not occur there and gets no offer.
    clipboard->copy("by mitosis.");
    tab->checkClipboard();
    ASSERT_TRUE(shown("concept-expand-quote"));
    holdNextStream();
    click("concept-expand-quote");
    EXPECT_TRUE(generation->isGenerating());
    ASSERT_TRUE(requestsArrived(1));
    EXPECT_NE(service.streamedUserPrompt(0).find("by mitosis."), std::string::npos);
    stopWork();
    // The clipboard still holds the passage, yet looking at it again must not bring the offer back
    // once it has been expanded.
    EXPECT_FALSE(shown("concept-expand-quote"));
    tab->checkClipboard();
    EXPECT_FALSE(shown("concept-expand-quote"));

    clipboard->copy("elsewhere");
    tab->checkClipboard();
    EXPECT_FALSE(shown("concept-expand-quote"));
}

// The tab follows the clipboard's changes while it is shown, and reads nothing while hidden; it
// looks once more when it shows again.
TEST_F(ConceptTabTest, TheOfferFollowsClipboardChangesOnlyWhileTheTabIsShown) {
    open();
    clipboard->copy("by mitosis.");
    EXPECT_TRUE(shown("concept-expand-quote"));

    tab->hide();
    // Counts reads of the clipboard's text. Copying while the tab is hidden must leave this
    // unchanged, which is stricter than checking that no offer appears.
    const int reads = clipboard->textReads;
    clipboard->copy("They grow.");
    EXPECT_EQ(clipboard->textReads, reads);
    tab->show();
    EXPECT_GT(clipboard->textReads, reads);
    EXPECT_EQ(tab->offeredQuote(), std::optional<QString>(QStringLiteral("They grow.")));
}

// A quote offered on one concept is not expanded under another: the change of concept withdraws
// the offer, and a click checks the passage against the explanation of that moment.
TEST_F(ConceptTabTest, AQuoteOfferedForOneConceptIsNotExpandedUnderAnother) {
    open();
    clipboard->copy("They grow.");
    tab->checkClipboard();
    ASSERT_TRUE(tab->offeredQuote());
    // The new explanation contains the quoted passage on purpose. The offer must go because the
    // concept changed, and a plain search of the new text would wrongly keep it.
    atoms.content = "They grow. Atoms too.";
    showConcept(atoms);
    EXPECT_FALSE(tab->offeredQuote());
    EXPECT_FALSE(shown("concept-expand-quote"));

    // Same concept, explanation rewritten under the offer.
    clipboard->copy("Atoms too.");
    tab->checkClipboard();
    ASSERT_TRUE(shown("concept-expand-quote"));
    // The button is still visible after the rewrite, as click() asserts, so the check has to
    // happen at the moment of the click. Settling before the request count is read makes sure that
    // no request was merely waiting to be sent.
    showContent(std::string("Rewritten."));
    click("concept-expand-quote");
    EXPECT_FALSE(generation->isGenerating());
    settle();
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(ConceptTabTest, TheSelectionMenuOffersExpansionForTheConceptItWasOpenedOn) {
    open();
    QMenu empty;
    // A selection of blanks and empty pieces has nothing to expand, so no item is added at all,
    // not even a disabled one.
    tab->buildSelectionMenu(empty, {QStringLiteral("  "), QString()});
    EXPECT_TRUE(empty.actions().isEmpty());

    QMenu menu;
    // A selection arrives as a list of pieces. They are joined with a space and trimmed, so "by"
    // and "mitosis" with its line break reach the prompt as "by mitosis".
    tab->buildSelectionMenu(menu, {QStringLiteral("by"), QStringLiteral("mitosis\n")});
    ASSERT_EQ(texts(menu), QStringList{"Expand from Quote"});
    holdNextStream();
    menu.actions()[0]->trigger();
    ASSERT_TRUE(requestsArrived(1));
    EXPECT_NE(service.streamedUserPrompt(0).find("by mitosis"), std::string::npos);
    stopWork();

    // Built while cells is shown and triggered after the change to atoms. The action has to
    // compare the concept it was built for with the current one; the request count stays at 1,
    // from the expansion above.
    QMenu stale;
    tab->buildSelectionMenu(stale, {QStringLiteral("cells")});
    showConcept(atoms);
    stale.actions()[0]->trigger();
    EXPECT_FALSE(generation->isGenerating()) << "opened on another concept";
    settle();
    EXPECT_EQ(service.requestCount(), 1u);

    // On a flagged concept the menu keeps a disabled item that gives the reason, instead of
    // leaving the user with an empty menu.
    showConcept(conceptNamed("Wrong", NodeState::flagged));
    QMenu flagged;
    tab->buildSelectionMenu(flagged, {QStringLiteral("cells")});
    EXPECT_EQ(texts(flagged), QStringList{"Marked incorrect — expand is unavailable. (off)"});
    // The copy-based offer stays available on a flagged concept.
    showContent(std::string("cells here"));
    clipboard->copy("cells");
    tab->checkClipboard();
    EXPECT_TRUE(shown("concept-expand-quote"));
}

// The highlighted pieces of the rendered explanation's first paragraph.
QStringList marked(const MarkdownText& text) {
    QStringList out;
    // findChild searches descendants and leaves out the widget itself, so the cast below covers
    // the case where the block is the text view and not a container around it.
    const auto* paragraph = text.blockWidget(0)->findChild<InlineTextView*>();
    if (!paragraph) paragraph = qobject_cast<const InlineTextView*>(text.blockWidget(0));
    // A marker text instead of an empty list: otherwise a missing paragraph would pass in the rows
    // that expect no highlights.
    if (!paragraph) return {QStringLiteral("<no paragraph>")};
    // A run without a background still reports a brush colour, so the brush style is tested before
    // the colour is compared.
    for (const auto& run : paragraph->styledText().runs)
        if (run.format.background().style() != Qt::NoBrush &&
            run.format.background().color() == MarkdownInline::highlightColor())
            out << run.text;
    return out;
}

TEST_F(ConceptTabTest, FindHighlightsTheExplanationAndTheStoredTurns) {
    storeTurns({turn(ChatRole::user, "aa?"), turn(ChatRole::assistant, "AA!")});
    showContent(std::string("Aaa and aA; a."));
    holdChatReply("aa?", "aa streaming");
    open();
    // The single letter "a" occurs many times in the text and still marks nothing, so one letter
    // is too short for a search. "AND" shows that the marks keep the spelling of the text, not
    // that of the query.
    const struct {
        const char* query;
        QStringList marks;
    } cases[] = {
        {"a", {}},
        {" aa ", {"Aa", "aA"}},  // trimmed, any letter case, no overlaps: "Aaa" gives one
        {"AND", {"and"}},
        {"zz", {}},
    };
    for (const auto& c : cases) {
        tab->searchField()->setText(QString::fromLatin1(c.query));
        EXPECT_EQ(marked(*tab->explanationText()), c.marks) << c.query;
        // Stored bubbles receive the query as typed, spaces and single letters included, while the
        // bubble of the reply under way gets no highlight.
        EXPECT_EQ(tab->chatList()->bubbleAt(0)->highlight(), QString::fromLatin1(c.query));
        EXPECT_EQ(tab->chatList()->bubbleAt(1)->highlight(), QString::fromLatin1(c.query));
        EXPECT_FALSE(tab->chatList()->streamingBubble()->highlight());
    }
    // A lone space finds nothing but is still text in the field, so the clear button has to show
    // for it.
    tab->searchField()->setText(" ");
    ASSERT_TRUE(shown("concept-search-clear"));
    click("concept-search-clear");
    EXPECT_EQ(tab->searchField()->text(), "");
    EXPECT_FALSE(shown("concept-search-clear"));
}

// ---- chat ------------------------------------------------------------------------------------

TEST_F(ConceptTabTest, SendIsOfferedForADraftWithTextAndStopWhileAReplyComes) {
    open();
    const struct {
        const char* draft;
        bool enabled;
    } drafts[] = {{"", false}, {" \n\t ", false}, {"Why?", true}, {"  x  ", true}};
    // The draft reaches the model exactly as typed, and just the button's state looks at the
    // trimmed text. The last row leaves "  x  " in the field, which the click below sends as "x".
    for (const auto& d : drafts) {
        tab->chatField()->setPlainText(QString::fromLatin1(d.draft));
        EXPECT_EQ(chat->chatDraft(), d.draft);
        EXPECT_EQ(button("chat-send")->isEnabled(), d.enabled) << d.draft;
    }
    service.enqueueStream(streamedPieces({"Because."}));
    click("chat-send");
    EXPECT_TRUE(chat->isSendingChat());
    EXPECT_EQ(chat->chatMessages().back().content, "x") << "sent as trimmed";
    settle();
    const std::size_t turns = chat->chatMessages().size();
    // Return reaches the model even for a blank draft; the model ignores it.
    tab->chatField()->setPlainText("   ");
    // setPlainText leaves the cursor at the start, so it is moved to the end; the line break typed
    // below then follows the blanks and gives "   \n".
    tab->chatField()->moveCursor(QTextCursor::End);
    QTest::keyClick(tab->chatField(), Qt::Key_Return);
    EXPECT_FALSE(chat->isSendingChat());
    // With Shift, Return writes a line break into the draft instead of sending.
    QTest::keyClick(tab->chatField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(chat->chatDraft(), "   \n");
    settle();
    EXPECT_EQ(chat->chatMessages().size(), turns);
    EXPECT_EQ(service.requestCount(), 1u);

    holdChatReply("Why?");
    EXPECT_FALSE(shown("chat-send"));
    QSignalSpy stops(&selection, &SelectedConcept::stopRequested);
    click("chat-stop");
    EXPECT_EQ(stops.count(), 1);
    EXPECT_TRUE(tab->chatField()->isEnabled()) << "the next question can be typed meanwhile";
    settle();
    EXPECT_TRUE(shown("chat-send"));
    EXPECT_FALSE(shown("chat-stop"));

    // The model's draft reaches the field (it is emptied by a send, or dictated).
    chat->setChatDraft("dictated");
    EXPECT_EQ(tab->chatField()->toPlainText(), "dictated");
}

// Dictation hands over the whole transcript each time; it replaces what was typed.
TEST_F(ConceptTabTest, DictationReplacesTheDraft) {
    std::function<void(const QString&)> transcript;
    chat->setChatDraft("typed text");
    ConceptTabServices services;
    services.clipboard = clipboard;
    // The service is a factory: it gets a parent and a callback and returns the widget to place in
    // the tab. The parent owns that widget, and the test keeps the callback to play the part of
    // the recogniser.
    services.voiceInput = [&](QWidget* parent, std::function<void(const QString&)> onTranscript) {
        transcript = std::move(onTranscript);
        auto* button = new QWidget(parent);
        button->setObjectName(QStringLiteral("voice-input"));
        return button;
    };
    openTab(services);
    ASSERT_TRUE(shown("voice-input"));
    ASSERT_TRUE(transcript);
    // The second transcript contains the first. Appending would give "what iswhat is ATP", so the
    // expected draft shows that each one replaces the text before it.
    transcript(QStringLiteral("what is"));
    transcript(QStringLiteral("what is ATP"));
    EXPECT_EQ(chat->chatDraft(), "what is ATP");
    EXPECT_EQ(tab->chatField()->toPlainText(), "what is ATP");
    EXPECT_TRUE(button("chat-send")->isEnabled());
}

TEST_F(ConceptTabTest, TurnsShowOnTheirSpeakersSideWithTheirSkillsAndTheReplyStreamsAlone) {
    storeTurns({turn(ChatRole::user, "Q1", {"socratic", "brief"}), turn(ChatRole::assistant, "A1"),
                turn(ChatRole::system, "S1")});
    open();
    ConceptChatList* list = tab->chatList();
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->bubbleAt(0)->role(), SVChatBubble::Role::user);
    EXPECT_EQ(list->bubbleAt(1)->role(), SVChatBubble::Role::ai);
    // A system turn has no side of its own and is shown on the assistant's side.
    EXPECT_EQ(list->bubbleAt(2)->role(), SVChatBubble::Role::ai);
    EXPECT_EQ(list->bubbleAt(0)->maxWidth(), 260);
    const auto chips = list->findChildren<SkillChip*>();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->name(), "socratic");
    EXPECT_EQ(chips[1]->name(), "brief");
    // The chips must sit in the same row as the question they belong to, so ancestry is checked
    // through the bubble's parent.
    EXPECT_TRUE(list->bubbleAt(0)->parentWidget()->isAncestorOf(chips[0]));
    const int built = list->rowsBuilt();
    const std::vector<SVChatBubble*> earlier{list->bubbleAt(0), list->bubbleAt(1), list->bubbleAt(2)};

    // A sent question adds a row; the reply streams in the bubble of its own. What the list shows
    // at each step of the reply is taken as the step arrives.
    struct Step {
        int rowsBuilt;
        SVChatBubble* bubble;
        QString text;
        bool streaming;
    };
    std::vector<Step> steps;
    // Connected after the tab was opened. Qt calls slots in the order of connection, so this probe
    // runs after the tab's own handler and sees the list already updated for the step.
    QObject::connect(chat.get(), &ConceptChatModel::streamingChatReplyChanged, tab.get(), [&] {
        SVChatBubble* bubble = list->streamingBubble();
        steps.push_back(
            {list->rowsBuilt(), bubble, bubble ? bubble->text() : QString(), bubble && bubble->streaming()});
    });
    service.enqueueStream(streamedPieces({"ATP", " is", " energy."}));
    chat->setChatDraft("Q2");
    chat->send();
    EXPECT_EQ(list->rowsBuilt(), built + 1);
    ASSERT_NE(list->streamingBubble(), nullptr);
    EXPECT_TRUE(list->streamingBubble()->streaming());
    settle();
    ASSERT_GE(steps.size(), 3u) << "shown empty, then growing, then gone";
    SVChatBubble* streaming = steps.front().bubble;
    ASSERT_NE(streaming, nullptr);
    // The last step is left out because the reply has ended there and its bubble is null.
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].bubble, streaming);
        EXPECT_TRUE(steps[i].streaming);
        // A prefix test accepts "", "ATP", "ATP is" and the full sentence, so the check does not
        // depend on how many steps the stream is delivered in.
        EXPECT_TRUE(QStringLiteral("ATP is energy.").startsWith(steps[i].text))
            << steps[i].text.toStdString();
        EXPECT_EQ(steps[i].rowsBuilt, built + 1) << "no stored turn was rebuilt";
    }
    // The step before the last is the final one that still has a bubble, and it must hold the
    // complete reply before the bubble goes.
    EXPECT_EQ(steps[steps.size() - 2].text, "ATP is energy.");

    // The end of the reply: the conversation read again (the stored turns before it kept), the
    // streaming bubble gone.
    EXPECT_EQ(steps.back().bubble, nullptr);
    EXPECT_EQ(list->streamingBubble(), nullptr);
    // Three stored turns, the question and the answer make five rows.
    EXPECT_EQ(list->rowCount(), 5);
    // Comparing pointers and not texts proves that the earlier bubbles are the same widgets and
    // were not rebuilt when the conversation was read again.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list->bubbleAt(i), earlier[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(list->bubbleAt(4)->text(), "ATP is energy.");
}

TEST_F(ConceptTabTest, TheChatKeepsItsEndInView) {
    open();
    std::vector<ChatMessage> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(turn(ChatRole::assistant, "A long enough answer number " + std::to_string(i)));
    storeTurns(many);
    QScrollBar* bar = tab->scrollArea()->verticalScrollBar();
    // The scroll range grows from the event loop as the rows are laid out, so the test waits for
    // up to two seconds. The check for a maximum above 0 is needed because an empty range has
    // value and maximum both 0 and would pass at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 2000));
    // Scrolls to the top first, so that reaching the end again must be the work of the streaming
    // reply.
    bar->setValue(0);
    holdChatReply("Lines?", "Streaming\nwith\nseveral\nlines");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0 && bar->value() == bar->maximum(); }, 2000));
}

TEST_F(ConceptTabTest, SkillsHeaderAndGenerationSkills) {
    open();
    EXPECT_FALSE(shown("chat-skills-toggle"));
    EXPECT_FALSE(shown("generation-skills"));
    // Both the header and the panel depend on this flag: it brings the toggle here and takes the
    // open panel away below.
    selection.setSkillsInstalled(true);
    ASSERT_TRUE(shown("chat-skills-toggle"));
    EXPECT_EQ(button("chat-skills-toggle")->text(), "Skills");
    EXPECT_EQ(button("chat-skills-toggle")->accessibleName(), "Show skills");
    chat->setChatSkills({Skill{"socratic", "", std::nullopt, ""}, Skill{"brief", "", std::nullopt, ""}});
    EXPECT_EQ(button("chat-skills-toggle")->text(), "Skills (2)");
    click("chat-skills-toggle");
    // While the panel is open, the arrow takes the place of the count, although two skills are
    // still chosen.
    EXPECT_EQ(button("chat-skills-toggle")->text(), "Skills ▴");
    EXPECT_EQ(button("chat-skills-toggle")->accessibleName(), "Hide skills");
    EXPECT_TRUE(shown("chat-skills-panel"));
    selection.setSkillsInstalled(false);
    EXPECT_FALSE(shown("chat-skills-panel")) << "no skills: neither header nor panel";

    // A copy of cells with the same id, so this is new data for the current concept and not a move
    // to another one.
    NodeInfo generated = cells;
    generated.generationSkillNames = {"deep", "visual"};
    showConcept(generated);
    ASSERT_TRUE(shown("generation-skills"));
    EXPECT_EQ(find("generation-skills")->findChildren<SkillChip*>().size(), 2);
}

TEST_F(ConceptTabTest, MoreSwitchesThePanelToItsMoreTab) {
    open();
    click("concept-more-link-bottom");
    EXPECT_EQ(model->selectedTab(), DetailTab::more);
    EXPECT_EQ(button("concept-more-link-bottom")->accessibleName(), "More");
}

// The system clipboard's count moves with every change made to it, by this application or
// another; its text is what was copied.
TEST(SystemClipboardTest, EachCopyMovesTheCount) {
    SystemClipboard clipboard;
    const std::uint64_t before = clipboard.changeCount();
    // Written through Qt's clipboard and not through the class under test, as a change made
    // elsewhere would be. The notice of it may arrive later, so the test waits for the count
    // instead of reading it at once.
    QGuiApplication::clipboard()->setText(QStringLiteral("first"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > before; }, 2000));
    EXPECT_EQ(clipboard.text(), "first");
    const std::uint64_t after = clipboard.changeCount();
    // The text is equal to what is already there. The count has to follow the act of copying,
    // since a comparison of texts would miss this change.
    clipboard.setText(QStringLiteral("first"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > after; }, 2000))
        << "the same text again";
}

}  // namespace
}  // namespace kelvra::test
