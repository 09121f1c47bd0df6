/*
 * Runs the quote expansion against stored nodes and boards with scripted model replies. Each test
 * queues a reply, calls the `quote` helper, and then reads the stores, the sent prompt, the
 * success reports and the failure log. A quote taken from a child node becomes a sibling of that
 * node, while one taken from a root opens a board of its own. The other tests cover the size
 * limits, checked before the request and again after the reply, and what stays stored when a step
 * fails or is cancelled.
 */
#include "domain/usecases/quote_expand_use_case.h"
#include "support/growing_fixture.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

class QuoteExpandTest : public GrowingFixture {
protected:
    // The smallest tree that covers both cases: `root` has no parent and `source` is its one
    // child. Tests that count children or nodes start from these two.
    QuoteExpandTest() {
        root = addNode("Physics", nullptr, "All of it");
        board = addBoard(root);
        source = addNode("Optics", &root, "Light bends when it passes from air into water.");
    }

    // The flag `icons` hides the fixture's member of that name, hence `this->icons` for the
    // collaborator. Each call builds a new use case, so a second quote in a test can rely only on
    // what the first one stored.
    NodeInfo quote(const NodeInfo& from, const std::string& text, bool icons = true,
                   std::stop_token stop = {}, GenerationDeltaHandler onDelta = {}) {
        QuoteExpandUseCase useCase(nodes, boards, prompts, runner, this->icons, clock);
        return useCase.execute(from.id, text, ExpansionLevel::beginner, provider, board.id, "gpt-4o", icons,
                               onDelta, stop);
    }

    // Fills a parent in one bulk write and without the use case, so no model reply is needed per
    // node. Each filler gets its own time, one millisecond after the one before it.
    std::vector<NodeInfo> bulkChildren(const NodeInfo& parent, int count) {
        std::vector<NodeInfo> made;
        for (int i = 0; i < count; ++i)
            made.push_back(NodeInfo::makeNew("Filler " + std::to_string(i), parent.id, parent.depth + 1,
                                             kT0 + std::chrono::milliseconds(i)));
        store->bulkCreateNodes(made);
        return made;
    }

    NodeInfo root;
    KnowledgeGraphInfo board;
    NodeInfo source;
};

TEST_F(QuoteExpandTest, QuoteBesideANodeBecomesASibling) {
    service.enqueueStream(
        streamedText(conceptReply("Refraction is bending.", {{"Snell's law", "angles", "ruler"}, {"Index"}},
                                  "drop", "  Refraction \n")));
    // The hook looks at the store at the moment of the report: the root still has one child, so
    // success is reported before the new node is written.
    observer->onReport = [&](GenerationMode mode) {
        EXPECT_EQ(mode, GenerationMode::quote);
        EXPECT_EQ(store->fetchChildren(root.id).size(), 1u);
    };
    // The blanks around the quote must be gone by the time it stands between the input markers,
    // just as those around the reply's title must not reach the stored node.
    const NodeInfo node = quote(source, "  Light bends \n");

    EXPECT_EQ(node.title, "Refraction");
    EXPECT_EQ(node.parentId, root.id);
    EXPECT_EQ(node.depth, 1);
    EXPECT_EQ(node.content, "Refraction is bending.");
    EXPECT_EQ(node.state, NodeState::expanded);
    EXPECT_EQ(node.generationLevel, ExpansionLevel::beginner);
    EXPECT_TRUE(node.generationSkillNames.empty());
    EXPECT_EQ(node.iconName, "drop");
    EXPECT_EQ(node.previewHint, std::nullopt);
    EXPECT_FALSE(node.wantVideo);
    EXPECT_FALSE(node.wantAudio);
    EXPECT_EQ(store->fetch(node.id), node);
    EXPECT_EQ(childTitles(root.id), (std::vector<std::string>{"Optics", "Refraction"}));

    const auto children = store->fetchChildren(node.id);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].title, "Snell's law");
    EXPECT_EQ(children[0].iconName, "ruler");
    EXPECT_EQ(children[0].depth, 2);
    EXPECT_FALSE(children[0].wantVideo);
    // The second child came without an icon name, so its icon is resolved from its title instead
    // of being left empty.
    EXPECT_EQ(children[1].iconName, "title:Index");

    EXPECT_EQ(graphStore->fetchGraph(board.id)->updatedAt, clock.now());
    EXPECT_EQ(graphStore->countGraphs(), 1);
    EXPECT_EQ(service.oneShotCount(), 0u);  // no trailer for a quote

    const std::string prompt = service.streamedUserPrompt();
    EXPECT_NE(prompt.find("USER_INPUT_START\nLight bends\nUSER_INPUT_END"), std::string::npos);
    EXPECT_NE(prompt.find("Physics"), std::string::npos);  // the parent's title
    EXPECT_NE(prompt.find("Optics"), std::string::npos);
}

