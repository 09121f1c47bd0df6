/*
 * Sends chat messages about a node to a scripted server and checks what is stored, prompted,
 * logged and reported. A message is trimmed and stored as the user's turn, then the prompt is put
 * together from the conversation, the neighbouring nodes and optional book passages, and the
 * streamed reply is stored as the assistant's turn. A failure after the first step therefore
 * leaves the user's turn without an answer. Replies are queued on the service before the message
 * is sent and are used up in order, and the repository carries the conversation from one send to
 * the next.
 */
#include <future>

#include "domain/usecases/chat_with_node_use_case.h"
#include "support/growing_fixture.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

class ChatTest : public GrowingFixture {
protected:
    // Cells is the node chatted about. Biology gives it a parent and Organs a sibling, so both
    // kinds of context can be looked for in the prompt.
    ChatTest() {
        root = addNode("Biology", nullptr, "Life");
        node = addNode("Cells", &root, "Units of life");
        addNode("Organs", &root);
    }

    ChatMessage send(const std::string& message, std::vector<Skill> skills = {},
                     std::optional<std::string> book = std::nullopt, std::stop_token stop = {},
                     GenerationDeltaHandler onDelta = {}, bool withKnowledge = true) {
        // A new use case for each message means that earlier turns can reach a later prompt only
        // through the chat repository. A null knowledge client stands for having no book lookup at
        // all.
        ChatWithNodeUseCase useCase(nodes, chats, prompts, runner, withKnowledge ? knowledge : nullptr,
                                    clock);
        return useCase.execute(node.id, message, provider, skills, "gpt-4o", book, onDelta, stop);
    }

    NodeInfo root;
    NodeInfo node;
};

TEST_F(ChatTest, StoresBothTurnsWithTheirSkills) {
    // Five children more than the prompt takes: Sub 0 to Sub 19 are listed and Sub 20 to Sub 24
    // are left out.
    for (int i = 0; i < 25; ++i) addNode("Sub " + std::to_string(i), &node);
    service.enqueueStream(streamedText("  Cells divide.\n"));
    observer->onReport = [&](GenerationMode mode) {
        EXPECT_EQ(mode, GenerationMode::chat);
        // At the moment of the report just the user's turn is stored, so the report comes before
        // the reply is written.
        EXPECT_EQ(chats->fetchMessages(node.id).size(), 1u);
    };
    // Two skills share a name but differ in their instructions. The user's turn keeps the name
    // twice, as sent, while the reply lists it once.
    const auto skills = std::vector<Skill>{{"socratic", "", std::nullopt, "Ask back."},
                                           {"socratic", "", std::nullopt, "Again."}};
    std::vector<std::string> deltas;
    const ChatMessage reply = send("  How do cells divide?\n ", skills, std::nullopt, {},
                                   [&](const std::string& t) { deltas.push_back(t); });

    const auto turns = chats->fetchMessages(node.id);
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].role, ChatRole::user);
    EXPECT_EQ(turns[0].content, "How do cells divide?");
    EXPECT_EQ(turns[0].skillNames, (std::vector<std::string>{"socratic", "socratic"}));
    EXPECT_EQ(turns[1], reply);
    EXPECT_EQ(reply.role, ChatRole::assistant);
    EXPECT_EQ(reply.content, "  Cells divide.\n");  // exactly as generated
    EXPECT_EQ(reply.skillNames, std::vector<std::string>{"socratic"});
    EXPECT_EQ(reply.nodeId, node.id);
    ASSERT_FALSE(deltas.empty());
    EXPECT_EQ(deltas.back(), "  Cells divide.\n");

    const std::string prompt = service.streamedUserPrompt();
    EXPECT_NE(prompt.find("Parent concept: Biology"), std::string::npos);
    EXPECT_NE(prompt.find("Organs"), std::string::npos);
    EXPECT_NE(prompt.find("Sub 19"), std::string::npos);  // the 20 oldest children
    EXPECT_EQ(prompt.find("Sub 20"), std::string::npos);
    EXPECT_NE(prompt.find("How do cells divide?"), std::string::npos);
    // The padded form must be absent as well: finding the trimmed text alone would not prove that
    // the padding was removed, because the padded text contains it.
    EXPECT_EQ(prompt.find("  How do cells divide?\n "), std::string::npos);
    EXPECT_EQ(observer->reports.size(), 1u);
    EXPECT_TRUE(aiLog().empty());
}

