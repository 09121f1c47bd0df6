/*
 * Exercises the chat of a selected concept: sending, streaming, failing, being cancelled and
 * suggesting skills. A send shows the user's message at once, the reply grows on pool threads and
 * arrives through the event loop, and at the end the list matches what was stored. The chat holds
 * the messages, the draft and the reply, while errors appear on the selection, so the tests look
 * at both. Held streams keep an exchange open until another send, another load or a stop ends it.
 */
#include "support/node_detail_fixture.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

class ChatTest : public NodeDetailFixture {
protected:
    ChatTest() {
        root = addNode("Biology");
        topic = addNode("Mitochondria", &root, "Powerhouse of the cell.");
        other = addNode("Ribosome", &root, "Makes proteins.");
        // Only this concept starts with a message, so a switch to it shows in the chat list.
        storeChat(other, ChatRole::user, "About ribosomes", kT0);
    }
    // Reads the store instead of the model's list, and leaves out ids and times so that tests can
    // compare plain pairs.
    std::vector<std::pair<ChatRole, std::string>> stored(const NodeInfo& node) {
        std::vector<std::pair<ChatRole, std::string>> out;
        for (const auto& m : chats->fetchMessages(node.id)) out.emplace_back(m.role, m.content);
        return out;
    }
    // Sends `text` and waits until the reply's first piece shows.
    void sendHeld(const std::string& text, const std::string& firstPiece) {
        // The stream stays open after its first piece, so the exchange is still running when this
        // returns.
        service.enqueueStream(heldStream(firstPiece));
        chat->setChatDraft(text);
        chat->send();
        // The first piece must not be empty: an absent reply reads as empty here, and the wait
        // would end at once.
        QTRY_COMPARE(chat->streamingChatReply().value_or(""), firstPiece);
    }

    NodeInfo root, topic, other;
};

// A blank draft, or no concept, sends nothing and leaves the draft; the usage event is counted
// all the same.
TEST_F(ChatTest, ABlankDraftOrNoConceptSendsNothing) {
    loadAndSettle(topic.id);
    chat->setChatDraft(" \n\t ");
    chat->send();
    EXPECT_EQ(chat->chatDraft(), " \n\t ");
    EXPECT_FALSE(chat->isSendingChat());
    EXPECT_TRUE(chat->chatMessages().empty());

    loadAndSettle(std::nullopt);
    chat->setChatDraft("Hello?");
    chat->send();
    // Gives a request sent by mistake the time to reach the server before the count.
    settle();
    EXPECT_EQ(chat->chatDraft(), "Hello?");
    EXPECT_FALSE(chat->isSendingChat());
    EXPECT_EQ(service.requestCount(), 0u);
    // One event for the blank draft and one for the missing concept.
    EXPECT_EQ(events("chat_message"), 2u);
}