TEST_F(QuoteExpandTest, QuoteFromARootStartsANewBoard) {
    const TimePoint boardCreated = board.createdAt;
    service.enqueueStream(
        streamedText(conceptReply("All about it.", {{"First"}, {"Second"}}, {}, "Everything")));
    // A rename of the source board during the generation survives the update-time write.
    observer->onReport = [&](GenerationMode) {
        KnowledgeGraphInfo renamed = *graphStore->fetchGraph(board.id);
        renamed.title = "Renamed";
        graphStore->updateGraph(renamed);
    };
    const NodeInfo node = quote(root, "physics is everything", /*icons=*/false);

    EXPECT_EQ(node.parentId, std::nullopt);
    EXPECT_EQ(node.depth, 0);
    EXPECT_EQ(node.iconName, std::nullopt);
    const auto all = graphStore->fetchAllGraphs();
    ASSERT_EQ(all.size(), 2u);
    // The new board is picked by ruling out the old one, so the test does not depend on the order
    // in which boards are returned.
    const KnowledgeGraphInfo& fresh = all[0].id == board.id ? all[1] : all[0];
    EXPECT_EQ(fresh.rootNodeId, node.id);
    EXPECT_EQ(fresh.title, "Everything");
    EXPECT_EQ(fresh.boardConfig, std::nullopt);
    EXPECT_EQ(fresh.createdAt, clock.now());
    const auto children = store->fetchChildren(node.id);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].depth, 1);
    EXPECT_EQ(children[0].iconName, std::nullopt);

    const auto old = graphStore->fetchGraph(board.id);
    // The rename happened while the reply was being generated. Writing back a copy of the board
    // read before the request would restore the old title, so the new update time has to go onto
    // the board as it is stored by then.
    EXPECT_EQ(old->title, "Renamed");
    EXPECT_EQ(old->createdAt, boardCreated);
    EXPECT_EQ(old->updatedAt, clock.now());
    // A root has no parent: its own title stands in, and there are no siblings.
    EXPECT_EQ(store->fetchChildren(root.id).size(), 1u);
}

// The prompt takes the configuration stored with the source's board.
TEST_F(QuoteExpandTest, TheBoardsConfigurationShapesThePrompt) {
    const auto coach = PersonaCatalog::Case::coach;
    board.boardConfig = personaConfig(coach);
    // Only the stored board carries the persona: `quote` passes nothing but the board's id, so
    // finding the persona's text in the system prompt shows that the configuration was read from
    // the store.
    graphStore->updateGraph(board);
    service.enqueueStream(streamedText(conceptReply("Refraction", {{"Snell"}, {"Prism"}}, {}, "Bending")));
    quote(source, "Light bends");
    EXPECT_NE(service.streamedSystemPrompt(0).find(personaText(coach)), std::string::npos);
}

TEST_F(QuoteExpandTest, FallbackTitleTakesTheFirstWordsOfTheFirstLine) {
    // Leading blank lines are skipped, and U+2028 and U+2029 end a line just as a newline does.
    // Runs of spaces shrink to one but a tab inside the line stays, nine words are cut to six, and
    // text with nothing but blanks gives "New Concept".
    const std::pair<const char*, const char*> cases[] = {
        {"Word\n\nmore text here", "Word"},
        {" \n \r\n ", "New Concept"},
        {"two    words", "two words"},
        {"one two three four five six seven eight nine", "one two three four five six"},
        {"  tab\tstays here  \r\nnext", "tab\tstays here"},
        {"\u2028first line\u2029second", "first line"},
    };
    for (const auto& [quote, title] : cases)
        EXPECT_EQ(QuoteExpandUseCase::fallbackTitle(quote), title) << quote;
}

