// The tab over the real concept model, store and chat-completions provider (a local fake server):
// the road a user takes most, from the shown explanation through an expansion to a streamed chat
// reply, stops and failures included.

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include "concept_tab_rig.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/error_banner.h"
#include "presentation/views/components/sv_chat_bubble.h"
#include "presentation/views/concept/concept_chat_list.h"
#include "presentation/views/concept/concept_tab.h"
#include "presentation/views/richtext/markdown_editor_view.h"
#include "presentation/views/richtext/markdown_text.h"
#include "support/node_detail_fixture.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

// Drives the tab through its widgets and scripts the server's replies. A reply is queued before
// the action that asks for it, since the server hands it to the next streamed request.
class ConceptTabRoadTest : public ConceptTabFixture {
protected:
    ConceptTabRoadTest() {
        root = addNode("Biology");
        // Stored with an explanation and one chat turn before loading, so the tab opens with both;
        // the row counts below start from that one turn.
        topic = addNode("Mitochondria", &root, "Powerhouse of the **cell**.");
        storeChat(topic, ChatRole::user, "Earlier question", kT0);
        loadAndSettle(topic.id);
        ConceptTabServices services;
        services.clipboard = clipboard;
        services.showTokenCost = [] { return true; };
        openTab(services, {}, 440, 800);
    }

    // Looks up by object name and gives null when there is no such child, so callers must name a
    // button that exists at that moment.
    QAbstractButton* button(const char* id) const {
        return tab->findChild<QAbstractButton*>(QLatin1String(id));
    }
    bool shown(const char* id) const {
        QWidget* w = tab->findChild<QWidget*>(QLatin1String(id));
        // Asks for visibility relative to the tab, so the answer doesn't depend on the state of
        // the window around it. A widget that doesn't exist counts as not shown, which lets tests
        // use this for parts created on demand.
        return w && w->isVisibleTo(tab.get());
    }
    // Replaces any draft and sends with the Return key, so the key handling of the field is tested
    // too.
    void ask(const char* question) {
        tab->chatField()->setFocus();
        tab->chatField()->setPlainText(QString::fromUtf8(question));
        QTest::keyClick(tab->chatField(), Qt::Key_Return);
    }
    static bool waitFor(const std::function<bool()>& condition) {
        // Keeps the event loop running while it waits, which the network replies need, and gives
        // up after ten seconds.
        return QTest::qWaitFor([&] { return condition(); }, 10000);
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    NodeInfo root, topic;
};

TEST_F(ConceptTabRoadTest, TheExplanationShowsAndExpandRunsToItsEndOrStops) {
    // `text()` gives the Markdown source, asterisks included, not the rendered words.
    EXPECT_EQ(tab->explanationText()->text(), "Powerhouse of the **cell**.");
    EXPECT_EQ(tab->explanationStateText(), "");
    EXPECT_EQ(tab->chatList()->rowCount(), 1);

    // The JSON breaks off inside a string and the stream stays open, so the expansion can't finish
    // and only a stop ends it.
    service.enqueueStream(heldStream(R"({"explanation":"Power)"));
    button("concept-expand")->click();
    // Checked straight after the click without running the event loop, so the buttons must switch
    // at once and not on the first reply.
    EXPECT_TRUE(shown("concept-stop"));
    EXPECT_FALSE(button("concept-expand")->isEnabled());
    EXPECT_TRUE(shown("concept-explanation-text")) << "the stored text stays while it grows";
    // Waits until the request is at the server, so the stop ends a request under way and not one
    // still to be sent.
    ASSERT_TRUE(waitFor([&] { return service.requestCount() == 1u; }));
    button("concept-stop")->click();
    settle();
    EXPECT_FALSE(shown("concept-stop"));
    EXPECT_TRUE(button("concept-expand")->isEnabled());
    EXPECT_FALSE(tab->findChild<ErrorBanner*>("error-banner")) << "a stop is no failure";

    // Moves the test clock past the pause required between two expansions; without it the second
    // click could be refused.
    clock.advance(3s);
    // The reply carries a cost of 0.02, which is what makes the cost line appear at the end.
    service.enqueueStream(
        streamedPieces({conceptReply("Makes ATP for the cell.", numberedChildren(2))}, 0.02));
    button("concept-expand")->click();
    settle();
    EXPECT_EQ(childTitles(topic.id), (std::vector<std::string>{"Child 1", "Child 2"}));
    EXPECT_TRUE(shown("concept-cost-line"));
}

// A concept without an explanation: the empty state, then the generating state while its first
// expansion (started from the canvas) runs, then the explanation.
TEST_F(ConceptTabRoadTest, AFirstExpansionFillsTheEmptyCard) {
    const NodeInfo fresh = addNode("Ribosome", &root);
    loadAndSettle(fresh.id);
    EXPECT_EQ(tab->explanationStateText(), "No explanation yet. Click “Expand” to generate it.");
    // The turn stored for the other concept must not follow to this one.
    EXPECT_EQ(tab->chatList()->rowCount(), 0);

    service.enqueueStream(heldStream(R"({"explanation":"Makes)"));
    // Started on the model, not by the button, so the tab has to learn of it from the model's
    // signals.
    ASSERT_TRUE(generation->expand({}, false, false));
    EXPECT_EQ(tab->explanationStateText(), "Generating explanation…");
    ASSERT_TRUE(waitFor([&] { return service.requestCount() == 1u; }));
    selection.stopWork();
    settle();
    // The partial "Makes" from the stopped stream must not be left behind as an explanation.
    EXPECT_EQ(tab->explanationStateText(), "No explanation yet. Click “Expand” to generate it.");

    clock.advance(3s);
    service.enqueueStream(streamedPieces({conceptReply("Makes proteins.", numberedChildren(2))}));
    ASSERT_TRUE(generation->expand({}, false, false));
    settle();
    EXPECT_EQ(tab->explanationStateText(), "");
    EXPECT_EQ(tab->explanationText()->text(), "Makes proteins.");
}

// Edit, format and Save store the text as the concept's explanation, the old one kept as a
// version.
TEST_F(ConceptTabRoadTest, AnEditedExplanationIsStored) {
    button("concept-edit-toggle")->click();
    QPlainTextEdit* editor = tab->editor()->editor();
    editor->selectAll();
    QTest::keyClicks(editor, "Makes ATP");
    QTextCursor cursor = editor->textCursor();
    // In "Makes ATP" the positions 6 to 9 enclose "ATP". Moving with the anchor kept selects it,
    // and the bold button then gives "Makes **ATP**".
    cursor.setPosition(6);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    // `textCursor()` returns a copy, so the selection reaches the editor only when it is set back.
    editor->setTextCursor(cursor);
    button("concept-format-bold")->click();
    // The button that opened the editor also saves when clicked again.
    button("concept-edit-toggle")->click();
    settle();
    EXPECT_EQ(store->fetch(topic.id)->content, "Makes **ATP**");
    EXPECT_EQ(tab->explanationText()->text(), "Makes **ATP**");
    // A single version shows that the save kept the old text once, and that typing and formatting
    // made no versions of their own.
    const auto versions = versionStore->fetchVersions(topic.id);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].content, "Powerhouse of the **cell**.");
}

TEST_F(ConceptTabRoadTest, AQuestionShowsAtOnceItsReplyStreamsAndStopEndsIt) {
    ConceptChatList* list = tab->chatList();
    service.enqueueStream(heldStream("ATP is"));
    ask("What is ATP?");
    EXPECT_EQ(tab->chatField()->toPlainText(), "") << "the draft went with the question";
    // The stored turn plus the new question. The streaming bubble is not among the counted rows.
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->bubbleAt(1)->text(), "What is ATP?");
    ASSERT_NE(list->streamingBubble(), nullptr) << "shown before the first piece";
    EXPECT_TRUE(shown("chat-stop"));
    ASSERT_TRUE(
        waitFor([&] { return list->streamingBubble() && list->streamingBubble()->text() == "ATP is"; }));