TEST_F(ChatTest, BlankMessageAndMissingNodeStoreNothing) {
    try {
        // Trimming leaves nothing of this message, so it is refused before a turn is stored or a
        // request is made.
        send(" \n ");
        ADD_FAILURE();
    } catch (const GenerationError& e) {
        EXPECT_EQ(e.payloadText(), "Cannot send an empty message.");
    }
    ChatWithNodeUseCase useCase(nodes, chats, prompts, runner, knowledge, clock);
    // The node is looked up before the message is stored, so an unknown id leaves no orphaned turn
    // and costs no request.
    EXPECT_THROW(useCase.execute(Uuid::random(), "hi", provider, {}, "", std::nullopt, {}),
                 NodeLifecycleError);
    EXPECT_TRUE(chats->fetchMessages(node.id).empty());
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(ChatTest, FailureKeepsOnlyTheUserTurnAndLogsOnce) {
    // The rejected request comes after the user's turn was written, which is why one turn remains.
    // Success is what triggers a report, so none is made.
    service.enqueueStream(failure(401));
    EXPECT_THROW(send("Hello"), GenerationError);
    auto turns = chats->fetchMessages(node.id);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].role, ChatRole::user);
    ASSERT_EQ(aiLog().size(), 1u);
    EXPECT_EQ(aiLog()[0].message, "AI Chat failed");
    EXPECT_TRUE(observer->reports.empty());

    // The stop is requested from inside the delta handler, so it arrives when part of the reply
    // has already been received. That part is dropped and not stored as an answer.
    service.enqueueStream(heldStream("Partial"));
    std::stop_source stop;
    EXPECT_THROW(
        send("Again", {}, std::nullopt, stop.get_token(), [&](const std::string&) { stop.request_stop(); }),
        CancellationError);
    EXPECT_EQ(chats->fetchMessages(node.id).size(), 2u);  // two user turns, no reply
    // Still the single entry from the 401: a cancelled chat is not logged as a failure.
    EXPECT_EQ(aiLog().size(), 1u);
}