TEST_F(QuoteExpandTest, BlankQuoteAndMissingRecordsAreRefusedBeforeAnyRequest) {
    try {
        quote(source, " \n\t ");
        // Reached only when nothing was thrown; without it an accepted blank quote would pass the
        // test unnoticed.
        ADD_FAILURE();
    } catch (const GenerationError& e) {
        EXPECT_EQ(e.payloadText(), "Cannot expand an empty quote.");
    }
    // The ghost names a real parent but is never stored itself, so the refusal comes from the
    // missing source node.
    NodeInfo ghost = NodeInfo::makeNew("Ghost", root.id, 1, kT0);
    EXPECT_THROW(quote(ghost, "text"), NodeLifecycleError);
    // This case comes last because the board is gone from here on.
    graphStore->deleteGraph(board.id);
    try {
        quote(source, "text");
        ADD_FAILURE();
    } catch (const NodeLifecycleError& e) {
        EXPECT_EQ(e.kind(), NodeLifecycleError::Kind::graphNotFound);
        EXPECT_EQ(e.userMessage(), "This knowledge map could not be found.");
    }
    // Covers all three refusals above: none of them may cost a model request or leave a line in
    // the failure log.
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_TRUE(aiLog().empty());
}

TEST_F(QuoteExpandTest, LimitsOfTheBoardAndTheParent) {
    // 19 siblings: the new node becomes the twentieth.
    bulkChildren(root, 18);
    // Optics and the 18 fillers make 19, which leaves exactly one place under the limit of 20.
    ASSERT_EQ(store->fetchChildren(root.id).size(), 19u);
    service.enqueueStream(streamedText(conceptReply("Text", {{"A"}, {"B"}}, {}, "Twentieth")));
    quote(source, "twenty");
    EXPECT_EQ(store->fetchChildren(root.id).back().title, "Twentieth");

    // 20 siblings: refused.
    try {
        quote(source, "twenty-one");
        ADD_FAILURE();
    } catch (const NodeLifecycleError& e) {
        EXPECT_EQ(e.userMessage(), "This concept already has 20 sub-concepts (maximum reached).");
    }
    // Still the one request of the accepted quote: the full parent was noticed before the model
    // was asked.
    EXPECT_EQ(service.streamedCount(), 1u);
}

// The parent fills up while the reply is generated: the quote is refused, and the refusal is the
// only answer the user gets (no success report before it), with nothing written.
TEST_F(QuoteExpandTest, ParentFilledDuringTheGenerationIsRefusedBeforeAnySuccessReport) {
    bulkChildren(root, 18);  // the root's 19th child; the 20th arrives during the generation
    ScriptedReply reply = streamedText(conceptReply("Text", {{"A"}, {"B"}}, {}, "Too late"));
    // The check before the request sees 19 children and passes. This twentieth child arrives
    // before the answer does, so only a second check after the reply can refuse the quote.
    reply.beforeAnswer = [&] { addNode("Meanwhile", &root); };
    service.enqueueStream(reply);
    const std::size_t nodesBefore = store->fetchAllNodes().size();
    try {
        quote(source, "crowded");
        ADD_FAILURE() << "accepted";
    } catch (const NodeLifecycleError& e) {
        EXPECT_EQ(e, NodeLifecycleError::expansionDenied(DenialReason::nodeHasMaxChildren(20)));
    }
    EXPECT_TRUE(observer->reports.empty());
    EXPECT_EQ(store->fetchAllNodes().size(), nodesBefore + 1);  // only the one added meanwhile
}