    button("chat-stop")->click();
    settle();
    EXPECT_EQ(list->streamingBubble(), nullptr);
    EXPECT_TRUE(shown("chat-send"));
    EXPECT_FALSE(tab->findChild<ErrorBanner*>("error-banner"));

    // Three pieces must end up as one bubble with the joined text.
    service.enqueueStream(streamedPieces({"ATP is ", "the energy ", "currency."}));
    ask("And again?");
    settle();
    EXPECT_EQ(list->streamingBubble(), nullptr);
    // Rows are read from the end, so the test leaves open whether the stopped reply kept a row of
    // its own. The lower bound makes the index of the last but one valid.
    ASSERT_GE(list->rowCount(), 2);
    EXPECT_EQ(list->bubbleAt(list->rowCount() - 1)->text(), "ATP is the energy currency.");
    EXPECT_EQ(list->bubbleAt(list->rowCount() - 1)->role(), SVChatBubble::Role::ai);
    EXPECT_EQ(list->bubbleAt(list->rowCount() - 2)->text(), "And again?");
}

TEST_F(ConceptTabRoadTest, AFailedReplyShowsItsMessageBelowTheChat) {
    // The server answers with HTTP status 401 in place of a stream.
    service.enqueueStream(failure(401));
    ask("Why?");
    settle();
    auto* banner = tab->findChild<ErrorBanner*>("error-banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->message().toStdString(), selection.errorMessage().value_or("<none>"));
    EXPECT_EQ(tab->chatList()->streamingBubble(), nullptr);
    EXPECT_TRUE(shown("chat-send"));

    // The next question clears the message.
    service.enqueueStream(streamedPieces({"Because."}));
    // The banner is checked before `settle()`, so it must go when the question is sent, not when
    // its reply arrives.
    ask("Why now?");
    EXPECT_FALSE(tab->findChild<ErrorBanner*>("error-banner"));
    settle();
}

}  // namespace
}  // namespace kelvra::test