TEST_F(ChatTest, TheMessageShowsAtOnceAndTheReplyStreamsInWhole) {
    loadAndSettle(topic.id);
    const Skill socratic{"socratic", "asks back", std::nullopt, "Ask a question back."};
    chat->setChatSkills({socratic});
    service.enqueueStream(streamedPieces({"ATP is ", "the energy ", "currency."}, 0.03));
    std::vector<std::string> replies;
    QObject::connect(chat.get(), &ConceptChatModel::streamingChatReplyChanged, [&] {
        // The signal also comes when the reply is cleared at the end; that change carries no text
        // and is left out.
        if (chat->streamingChatReply()) replies.push_back(*chat->streamingChatReply());
    });

    chat->setChatDraft("  What is ATP?\n");
    chat->send();

    // Checked before the event loop runs again, so this is what send itself has done, without any
    // of the reply.
    ASSERT_EQ(chat->chatMessages().size(), 1u);
    // A copy, because the list is replaced when the exchange ends and the first id is compared
    // later.
    const ChatMessage shown = chat->chatMessages().back();
    EXPECT_EQ(shown.role, ChatRole::user);
    EXPECT_EQ(shown.content, "What is ATP?");
    EXPECT_EQ(shown.nodeId, topic.id);
    EXPECT_EQ(shown.createdAt, clock.now());
    EXPECT_TRUE(shown.skillNames.empty());
    EXPECT_EQ(chat->chatDraft(), "");
    EXPECT_TRUE(chat->isSendingChat());
    // An empty reply means that the exchange has begun without text yet; no reply at all means
    // that none is running.
    EXPECT_EQ(chat->streamingChatReply(), "");
    settle();

    // Every update is the whole reply so far, never a piece alone.
    const std::string whole = "ATP is the energy currency.";
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.front(), "");
    EXPECT_EQ(replies.back(), whole);
    for (std::size_t i = 1; i < replies.size(); ++i) {
        // rfind from position 0 finds only a prefix, so each update must be the beginning of the
        // whole text, for example \"ATP is \" and then \"ATP is the energy \".
        EXPECT_EQ(whole.rfind(replies[i], 0), 0u) << replies[i];
        // Strictly longer each time: an update that adds nothing would fail here.
        EXPECT_GT(replies[i].size(), replies[i - 1].size());
    }
    ASSERT_EQ(chat->chatMessages().size(), 2u);
    EXPECT_EQ(chat->chatMessages()[0].content, "What is ATP?");
    EXPECT_EQ(chat->chatMessages()[0].skillNames, std::vector<std::string>{"socratic"});
    // The message shown at first was provisional. The one that takes its place has another id and
    // carries the skill names.
    EXPECT_NE(chat->chatMessages()[0].id, shown.id);
    EXPECT_EQ(chat->chatMessages()[1].role, ChatRole::assistant);
    EXPECT_EQ(chat->chatMessages()[1].content, whole);
    EXPECT_FALSE(chat->isSendingChat());
    EXPECT_FALSE(chat->streamingChatReply());
    EXPECT_FALSE(selection.errorMessage());
    // The chosen skills stay for the next message, unlike the draft.
    EXPECT_EQ(chat->chatSkills(), std::vector<Skill>{socratic});
    // The cost scripted with the stream; the fallback of -1 makes a missing cost fail the
    // comparison.
    EXPECT_DOUBLE_EQ(generation->lastCostUsd().value_or(-1), 0.03);
    EXPECT_EQ(events("chat_message"), 1u);
}

TEST_F(ChatTest, AFailedExchangeKeepsTheUsersMessageWithoutAReply) {
    loadAndSettle(topic.id);
    service.enqueueStream(failure(401));
    chat->setChatDraft("Why two membranes?");
    chat->send();
    settle();

    EXPECT_EQ(selection.errorMessage(), GenerationError::invalidAPIKey("OpenAI").userMessage());
    // The user's message is stored even though no answer came.
    EXPECT_EQ(stored(topic),
              (std::vector<std::pair<ChatRole, std::string>>{{ChatRole::user, "Why two membranes?"}}));
    ASSERT_EQ(chat->chatMessages().size(), 1u);
    EXPECT_EQ(chat->chatMessages()[0].content, "Why two membranes?");
    // The draft isn't put back, since its text remains in the list as a message.
    EXPECT_EQ(chat->chatDraft(), "");
    EXPECT_FALSE(chat->isSendingChat());
    EXPECT_FALSE(chat->streamingChatReply());
}