TEST_F(QuoteExpandTest, FullBoardRefusesAndANearlyFullOneCutsTheChildren) {
    NodeInfo branch = addNode("Branch", &root);
    bulkChildren(branch, 1996);  // board: root, source, branch and 1996 = 1999
    ASSERT_EQ(store->countNodes(root.id), 1999);
    service.enqueueStream(streamedText(conceptReply("Text", {{"A"}, {"B"}}, {}, "Last one")));
    // With 1999 of 2000 places taken, the new node uses the last one, and both children the reply
    // proposes are dropped without an error.
    const NodeInfo last = quote(source, "fits");
    EXPECT_TRUE(store->fetchChildren(last.id).empty());  // the new node fits, its children don't
    EXPECT_EQ(store->countNodes(root.id), 2000);

    try {
        // The root has only three children by now (Optics, Branch and the node just made), so it
        // is the board's limit that refuses here, not the parent's.
        quote(source, "no room");
        ADD_FAILURE();
    } catch (const NodeLifecycleError& e) {
        EXPECT_EQ(e.userMessage(), "This knowledge map has reached the maximum of 2000 concepts.");
    }
    // A root is never limited: it starts a new board.
    service.enqueueStream(streamedText(conceptReply("Text", {{"A"}, {"B"}}, {}, "Elsewhere")));
    EXPECT_EQ(quote(root, "away").depth, 0);
}

TEST_F(QuoteExpandTest, FailuresLogOnceAndCancellationWritesNothing) {
    service.enqueueStream(streamedText(conceptReply("Text", {{"A"}, {"B"}}, {}, "   ")));
    try {
        quote(source, "blank title");
        ADD_FAILURE();
    } catch (const GenerationError& e) {
        EXPECT_EQ(e.kind(), GenerationError::Kind::emptyTitle);
    }
    ASSERT_EQ(aiLog().size(), 1u);
    EXPECT_EQ(aiLog()[0].message, "AI Quote Expansion failed");

    // The queued text is a JSON object cut off in its middle, and the handler asks for the stop as
    // soon as a piece of it arrives. The cancellation thus lands during the reply and not before
    // the request.
    service.enqueueStream(heldStream("{\"title\":"));
    std::stop_source stop;
    EXPECT_THROW(
        quote(source, "stop", true, stop.get_token(), [&](const std::string&) { stop.request_stop(); }),
        CancellationError);
    // The one entry is from the blank title above; a cancellation is not logged as a failure.
    EXPECT_EQ(aiLog().size(), 1u);
    EXPECT_TRUE(observer->reports.empty());
    EXPECT_EQ(store->fetchChildren(root.id).size(), 1u);
    // Compares the whole board, so even a changed update time would show.
    EXPECT_EQ(graphStore->fetchGraph(board.id), board);
}

TEST_F(QuoteExpandTest, FailedBoardTouchLeavesTheNewNodeAndItsChildren) {
    // Both ways of writing a board fail, so the test holds whichever one the use case takes. The
    // error reaches the caller, but the nodes were written earlier and are not rolled back.
    boards->failOn({"updateGraph", "updateBoardConfig"});
    service.enqueueStream(streamedText(conceptReply("Text", {{"A"}, {"B"}}, {}, "Kept")));
    EXPECT_THROW(quote(source, "keep"), RepositoryError);
    const auto siblings = store->fetchChildren(root.id);
    ASSERT_EQ(siblings.size(), 2u);
    EXPECT_EQ(store->fetchChildren(siblings[1].id).size(), 2u);
    EXPECT_EQ(graphStore->fetchGraph(board.id)->updatedAt, board.updatedAt);
}

TEST_F(QuoteExpandTest, UnreadableSiblingsAndParentFallBackQuietly) {
    // A board without a root checks no limits, so only the prompt's reads touch the parent.
    board.rootNodeId.reset();
    graphStore->updateGraph(board);
    // Both reads the prompt makes around the parent fail, the parent itself and its children. They
    // only add context, so the quote must still succeed with a poorer prompt.
    nodes->failFetchOf = root.id;
    nodes->failChildrenOf = root.id;
    service.enqueueStream(streamedText(conceptReply("Text", {{"A"}, {"B"}}, {}, "Quiet")));
    EXPECT_EQ(quote(source, "q").title, "Quiet");
    const std::string prompt = service.streamedUserPrompt();
    EXPECT_EQ(prompt.find("Physics"), std::string::npos);  // the source's own title stood in
    EXPECT_NE(prompt.find("Optics"), std::string::npos);
}

}  // namespace