// A server that answers 200 and then sends an error event: a rate limit is waited out and asked
// again like a 429; any other error fails the chat with its own text and stores no reply.
TEST_F(ChatTest, ErrorEventsInsideAStreamAreFailures) {
    service.enqueueStream(inBandError(R"({"message":"Rate limit reached","code":"rate_limit_exceeded"})"));
    service.enqueueStream(streamedText("After the wait"));
    // The send blocks on the test clock while it waits out the rate limit, so it runs on another
    // thread and this one moves the time.
    auto pending = std::async(std::launch::async, [&] { return send("Hello"); });
    // The clock may be advanced only after the sender has gone to sleep on it; advancing earlier
    // would pass before the wait began and leave the sender asleep.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(pending.get().content, "After the wait");
    EXPECT_EQ(service.streamedCount(), 2u);
    EXPECT_EQ(clock.requestedSleeps(), std::vector<std::chrono::nanoseconds>{std::chrono::seconds(1)});

    struct Case {
        std::string event;
        std::string userMessage;
    };
    const std::vector<Case> cases = {
        {R"({"message":"Incorrect API key provided: sk-te****","code":"invalid_api_key"})",
         "Your OpenAI API key is missing or invalid. Check it in Settings."},
        {R"({"message":"Model overloaded, try later.","type":"server_error"})",
         "Something went wrong: Model overloaded, try later."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // Turns pile up over the cases: 2 before the first, from the answered message above, and 3
        // before the second. Each failure adds just the user's turn.
        const std::size_t turnsBefore = chats->fetchMessages(node.id).size();
        service.enqueueStream(inBandError(c.event));
        try {
            send("Again");
            ADD_FAILURE() << "no error";
        } catch (const GenerationError& e) {
            EXPECT_EQ(e.userMessage(), c.userMessage);
        }
        const auto turns = chats->fetchMessages(node.id);
        ASSERT_EQ(turns.size(), turnsBefore + 1);
        EXPECT_EQ(turns.back().role, ChatRole::user);
    }
    // One entry for each of the two failed cases. The rate limit that was waited out ended in an
    // answer, so it is reported but not logged.
    EXPECT_EQ(aiLog().size(), 2u);
    EXPECT_EQ(observer->reports.size(), 1u);
}

// Only a reply that said it was over is an answer: an empty one, or one whose stream ended
// without a finish reason or end marker (cleanly or by a dropped connection), fails and stores
// nothing; one that stopped at the token limit is kept as it is.
TEST_F(ChatTest, EmptyOrCutOffRepliesAreFailuresAndTokenLimitedOnesAreKept) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        GenerationError::Kind error;
    };
    // A finished reply without visible text counts as malformed, while text without a proper end
    // counts as a network error, however the stream broke off.
    const std::vector<Case> failures = {
        {"empty", emptyStream(), GenerationError::Kind::malformedResponse},
        {"only spaces", rawPiecesStream({" ", "\\n"}), GenerationError::Kind::malformedResponse},
        {"body ends early", unfinishedStream({"Half an ", "answer"}, false),
         GenerationError::Kind::networkError},
        {"connection drops", unfinishedStream({"Half an ", "answer"}, true),
         GenerationError::Kind::networkError},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        service.enqueueStream(c.reply);
        try {
            send("Explain");
            ADD_FAILURE() << "no error";
        } catch (const GenerationError& e) {
            EXPECT_EQ(e.kind(), c.error) << e.description();
        }
        // Checked after each case over the whole conversation, so a partial answer stored by an
        // earlier case would show up too.
        for (const auto& turn : chats->fetchMessages(node.id)) EXPECT_EQ(turn.role, ChatRole::user);
    }
    EXPECT_EQ(aiLog().size(), failures.size());
    EXPECT_TRUE(observer->reports.empty());

    // The text breaks off in mid-word just like the cut ones, but this stream says why it ended,
    // so it is accepted.
    service.enqueueStream(tokenLimitStream("Stopped at the lim"));
    EXPECT_EQ(send("Explain").content, "Stopped at the lim");
    EXPECT_EQ(chats->fetchMessages(node.id).back().content, "Stopped at the lim");
}

// The server cut the reply between the two halves of an emoji: the stored answer keeps it whole.
TEST_F(ChatTest, EmojiSplitAcrossChunksIsStoredWhole) {
    // The halves are the surrogates D83C and DF89. Together they give 0x10000 + (0x3C << 10) +
    // 0x389 = U+1F389, which is F0 9F 8E 89 in UTF-8; neither half can be encoded alone.
    service.enqueueStream(rawPiecesStream({"Well done \\ud83c", "\\udf89 and on"}));
    std::vector<std::string> shown;
    const ChatMessage reply =
        send("Thanks", {}, std::nullopt, {}, [&](const std::string& t) { shown.push_back(t); });
    EXPECT_EQ(reply.content, "Well done \xF0\x9F\x8E\x89 and on");
    EXPECT_EQ(chats->fetchMessages(node.id).back().content, reply.content);
    // The first delta stops before the emoji: the lone half is held back until its partner
    // arrives, so the handler is not shown a broken character.
    EXPECT_EQ(shown.front(), "Well done ");
}

