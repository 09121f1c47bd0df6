/*
 * Drives the Notes and More tabs as shown widgets over the models, stores and scripted service of
 * one shared fixture, then checks what is seen, what a screen reader hears and what ends up in the
 * stores. The note tests follow one path: keys go into the editor, the draft reaches the model,
 * the test moves the timers past the save pause, and settle() lets the write finish before the
 * store is read. The More tests load a parent concept first and then build the tab with makeTab(),
 * so its cards, add field and error banner start from a known selection. Widgets are looked up by
 * object name, so renaming one in a view breaks these tests.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <functional>

#include "detail_panel/detail_panel_fixture.h"
#include "presentation/design/error_banner.h"
#include "presentation/views/detail/detail_panel.h"
#include "presentation/views/detail/more_tab.h"
#include "presentation/views/detail/notes_tab.h"

namespace kelvra {
namespace {

using test::DetailPanelFixture;

using NotesTabTest = DetailPanelFixture;

TEST_F(NotesTabTest, BadgeAndAnEditorOverTheDraft) {
    const NodeInfo node = showConcept("Photosynthesis");
    NotesTab tab(design, *notes);
    tab.resize(400, 400);
    tab.show();
    auto* badge = find(&tab, "notes-privacy-badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("Notes are private — AI never sees them."));
    EXPECT_EQ(find<QLabel>(&tab, "notes-privacy-text")->text(),
              QStringLiteral("Notes are private — AI never sees them."));
    QPlainTextEdit* editor = tab.editor();
    EXPECT_EQ(editor->objectName(), QStringLiteral("notes-editor"));
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    EXPECT_TRUE(editor->placeholderText().isEmpty());
    EXPECT_GE(editor->height(), NotesTab::kEditorMinimumHeight);

    // Typing changes the draft and saves it after the pause.
    editor->setFocus();
    // Real key events are used so that the text takes the same route as a user's typing. The draft
    // is read before the timers move, which shows that the model follows the keys and does not
    // wait for the save.
    QTest::keyClicks(editor, "C4");
    EXPECT_EQ(notes->noteDraft(), "C4");
    // The save is due at most 500 ms after the last key, since the refusal tests below advance
    // just that far and see its result. Advancing by 600 ms leaves some margin.
    timers.advance(std::chrono::milliseconds(600));
    settle();
    EXPECT_EQ(noteStore->fetchNote(node.id), std::optional<std::string>("C4"));

    // Another concept's note loaded by the model shows, and it is not written back.
    const NodeInfo other = storeConcept("Stomata");
    // Written straight to the store, behind the model's back, so the load that follows has a text
    // to bring in that was never typed.
    noteStore->upsert(other.id, "Stomata close at noon.");
    loadAndSettle(other.id);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Stomata close at noon."));
    // Counted after the load, so a save wrongly started by filling the editor would show as one
    // more write. Comparing the stored text could not reveal it, because writing back the same
    // text leaves the store looking the same.
    const int writes = noteReads->writes;
    timers.advance(std::chrono::milliseconds(600));
    settle();
    EXPECT_EQ(noteReads->writes, writes);
    EXPECT_EQ(noteStore->fetchNote(other.id), std::optional<std::string>("Stomata close at noon."));
    // The first concept must still hold "C4": the text loaded for the second one may not land
    // under the earlier id.
    EXPECT_EQ(noteStore->fetchNote(node.id), std::optional<std::string>("C4"));
}

TEST_F(NotesTabTest, TheDraftOutlastsASwitchOfTabs) {
    showConcept("Photosynthesis");
    // The whole panel is needed here, because the switch goes through the model's selected tab and
    // a NotesTab alone would not take part in it.
    NodeDetailPanel panel(design, models(), {}, {});
    panel.resize(420, 600);
    panel.show();
    model->setSelectedTab(DetailTab::notes);
    auto* editor = find<QPlainTextEdit>(&panel, "notes-editor");
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QTest::keyClicks(editor, "Unsaved thought");
    // The timers are not advanced in this test, so the typed text does not depend on the save
    // pause running out before the tab changes.
    model->setSelectedTab(DetailTab::more);
    QApplication::processEvents();
    model->setSelectedTab(DetailTab::notes);
    QApplication::processEvents();
    // Looked up again because a panel may rebuild its page on a switch, which would leave the
    // earlier pointer dangling.
    editor = find<QPlainTextEdit>(&panel, "notes-editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Unsaved thought"));
}

// A note the store refuses is said above the editor in the store's words, heard as an alert, with
// a Retry; the typed text stays in the editor and a Diagnostics line is written. Where the store
// accepts again, the next edit stores the text and the line goes.
TEST_F(NotesTabTest, ARefusedNoteIsSaidOnTheTabAndLogged) {
    // Each row brings its own way to make the store refuse: the first sets a flag on the fixture,
    // the second removes the concept itself. Both are run against a tab that is already open and
    // loaded.
    const struct {
        const char* name;
        std::function<void(const NodeInfo&)> refuse;
        QString said;
        std::string storeWords;  // how the log line ends
        // False for the deleted concept: clearing failWrites cannot bring its node back, so there
        // is nothing to attach a note to.
        bool storedByTheNextEdit;
    } rows[] = {
        {"the store is full", [this](const NodeInfo&) { noteReads->failWrites = true; },
         QStringLiteral("Your note was not saved: disk full."), ": disk full.", true},
        {"its concept is gone", [this](const NodeInfo& n) { store->deleteNode(n.id); },
         QStringLiteral("Your note was not saved: its concept no longer exists."), " was not found.", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh concept for each row keeps the refusal of the row before from showing in the new
        // tab, which must open without a banner.
        const NodeInfo node = showConcept(row.name);
        NotesTab tab(design, *notes);
        tab.resize(400, 500);
        tab.show();
        EXPECT_FALSE(shows(&tab, "notes-error-banner"));
        // The rows share one logger, so the test counts from here and expects exactly one more
        // entry, not a log with a single line.
        const std::size_t loggedBefore = logger->entries(LogCategory::persistence).size();
        row.refuse(node);

        tab.editor()->setFocus();
        QTest::keyClicks(tab.editor(), "Stomata");
        timers.advance(std::chrono::milliseconds(500));
        settle();
        QApplication::processEvents();

        ASSERT_TRUE(shows(&tab, "notes-error-banner"));
        auto* banner = find<ErrorBanner>(&tab, "notes-error-banner");
        EXPECT_EQ(banner->message(), row.said);
        // Asks for the interface a screen reader would use, so the role and name are checked as
        // they are exposed and not as the widget stores them.
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(banner);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->role(), QAccessible::AlertMessage);
        EXPECT_EQ(heard->text(QAccessible::Name), row.said);
        EXPECT_TRUE(shows(&tab, "notes-error-banner-retry"));
        EXPECT_EQ(tab.editor()->toPlainText(), QStringLiteral("Stomata")) << "the draft stays";
        const auto logged = logger->entries(LogCategory::persistence);
        ASSERT_EQ(logged.size(), loggedBefore + 1);
        // The front is taken as the newest entry. In the second row the log already holds the
        // first row's line, yet the front has to name the second concept.
        EXPECT_EQ(logged.front().level, LogLevel::error);
        const std::string details = logged.front().details.value_or("");
        // With a start position of 0, rfind can match at the beginning and nowhere else, so a
        // result of 0 means "starts with". The middle of the line stays unchecked; its end is
        // compared with storeWords.
        EXPECT_EQ(details.rfind("Concept " + node.id.toString() + ", saving its note: ", 0), 0u) << details;
        EXPECT_TRUE(details.ends_with(row.storeWords)) << details;

        // The flag belongs to the fixture, not to the row. Left set, it would make the next row
        // fail with "disk full" in place of its own reason.
        noteReads->failWrites = false;
        if (!row.storedByTheNextEdit) continue;
        // The caret still stands after "Stomata", so the draft becomes "Stomata close". The store
        // must then hold the whole text, including the part it refused before, and not just the
        // new keys.
        QTest::keyClicks(tab.editor(), " close");
        timers.advance(std::chrono::milliseconds(500));
        settle();
        QApplication::processEvents();
        EXPECT_EQ(noteStore->fetchNote(node.id), std::optional<std::string>("Stomata close"));
        EXPECT_FALSE(shows(&tab, "notes-error-banner"));
    }
}

// The Notes tab made again while the concept's note is refused (the concept window reopened, the
// concept selected again) shows the failure beside the text that was not stored, not the stored
// note; Retry stores it once the store accepts.
TEST_F(NotesTabTest, ReopenedWhileTheNoteIsRefusedItShowsTheTextNotStoredAndRetries) {
    const NodeInfo node = showConcept("Photosynthesis");
    // Gives the concept an older stored note, so the later checks can tell the refused text from
    // what the store would return.
    noteStore->upsert(node.id, "Stored before.");
    loadAndSettle(node.id);
    noteReads->failWrites = true;
    {
        // The inner block destroys this tab before the second one is made. The typed text can then
        // come back only from something that outlives the widget.
        NotesTab tab(design, *notes);
        tab.show();
        // A freshly filled editor has its caret at the start, so without this move the typed words
        // would land before "Stored before."
        tab.editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(tab.editor(), " Typed on a full disk.");
        timers.advance(std::chrono::milliseconds(500));
        settle();
    }
    // Loading another concept and coming back makes the model read the note again while the store
    // still holds "Stored before." The refused text has to win over that read.
    loadAndSettle(storeConcept("Stomata").id);
    loadAndSettle(node.id);

    NotesTab tab(design, *notes);
    tab.show();
    QApplication::processEvents();
    const QString typed = QStringLiteral("Stored before. Typed on a full disk.");
    EXPECT_EQ(tab.editor()->toPlainText(), typed);
    ASSERT_TRUE(shows(&tab, "notes-error-banner"));
    EXPECT_EQ(find<ErrorBanner>(&tab, "notes-error-banner")->message(),
              QStringLiteral("Your note was not saved: disk full."));

    // The store must accept again before Retry is clicked, or the click would meet the same
    // refusal and the banner would stay.
    noteReads->failWrites = false;
    click(find<QAbstractButton>(&tab, "notes-error-banner-retry"));
    settle();
    QApplication::processEvents();
    // An empty optional is unequal to any string, so this one comparison also fails if no note is
    // stored at all.
    EXPECT_EQ(noteStore->fetchNote(node.id), typed.toStdString());
    EXPECT_FALSE(shows(&tab, "notes-error-banner"));
    EXPECT_EQ(tab.editor()->toPlainText(), typed);
}

// Adds to the panel fixture a way to build a shown MoreTab and a record of the child ids it
// reports as clicked. Load a concept before calling makeTab() where the test needs cards from the
// start.
class MoreTabTest : public DetailPanelFixture {
protected:
    // Filled by the callback given to the tab, in click order. The callback captures the fixture,
    // so a tab must not outlive its test.
    std::vector<Uuid> taps;
    // The width is passed twice, once as the panel width the tab is told and once as its own size.
    // Keep the two equal, as the column test does when it widens the tab. Processing events lets
    // the layout run, so positions read afterwards are real.
    std::unique_ptr<MoreTab> makeTab(int width = 420) {
        auto tab = std::make_unique<MoreTab>(design, models(), width,
                                             [this](const Uuid& id) { taps.push_back(id); });
        tab->resize(width, 600);
        tab->show();
        QApplication::processEvents();
        return tab;
    }
};

TEST_F(MoreTabTest, ColumnsFollowThePanelWidth) {
    // The steps lie at 450 and 900, both inclusive. 449.5 still gives one column, so the width is
    // not rounded up first, and 1600 shows that three is the limit.
    const std::pair<double, int> rows[] = {{0, 1},   {449, 1}, {449.5, 1}, {450, 2},
                                           {899, 2}, {900, 3}, {1600, 3}};
    for (auto [width, columns] : rows) EXPECT_EQ(MoreTab::columnCount(width), columns) << width;

    const NodeInfo parent = storeConcept("Photosynthesis");
    for (int i = 0; i < 5; ++i) storeConcept("Child " + std::to_string(i), NodeState::preview, &parent);
    loadAndSettle(parent.id);
    // The expected order is read from the model and not taken from the order of creation, because
    // the tab has to follow the model's list.
    const std::vector<NodeInfo> children = selection.children();
    ASSERT_EQ(children.size(), 5u);
    auto tab = makeTab(449);
    EXPECT_EQ(tab->columns(), 1);
    tab->setPanelWidth(900);
    tab->resize(900, 600);
    QApplication::processEvents();
    EXPECT_EQ(tab->columns(), 3);
    // Three cards share the first row, in the children's order.
    const auto id = [&](int i) {
        return QStringLiteral("child-card-") + QString::fromStdString(children[i].id.toString());
    };
    EXPECT_EQ(find(tab.get(), id(0))->y(), find(tab.get(), id(2))->y());
    EXPECT_LT(find(tab.get(), id(0))->x(), find(tab.get(), id(1))->x());
    // Index 3 is the fourth card and the first of the second row (3 / 3 = 1), so it must lie below
    // card 0.
    EXPECT_GT(find(tab.get(), id(3))->y(), find(tab.get(), id(0))->y());
}

TEST_F(MoreTabTest, CardsByStateAndWhatAClickDoes) {
    const NodeInfo parent = storeConcept("Photosynthesis");
    const NodeInfo flagged = storeConcept("Chlorophyll", NodeState::flagged, &parent);
    const NodeInfo preview = storeConcept("Calvin cycle", NodeState::preview, &parent);
    const NodeInfo expanded = storeConcept("Light reactions", NodeState::expanded, &parent);
    loadAndSettle(parent.id);
    auto tab = makeTab();
    const auto card = [&](const NodeInfo& n) {
        return find<ChildConceptCard>(
            tab.get(), QStringLiteral("child-card-") + QString::fromStdString(n.id.toString()));
    };
    // The flag is a picture, so its meaning has to be part of the spoken name. Cards in the other
    // states are checked through their marks: a chevron for preview, and neither mark for
    // expanded. A null result means the mark does not exist in the card, not that it is hidden.
    EXPECT_EQ(card(flagged)->accessibleName(), QStringLiteral("Flagged incorrect, Chlorophyll"));
    EXPECT_NE(card(flagged)->findChild<QWidget*>("child-card-flag"), nullptr);
    EXPECT_EQ(card(flagged)->findChild<QWidget*>("child-card-chevron"), nullptr);
    EXPECT_EQ(card(preview)->accessibleName(), QStringLiteral("Calvin cycle"));
    EXPECT_NE(card(preview)->findChild<QWidget*>("child-card-chevron"), nullptr);
    EXPECT_EQ(card(expanded)->findChild<QWidget*>("child-card-chevron"), nullptr);
    EXPECT_EQ(card(expanded)->findChild<QWidget*>("child-card-flag"), nullptr);
    click(card(preview));
    // Comparing the whole list also catches a click that is reported twice.
    EXPECT_EQ(taps, std::vector<Uuid>{preview.id});
}

TEST_F(MoreTabTest, PlaceholdersWhileGeneratingAndAHintWithoutChildren) {
    showConcept("Photosynthesis");
    auto tab = makeTab();
    EXPECT_TRUE(shows(tab.get(), "more-empty"));
    EXPECT_EQ(find<QLabel>(tab.get(), "more-empty")->text(),
              QStringLiteral("No sub-concepts yet. Click “Expand” to generate them."));
    // A new explanation is being written (the service holds its answer open).
    service.enqueueStream(test::heldStream(R"({"explanation":"Light)"));
    generation->regenerate();
    // The test processes no events after regenerate(), so the placeholders must appear and the
    // hint must go as a direct result of the call.
    EXPECT_EQ(tab->findChildren<QWidget*>("child-card-loading").size(), 3);
    EXPECT_FALSE(shows(tab.get(), "more-empty"));
    // A child arrives meanwhile (added by hand).
    edits->addManualChild("Calvin cycle");
    // Waits for the child alone, since the explanation is still held open and the generation does
    // not end here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection.children().size() == 1; }));
    // Needed for the checks below to mean anything: once the generation had ended, the
    // placeholders could be gone for that reason and not because a child arrived.
    ASSERT_TRUE(generation->isGenerating());
    QApplication::processEvents();
    EXPECT_EQ(tab->findChildren<ChildConceptCard*>().size(), 1);
    int loading = 0;
    // Placeholders may remain as hidden widgets, so those not hidden within the tab are counted,
    // not those that exist.
    for (QWidget* w : tab->findChildren<QWidget*>("child-card-loading"))
        loading += w->isVisibleTo(tab.get()) ? 1 : 0;
    EXPECT_EQ(loading, 0);
}

TEST_F(MoreTabTest, TheAddFieldSubmitsAndShowsTheRefusal) {
    const NodeInfo parent = showConcept("Photosynthesis");
    auto tab = makeTab();
    QLineEdit* field = tab->field();
    auto* add = find<QAbstractButton>(tab.get(), "add-concept-button");
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Add a concept…"));
    EXPECT_FALSE(add->isEnabled());
    field->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(add->isEnabled());

    // Return submits even a blank title; the refusal shows under the field, which keeps its text.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_TRUE(childTitles(parent.id).empty());
    EXPECT_TRUE(shows(tab.get(), "add-concept-error"));
    EXPECT_EQ(find<QLabel>(tab.get(), "add-concept-error")->text(),
              QStringLiteral("Please enter a concept title."));
    EXPECT_EQ(field->text(), QStringLiteral(" \t "));

    // An accepted title empties the field and the refusal goes.
    field->clear();
    QTest::keyClicks(field, "  Stomata ");
    EXPECT_TRUE(add->isEnabled());
    click(add);
    settle();
    EXPECT_EQ(childTitles(parent.id), std::vector<std::string>{"Stomata"});
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(shows(tab.get(), "add-concept-error"));
    EXPECT_EQ(tab->findChildren<ChildConceptCard*>().size(), 1) << "the new child shows";

    // A refusal goes with the concept it was made under.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_TRUE(shows(tab.get(), "add-concept-error"));
    showConcept("Cells");
    EXPECT_FALSE(shows(tab.get(), "add-concept-error"));
}

TEST_F(MoreTabTest, TheModelsErrorShowsAtTheBottomWithoutButtons) {
    const NodeInfo node = showConcept("Photosynthesis");
    auto tab = makeTab();
    EXPECT_EQ(tab->findChild<ErrorBanner*>(), nullptr);
    // A flag that cannot be written.
    nodes->failUpdate = true;
    edits->toggleFlag(node.id);
    settle();
    // Cleared only after settle(), because the flag's write has to meet the failure before updates
    // work again.
    nodes->failUpdate = false;
    ASSERT_TRUE(selection.errorMessage());
    auto* banner = find<ErrorBanner>(tab.get(), "error-banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->message(), QString::fromStdString(*selection.errorMessage()));
    // Static text has nothing to dismiss, so the banner has no button, but it must keep its alert
    // role to be announced.
    EXPECT_TRUE(banner->isStaticText());
    EXPECT_EQ(banner->findChild<QWidget*>("error-banner-dismiss"), nullptr);
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(banner);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->role(), QAccessible::AlertMessage) << "heard as plain text";
    EXPECT_EQ(heard->text(QAccessible::Name), banner->message());
    // The next operation clears it.
    service.enqueueStream(test::heldStream(R"({"explanation":"Light)"));
    generation->regenerate();
    EXPECT_FALSE(selection.errorMessage());
    QApplication::processEvents();
    // The banner has to be gone from the tab altogether; a hidden one would still be found here.
    EXPECT_EQ(tab->findChild<ErrorBanner*>(), nullptr);
}

}  // namespace
}  // namespace kelvra