// A second send while the first reply streams cancels the first exchange; when the first one
// ends it leaves the second's busy state and reply alone.
TEST_F(ChatTest, ASecondSendCancelsTheFirstWhichThenLeavesTheNewExchangeAlone) {
    loadAndSettle(topic.id);
    sendHeld("first question", "First answ");

    // Sent without a stop in between, so this send alone has to cancel the first exchange.
    sendHeld("second question", "Second answ");
    EXPECT_EQ(chat->chatMessages().back().content, "second question");
    // The second exchange is held and keeps one thread; a count of 1 therefore means that the
    // first has let go of its own.
    QTRY_COMPARE(pool.activeThreadCount(), 1);  // the first exchange has ended
    // Delivers what the first exchange posted as it ended. Without this, the checks could pass
    // merely because its end hadn't arrived yet.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(chat->isSendingChat());
    EXPECT_EQ(chat->streamingChatReply(), "Second answ");
    EXPECT_FALSE(selection.errorMessage());

    selection.stopWork();
    settle();
    EXPECT_FALSE(chat->isSendingChat());
    EXPECT_FALSE(chat->streamingChatReply());
    EXPECT_FALSE(selection.errorMessage());
    // Both questions remain in the store, and neither partial answer was saved.
    EXPECT_EQ(stored(topic), (std::vector<std::pair<ChatRole, std::string>>{
                                 {ChatRole::user, "first question"}, {ChatRole::user, "second question"}}));
}

// Loading another concept cancels a running exchange; its end clears the chat's busy state and
// brings none of the first concept's data back.
TEST_F(ChatTest, LoadingAnotherConceptEndsTheExchangeWithoutItsData) {
    loadAndSettle(topic.id);
    sendHeld("What about cristae?", "Cristae are");
    // The load happens while the reply is still open; settling then brings in the late end of the
    // old exchange, which must not touch the new concept.
    loadAndSettle(other.id);

    EXPECT_EQ(selection.nodeId(), other.id);
    EXPECT_EQ(selection.content(), "Makes proteins.");
    ASSERT_EQ(chat->chatMessages().size(), 1u);
    EXPECT_EQ(chat->chatMessages()[0].content, "About ribosomes");
    EXPECT_FALSE(chat->isSendingChat());
    EXPECT_FALSE(chat->streamingChatReply());
    EXPECT_FALSE(selection.errorMessage());
}

// A provider that streams undecodable lines shows none of them and still ends the exchange.
TEST_F(ChatTest, AProviderStreamingGarbageEndsTheExchange) {
    loadAndSettle(topic.id);
    ScriptedReply garbage;
    // JSON that breaks off, bytes that are not valid UTF-8 and an event without data, followed by
    // the regular end marker.
    garbage.chunks = {"data: {\"choices\":[{\"delta\":\n\n", "data: \xff\xfe\n\n", "event: nonsense\n\n",
                      sse("[DONE]")};
    service.enqueueStream(garbage);
    std::vector<std::string> replies;
    QObject::connect(chat.get(), &ConceptChatModel::streamingChatReplyChanged, [&] {
        // Sending sets an empty reply by itself, so only updates with text count as shown.
        if (chat->streamingChatReply() && !chat->streamingChatReply()->empty())
            replies.push_back(*chat->streamingChatReply());
    });
    chat->setChatDraft("Hello");
    chat->send();
    settle();

    EXPECT_TRUE(replies.empty());
    EXPECT_FALSE(chat->isSendingChat());
    EXPECT_FALSE(chat->streamingChatReply());
    EXPECT_EQ(chat->chatMessages().front().content, "Hello");
}

TEST_F(ChatTest, SkillSuggestionsComeFromTheLibraryForTheProviderInUse) {
    for (int i = 1; i <= 12; ++i) addSkill("bio-" + std::to_string(i));
    std::optional<std::vector<Skill>> found;
    // The list arrives through a callback that writes to a local variable, so the test has to
    // settle before it reads the result or returns.
    chat->skills("bio", [&](std::vector<Skill> list) { found = std::move(list); });
    settle();
    ASSERT_TRUE(found);
    // Twelve skills match, ten are offered.
    EXPECT_EQ(found->size(), 10u);
    EXPECT_EQ(providerCalls, 1);

    auto noLibrary = chatDependencies();
    noLibrary.skills = nullptr;
    makeChat(noLibrary);
    // Emptied so that the assertion below proves the callback ran again, with an empty list.
    found.reset();
    chat->skills("bio", [&](std::vector<Skill> list) { found = std::move(list); });
    settle();
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
    // Unchanged: without a library, the provider in use isn't asked for.
    EXPECT_EQ(providerCalls, 1);
}

}  // namespace
}  // namespace kelvra::test