TEST_F(ChatTest, HistoryEndsWithTheNewTurnAndGroundingUsesTheMessage) {
    // The relevance limit is 0.3 and includes 0.3 itself: the passage at 0.30 stays and the one at
    // 0.29 is dropped.
    knowledge->outcome = KnowledgeAPI::QueryOutcome::withPassages(
        {{"Mitosis splits.", 0.9, 3}, {"Edge.", 0.3, 5}, {"Low.", 0.29, 6}});
    service.enqueueStream(streamedText("First answer"));
    send(" first question ", {}, std::string("book-7"));
    ASSERT_EQ(knowledge->calls.size(), 1u);
    // The book is asked with the trimmed message, the same text that is stored.
    EXPECT_EQ(knowledge->calls[0].question, "first question");
    EXPECT_EQ(knowledge->calls[0].topK, 6);
    std::string prompt = service.streamedUserPrompt(0);
    EXPECT_NE(
        prompt.find("[passage 1] (relevance 0.90)\nMitosis splits.\n\n[passage 2] (relevance 0.30)\nEdge."),
        std::string::npos);
    EXPECT_EQ(prompt.find("Low."), std::string::npos);
    EXPECT_NE(prompt.find("User: first question"), std::string::npos);

    // The second call sees the whole conversation; a failing book query only drops the passages.
    knowledge->fails = true;
    service.enqueueStream(streamedText("Second answer"));
    send("second question", {}, std::string("book-7"));
    prompt = service.streamedUserPrompt(1);
    // The first answer comes from the repository, as this send has its own use case.
    EXPECT_NE(prompt.find("Assistant: First answer"), std::string::npos);
    EXPECT_NE(prompt.find("User: second question"), std::string::npos);
    EXPECT_EQ(prompt.find("[passage"), std::string::npos);

    // Without a book client no query is made.
    service.enqueueStream(streamedText("Third"));
    send("third", {}, std::string("book-7"), {}, {}, /*withKnowledge=*/false);
    // The calls are the first query and the failed one; the book id given with the third message
    // caused none.
    EXPECT_EQ(knowledge->calls.size(), 2u);
    // Three questions and three answers: the failed book query did not cost its turn a reply.
    EXPECT_EQ(chats->fetchMessages(node.id).size(), 6u);
}

TEST_F(ChatTest, StorageFailuresReachTheCaller) {
    // History read fails after the user's turn was stored: the turn stays.
    struct FailingHistory : ChatRepository {
        explicit FailingHistory(std::shared_ptr<ChatRepository> inner) : inner(std::move(inner)) {}
        void create(const ChatMessage& m) override { inner->create(m); }
        // Only this overload throws, the one that reads a single node's conversation. The others
        // pass through to the real repository, so the user's turn is really written before the
        // read fails.
        std::vector<ChatMessage> fetchMessages(const Uuid&) override {
            throw RepositoryError::persistenceError("read failed");
        }
        std::vector<ChatMessage> fetchMessages(const std::vector<Uuid>& ids) override {
            return inner->fetchMessages(ids);
        }
        std::int64_t deleteMessages(const Uuid& id) override { return inner->deleteMessages(id); }
        std::int64_t deleteMessages(const std::vector<Uuid>& ids) override {
            return inner->deleteMessages(ids);
        }
        std::shared_ptr<ChatRepository> inner;
    };
    ChatWithNodeUseCase useCase(nodes, std::make_shared<FailingHistory>(chats), prompts, runner, knowledge,
                                clock);
    EXPECT_THROW(useCase.execute(node.id, "hi", provider, {}, "", std::nullopt, {}), RepositoryError);
    // Read through the real repository, because the wrapper would throw here as well. No request
    // was made: the history is needed before the prompt can be sent.
    EXPECT_EQ(chats->fetchMessages(node.id).size(), 1u);
    EXPECT_EQ(service.requestCount(), 0u);

    // Sibling and child reads are optional.
    nodes->failChildrenOf = root.id;
    service.enqueueStream(streamedText("fine"));
    EXPECT_EQ(send("still works").content, "fine");
    // Organs is found by reading the children of Biology, and that read fails here, so the prompt
    // goes out without the sibling.
    EXPECT_EQ(service.streamedUserPrompt().find("Organs"), std::string::npos);
}

}  // namespace
