/*
 * Runs the node expansion use case against a scripted AI service and checks the stored nodes, the
 * prompts sent, the success reports and the error log. A test queues its replies first, then calls
 * expand, because the use case asks the service while that call runs. The path under test is:
 * limit checks, context reads, an optional book query, the streamed reply, the success report, the
 * update of the node, then the creation of its children. Faults are injected through the
 * repository the use case works with, while expectations read through the store. A last test
 * covers the trailer request alone.
 */
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "domain/usecases/expand_node_use_case.h"
#include "shared/json_read.h"
#include "support/growing_fixture.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

// Adds to the shared fixture a short way to run one expansion and a way to build large boards
// quickly.
class ExpandNodeTest : public GrowingFixture {
protected:
    // Builds a fresh use case for each call over the fixture's shared collaborators, so a fault
    // flag or canned outcome set between two expansions takes effect on the next one.
    ExpandNodeUseCase useCase() {
        return ExpandNodeUseCase(nodes, boards, prompts, runner, knowledge, icons, clock);
    }

    // Everything but the node id has a default, so a test spells out just what it varies. The
    // level and the model are fixed here, which is why the first test can expect the advanced
    // level on the stored node.
    NodeInfo expand(const Uuid& id, bool icons = true, std::optional<std::string> book = std::nullopt,
                    std::vector<Skill> skills = {}, std::stop_token stop = {},
                    GenerationDeltaHandler onDelta = {}, std::optional<BoardConfig> config = std::nullopt) {
        // Designated initializers must follow the order in which the request struct declares its
        // fields, so a field added here has to go in its declared place.
        return useCase().expand({.nodeId = id,
                                 .expansionLevel = ExpansionLevel::advanced,
                                 .extraSkills = skills,
                                 .model = "gpt-4o",
                                 .conceptIconsEnabled = icons,
                                 .groundedBookId = book,
                                 .boardConfig = config},
                                provider, onDelta, stop);
    }

    // Stores `count` nodes in one go: a chain under `parent` when `chain`, otherwise all children
    // of `parent`.
    std::vector<NodeInfo> bulk(const NodeInfo& parent, int count, bool chain, const std::string& prefix) {
        std::vector<NodeInfo> made;
        // Without `chain` this keeps pointing at `parent`, so all new nodes get the same parent
        // and depth. With it, the pointer moves to the newest node after each step.
        const NodeInfo* above = &parent;
        for (int i = 0; i < count; ++i) {
            // The new node takes its id and depth from `above` before the push_back below, which
            // may reallocate the vector and leave a pointer into it dangling. Creation times rise
            // by one millisecond per node, giving siblings a definite order.
            NodeInfo n = NodeInfo::makeNew(prefix + std::to_string(i), above->id, above->depth + 1,
                                           kT0 + std::chrono::milliseconds(i + 1));
            made.push_back(n);
            // Setting the pointer again after each push_back keeps it valid after a reallocation.
            // With a parent at depth 0 and a count of 3, the chain gets depths 1, 2 and 3.
            if (chain) above = &made.back();
        }
        store->bulkCreateNodes(made);
        return made;
    }
};

// Returns the content of the first message with the user role, or an empty string when there is
// none. A positive search in the result then fails, but a check that some text is absent would
// pass on an empty prompt.
std::string userPrompt(const Json& body) {
    for (const auto& m : body["messages"])
        if (m["role"] == "user") return m["content"].get<std::string>();
    return {};
}

// The full path for a node that has no content yet. The old hint, icon and preview state are set
// so that the test can tell replaced fields from kept ones such as the title, the video wish and
// the creation time.
TEST_F(ExpandNodeTest, NodeWithoutContentGetsExplanationTrailerAndChildrenInModelOrder) {
    NodeInfo root = addNode("Physics", nullptr, "All of physics");
    NodeInfo node = addNode("Mechanics", &root);
    node.previewHint = "old hint";
    node.iconName = "old-icon";
    node.wantVideo = true;
    node.state = NodeState::preview;
    store->update(node);
    addNode("Optics", &root);
    addNode("  MECHANICS ", &root);  // the same concept by normal form: not a sibling to show
    // Already a child, so the reply's "  kinematics\t" below matches it once case and outer
    // whitespace are ignored, and is dropped.
    addNode("Kinematics", &node);

    // Three children are offered and two are new, so the node ends with three: Kinematics from
    // before, then Dynamics and Statics.
    service.enqueueStream(streamedText(conceptReply(
        "Mechanics explained",
        {{"Dynamics", "forces", "bolt"}, {"  kinematics\t", "dup", {}}, {"Statics", "balance", {}}},
        "gear")));
    // The outer spaces and both layers of quotes have to go: the stored trailer is expected to be
    // the bare sentence.
    service.enqueueOneShot(oneShotText("  \"'A world in motion.'\"  \n"));

    // This callback runs inside expand, at the moment of the report. It finds the node still in
    // preview and with Kinematics as its one child, which pins the order of report first, writes
    // second.
    observer->onReport = [&](GenerationMode) {
        // Success is told before anything is written.
        EXPECT_EQ(store->fetch(node.id)->state, NodeState::preview);
        EXPECT_EQ(store->fetchChildren(node.id).size(), 1u);
    };
    std::vector<std::string> deltas;
    // The second "examples" entry has the same name but other text. The first one wins, so
    // "Twice." must reach neither the stored skill names nor the system prompt.
    const auto skills = std::vector<Skill>{{"examples", "", std::nullopt, "Use examples."},
                                           {"examples", "", std::nullopt, "Twice."},
                                           {"brief", "", std::nullopt, "Be brief."}};
    const NodeInfo result = expand(node.id, true, std::nullopt, skills, {},
                                   [&](const std::string& text) { deltas.push_back(text); });

    EXPECT_EQ(result.content, "Mechanics explained");
    EXPECT_EQ(result.previewHint, std::nullopt);
    EXPECT_EQ(result.videoTrailer, "A world in motion.");
    EXPECT_EQ(result.state, NodeState::expanded);
    EXPECT_EQ(result.generationLevel, ExpansionLevel::advanced);
    EXPECT_EQ(result.generationSkillNames, (std::vector<std::string>{"examples", "brief"}));
    EXPECT_EQ(result.iconName, "gear");
    EXPECT_TRUE(result.links.empty());
    EXPECT_EQ(result.title, "Mechanics");
    EXPECT_TRUE(result.wantVideo);
    EXPECT_EQ(result.createdAt, node.createdAt);
    EXPECT_EQ(result.updatedAt, clock.now());
    EXPECT_EQ(store->fetch(node.id), result);
    // A fatal check, because back() on an empty vector is undefined behaviour.
    ASSERT_FALSE(deltas.empty());
    EXPECT_NE(deltas.back().find("Mechanics explained"), std::string::npos);

    const auto children = store->fetchChildren(node.id);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].title, "Kinematics");
    const NodeInfo& dynamics = children[1];
    const NodeInfo& statics = children[2];
    EXPECT_EQ(dynamics.title, "Dynamics");
    EXPECT_EQ(statics.title, "Statics");
    EXPECT_EQ(dynamics.iconName, "bolt");
    // The reply names no icon for Statics, so with icons enabled the use case fills one in, here a
    // name built from the child's title. Dynamics keeps the icon the model gave.
    EXPECT_EQ(statics.iconName, "title:Statics");
    for (const NodeInfo* c : {&dynamics, &statics}) {
        // The root is at depth 0 and Mechanics at 1, so its children sit at 2.
        EXPECT_EQ(c->depth, 2);
        EXPECT_EQ(c->state, NodeState::preview);
        EXPECT_EQ(c->content, std::nullopt);
        EXPECT_EQ(c->parentId, node.id);
        EXPECT_TRUE(c->includeInCourse);
        EXPECT_TRUE(c->wantVideo);
        EXPECT_FALSE(c->wantAudio);
        EXPECT_FALSE(c->isLocked);
        EXPECT_TRUE(c->generationSkillNames.empty());
        EXPECT_EQ(c->videoStatus, MediaStatus::none);
        EXPECT_EQ(c->audioStatus, MediaStatus::none);
    }
    EXPECT_EQ(dynamics.previewHint, "forces");
    // The creation times must differ strictly, since equal ones would not record the order in
    // which the model listed the children.
    EXPECT_LT(dynamics.createdAt, statics.createdAt);

    ASSERT_EQ(observer->reports.size(), 1u);
    EXPECT_EQ(observer->reports[0].first, GenerationMode::expansion);
    EXPECT_EQ(observer->reports[0].second, std::nullopt);
    EXPECT_TRUE(aiLog().empty());

    // What the model was told: the path, the parent, the siblings without the node's own
    // concept, the existing children, and the picked skills once each.
    const Json request = service.streamedRequests().at(0);
    const std::string prompt = userPrompt(request);
    EXPECT_NE(prompt.find("Root topic of the map: Physics"), std::string::npos);
    EXPECT_NE(prompt.find("Path from the root to the node: Physics > Mechanics"), std::string::npos);
    EXPECT_NE(prompt.find("Parent concept: Physics"), std::string::npos);
    EXPECT_NE(prompt.find("Optics"), std::string::npos);
    // The search is case-sensitive, so it looks for the sibling's spelling and isn't confused by
    // the node's own title, "Mechanics", which the prompt does contain.
    EXPECT_EQ(prompt.find("MECHANICS"), std::string::npos);
    EXPECT_NE(prompt.find("Kinematics"), std::string::npos);
    const std::string system = request["messages"][0]["content"].get<std::string>();
    EXPECT_NE(system.find("# Skills\n\nUse examples.\n\n---\n\nBe brief."), std::string::npos);
    EXPECT_EQ(system.find("Twice."), std::string::npos);

    // The trailer: one plain request with the concept and its explanation.
    const auto trailers = service.oneShotRequests();
    ASSERT_EQ(trailers.size(), 1u);
    EXPECT_EQ(trailers[0]["max_tokens"], 60);
    EXPECT_EQ(
        trailers[0]["messages"][0]["content"],
        "You write punchy, cinematic one-line announcements for short educational videos \u2014 intriguing "
        "like a movie-trailer tagline. Vivid and inviting, at most 20 words. Output ONLY the line \u2014 no "
        "quotes, no labels, no preamble.");
    EXPECT_EQ(
        trailers[0]["messages"][1]["content"],
        "Concept: Mechanics\n\nOverview: Mechanics explained\n\nWrite ONE announcement line (max ~20 words) "
        "that makes someone want to learn about this concept.");
}

// Expanding a node that already has content adds children but leaves its text, hint, trailer and
// icon alone. Its links are cleared all the same and its state becomes expanded.
TEST_F(ExpandNodeTest, NodeWithContentKeepsItAndAsksForNoTrailer) {
    NodeInfo root = addNode("Chemistry", nullptr, "");  // empty content counts as content
    root.previewHint = "kept hint";
    root.iconName = "flask";
    root.videoTrailer = "Old trailer";
    root.links = {ConceptLink{"https://example.org/a", std::nullopt, std::nullopt}};
    store->update(root);
    service.enqueueStream(streamedText(conceptReply("New words", {{"Atoms", {}, "atom"}}, "beaker")));

    // With icons off, the child is stored without one even though the reply offers "atom".
    const NodeInfo result = expand(root.id, /*icons=*/false);

    EXPECT_EQ(result.content, "");
    EXPECT_EQ(result.previewHint, "kept hint");
    EXPECT_EQ(result.videoTrailer, "Old trailer");
    EXPECT_EQ(result.iconName, "flask");
    EXPECT_TRUE(result.links.empty());
    EXPECT_EQ(result.state, NodeState::expanded);
    EXPECT_EQ(service.oneShotCount(), 0u);
    const auto children = store->fetchChildren(root.id);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].iconName, std::nullopt);
    EXPECT_EQ(children[0].depth, 1);
    // A root: no path, no parent, and the root is its own topic.
    const std::string prompt = service.streamedUserPrompt();
    EXPECT_EQ(prompt.find("Path from the root"), std::string::npos);
    EXPECT_EQ(prompt.find("Parent concept"), std::string::npos);
    EXPECT_NE(prompt.find("Root topic of the map: Chemistry"), std::string::npos);
}

// The trailer is optional: the expansion still succeeds without it. The first half makes the
// trailer request fail with a 500; the second returns a line that is empty once spaces and quotes
// are stripped, which must be stored as no trailer, not as an empty string.
TEST_F(ExpandNodeTest, FailedTrailerLeavesNone) {
    NodeInfo root = addNode("Biology");
    service.enqueueStream(streamedText(conceptReply("Life", {{"Cells"}})));
    service.enqueueOneShot(failure(500));
    EXPECT_EQ(expand(root.id).videoTrailer, std::nullopt);
    service.enqueueStream(streamedText(conceptReply("Life", {{"Genes"}})));
    NodeInfo other = addNode("Ecology");
    service.enqueueOneShot(oneShotText(" \"\" "));
    EXPECT_EQ(expand(other.id).videoTrailer, std::nullopt);
}

// A board shaped for a limit: the target at `depth` under a chain from the root, with
// `children` children, and filler under the root up to `total` nodes.
struct LimitCase {
    const char* name;
    int total;
    int children;
    int depth;
    const char* message;  // nullptr: allowed
};

// Shows which limit is named when several are reached: board size first, then the node's children,
// then depth. A refused expansion sends no request and leaves both the board and the target as
// they were.
TEST_F(ExpandNodeTest, LimitsAreCheckedInOrderBeforeAnyRequest) {
    // The second row reaches all three limits and gets the board message. The third has room on
    // the board, 400 of 2000, and gets the message about children although its depth is also at
    // the limit.
    const LimitCase cases[] = {
        {"full board, no children", 2000, 0, 1,
         "This knowledge map has reached the maximum of 2000 concepts."},
        {"all three reached", 2000, 20, 200, "This knowledge map has reached the maximum of 2000 concepts."},
        {"children and depth", 400, 20, 200, "This concept already has 20 sub-concepts (maximum reached)."},
        {"too deep", 300, 0, 200, "Maximum depth of 200 levels reached."},
        {"one below every limit", 1999, 19, 199, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeInfo root = addNode("Root");
        std::vector<NodeInfo> chain = bulk(root, c.depth, true, "Level ");
        // The end of the chain is the node at the wanted depth; a depth of 0 would make the root
        // itself the target.
        const NodeInfo target = chain.empty() ? root : chain.back();
        bulk(target, c.children, false, "Existing ");
        // For the last case this is 1999 - 1 - 199 - 19 = 1780 nodes. The leading 1 is the root.
        const int filler = c.total - 1 - c.depth - c.children;
        ASSERT_GE(filler, 0);
        bulk(root, filler, false, "Filler ");
        ASSERT_EQ(store->countNodes(root.id), c.total);

        // The service is shared by all the cases, so a refusal is checked against the count taken
        // just before it, not against zero.
        const std::size_t requestsBefore = service.requestCount();
        if (c.message) {
            try {
                expand(target.id);
                // Reached when nothing was thrown. It records the failure without throwing, so the
                // loop goes on to the remaining checks and cases.
                ADD_FAILURE() << "expanded";
            } catch (const NodeLifecycleError& e) {
                EXPECT_EQ(e.userMessage(), c.message);
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            EXPECT_EQ(service.requestCount(), requestsBefore);
            EXPECT_EQ(store->countNodes(root.id), c.total);
            EXPECT_EQ(store->fetch(target.id), target);
        } else {
            // Five children are offered, but the node has 20 - 19 = 1 place left and the board
            // 2000 - 1999 = 1, so the first is stored and the other four are dropped.
            service.enqueueStream(streamedText(conceptReply("Deep", numberedChildren(5, "New "))));
            const NodeInfo result = expand(target.id);
            EXPECT_EQ(result.state, NodeState::expanded);
            // One new child fits both under the node and in the board; it sits at depth 200.
            const auto children = store->fetchChildren(target.id);
            ASSERT_EQ(children.size(), 20u);
            EXPECT_EQ(children.back().title, "New 1");
            EXPECT_EQ(children.back().depth, 200);
            EXPECT_EQ(store->countNodes(root.id), 2000);
        }
    }
    EXPECT_TRUE(aiLog().empty());
}

// The number of new children is the smallest of what the reply offers, what the node can still
// take up to 20, and what the board can still take up to 2000.
TEST_F(ExpandNodeTest, NewChildrenAreCutToWhatTheNodeAndTheBoardCanTake) {
    struct Case {
        const char* name;
        int total;     // board size before
        int children;  // the node's children before
        std::size_t expectedNew;
    };
    // Six are offered each time. With 17 children there are 3 places under the node; with 1998
    // nodes there are 2 on the board; in the last case neither limit bites and all 6 stay.
    const Case cases[] = {
        {"node room", 100, 17, 3},
        {"board room", 1998, 0, 2},
        {"plenty of room", 10, 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeInfo root = addNode("Root");
        NodeInfo node = addNode("Node", &root);
        bulk(node, c.children, false, "Old ");
        // The 2 stands for the root and the node itself: in the first case 100 - 2 - 17 = 81
        // fillers bring the board to 100.
        bulk(root, c.total - 2 - c.children, false, "Filler ");
        service.enqueueStream(streamedText(conceptReply("Text", numberedChildren(6, "New "))));
        expand(node.id);
        const auto children = store->fetchChildren(node.id);
        EXPECT_EQ(children.size(), static_cast<std::size_t>(c.children) + c.expectedNew);
        EXPECT_EQ(children.back().title, "New " + std::to_string(c.expectedNew));  // the first ones are kept
        EXPECT_LE(store->countNodes(root.id), 2000);
    }
}

// Titles are compared in a normal form that ignores case, treats runs of whitespace, line breaks
// included, as one space, and matches composed with decomposed accents. Existing children keep
// their own spelling.
TEST_F(ExpandNodeTest, ChildrenNamedLikeExistingOnesAreDropped) {
    NodeInfo root = addNode("Music");
    addNode("Rhythm", &root);
    addNode("Harmony  Theory", &root);
    addNode("M\u00e9lodie", &root);
    // The third title writes the accented letter as E plus a combining accent, while the stored
    // one uses the single code point. Tempo alone is new, and one new child is enough for a normal
    // success report.
    service.enqueueStream(streamedText(
        conceptReply("Sound", {{" RHYTHM "}, {"harmony\n theory"}, {"ME\u0301LODIE"}, {"Tempo"}})));
    const NodeInfo result = expand(root.id);
    EXPECT_EQ(result.state, NodeState::expanded);
    EXPECT_EQ(childTitles(root.id),
              (std::vector<std::string>{"Rhythm", "Harmony  Theory", "M\u00e9lodie", "Tempo"}));
    EXPECT_EQ(observer->reports.size(), 1u);
    EXPECT_EQ(observer->nothingNew, 0);
}

// A reply naming only the children already there changes no children and says so, in place of
// the success.
TEST_F(ExpandNodeTest, AReplyOfOnlyExistingChildrenSaysNoNewConcepts) {
    // The root gets content here, so the expansion has no trailer to ask for and the streamed
    // reply is the one answer the test needs.
    NodeInfo root = addNode("Music", nullptr, "Sound.");
    addNode("Rhythm", &root);
    addNode("Harmony", &root);
    addNode("Melody", &root);
    service.enqueueStream(streamedText(conceptReply("Sound", {{" RHYTHM "}, {"harmony"}, {"Melody"}})));
    expand(root.id);
    EXPECT_EQ(childTitles(root.id), (std::vector<std::string>{"Rhythm", "Harmony", "Melody"}));
    EXPECT_TRUE(observer->reports.empty()) << "no success is shown";
    EXPECT_EQ(observer->nothingNew, 1);
}

// The threshold of 0.3 is inclusive: 0.3 stays and 0.29 goes. Kept passages are numbered from 1 in
// the prompt, with their relevance shown to two decimals.
TEST_F(ExpandNodeTest, GroundingKeepsPassagesFromTheThresholdUp) {
    NodeInfo root = addNode("Astronomy");
    NodeInfo node = addNode("Stars", &root);
    // Comparisons with NaN are false, so a filter that drops scores below the threshold would let
    // NaN through; the score has to be required to be at or above it.
    knowledge->outcome = KnowledgeAPI::QueryOutcome::withPassages({
        {"Stars fuse hydrogen.", 0.9, 4},
        {"Exactly enough.", 0.3, 7},
        {"Barely not.", 0.29, 1},
        {"Not a number.", std::numeric_limits<double>::quiet_NaN(), 2},
    });
    service.enqueueStream(streamedText(conceptReply("Balls of gas", {{"Fusion"}})));
    expand(node.id, true, std::string("book-42"));

    ASSERT_EQ(knowledge->calls.size(), 1u);
    EXPECT_EQ(knowledge->calls[0].bookId, "book-42");
    // The question joins the root's title and the node's title, so a short title such as "Stars"
    // is asked about within its subject.
    EXPECT_EQ(knowledge->calls[0].question, "Astronomy \u2014 Stars");
    EXPECT_EQ(knowledge->calls[0].topK, 6);
    const std::string prompt = service.streamedUserPrompt();
    EXPECT_NE(
        prompt.find("[passage 1] (relevance 0.90)\nStars fuse hydrogen.\n\n[passage 2] (relevance 0.30)\n"
                    "Exactly enough."),
        std::string::npos);
    EXPECT_EQ(prompt.find("Barely not."), std::string::npos);
    EXPECT_EQ(prompt.find("Not a number."), std::string::npos);

    // A root asks with its own title on both sides.
    service.enqueueStream(streamedText(conceptReply("Sky", {{"Planets"}})));
    expand(root.id, true, std::string("book-42"));
    EXPECT_EQ(knowledge->calls.back().question, "Astronomy \u2014 Astronomy");
}

// Grounding is optional. Whether the query throws, the book is archived or no book was picked, the
// expansion completes with no passage in the prompt. A failed book query adds nothing to the AI
// log either.
TEST_F(ExpandNodeTest, UnavailableBookRunsUngrounded) {
    struct Case {
        const char* name;
        bool fails;
        bool archived;
        std::optional<std::string> book;
        std::size_t queries;
    };
    const Case cases[] = {
        {"query fails", true, false, "b", 1},
        {"book archived", false, true, "b", 1},
        {"no book", false, false, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        knowledge->calls.clear();
        knowledge->fails = c.fails;
        knowledge->outcome = c.archived ? KnowledgeAPI::QueryOutcome::archived()
                                        : KnowledgeAPI::QueryOutcome::withPassages({{"Passage", 0.95, 1}});
        NodeInfo root = addNode(std::string("Topic ") + c.name);
        // Serves as the index of this case's request, since earlier cases have already sent
        // theirs.
        const std::size_t before = service.streamedCount();
        service.enqueueStream(streamedText(conceptReply("Text", {{"Sub"}})));
        EXPECT_EQ(expand(root.id, true, c.book).state, NodeState::expanded);
        EXPECT_EQ(knowledge->calls.size(), c.queries);
        EXPECT_EQ(service.streamedUserPrompt(before).find("[passage"), std::string::npos);
    }
    EXPECT_TRUE(aiLog().empty());
}

// Each refusal must reach the caller with its own kind, add one log entry and write nothing. That
// is why one root can serve all the cases: it is still unexpanded when the next begins.
TEST_F(ExpandNodeTest, RefusedRepliesAreLoggedAndWriteNothing) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        GenerationError::Kind kind;
    };
    // Two children with the same normal form within one reply refuse the whole reply. A child that
    // merely matches one already stored is dropped instead.
    const Case cases[] = {
        {"echoed marker", streamedText(conceptReply("Here: user_input_start", {{"A"}})),
         GenerationError::Kind::suspiciousOutput},
        {"not json", streamedText("Sorry, I can't."), GenerationError::Kind::malformedResponse},
        {"duplicate children", streamedText(conceptReply("Text", {{"Same"}, {"SAME"}})),
         GenerationError::Kind::duplicateTitles},
        {"refused key", failure(401), GenerationError::Kind::invalidAPIKey},
    };
    NodeInfo root = addNode("History");
    std::size_t logged = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueueStream(c.reply);
        try {
            expand(root.id);
            ADD_FAILURE() << "accepted";
        } catch (const GenerationError& e) {
            EXPECT_EQ(e.kind(), c.kind);
        }
        const auto log = aiLog();
        // Increments first, so the log must grow by exactly one per case; a failure logged twice
        // would be caught here.
        ASSERT_EQ(log.size(), ++logged);
        EXPECT_EQ(log.front().message, "AI Node Expansion failed");
        EXPECT_EQ(log.front().level, LogLevel::error);
        EXPECT_EQ(store->fetch(root.id), root);
        EXPECT_TRUE(store->fetchChildren(root.id).empty());
    }
    EXPECT_TRUE(observer->reports.empty());
}

// An id that was never stored is refused with its own error kind and message before the service is
// contacted.
TEST_F(ExpandNodeTest, MissingNodeIsRefusedWithoutARequest) {
    const Uuid missing = Uuid::random();
    try {
        expand(missing);
        ADD_FAILURE();
    } catch (const NodeLifecycleError& e) {
        EXPECT_EQ(e.kind(), NodeLifecycleError::Kind::nodeNotFound);
        EXPECT_EQ(e.userMessage(), "This concept could not be found.");
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(ExpandNodeTest, CancellationWhileStreamingLogsAndChangesNothing) {
    NodeInfo root = addNode("Geology");
    // The text breaks off inside the JSON, so the expansion has nothing complete to accept when
    // the stop arrives.
    service.enqueueStream(heldStream("{\"explanation\": \"Rocks"));
    std::stop_source stop;
    // The stop is requested from within the delta callback, so cancellation happens once streaming
    // has begun, without any timing in the test. It surfaces as its own exception type and is not
    // logged as a failure.
    EXPECT_THROW(expand(root.id, true, std::nullopt, {}, stop.get_token(),
                        [&](const std::string&) { stop.request_stop(); }),
                 CancellationError);
    EXPECT_TRUE(aiLog().empty());
    EXPECT_TRUE(observer->reports.empty());
    EXPECT_EQ(store->fetch(root.id), root);
    EXPECT_TRUE(store->fetchChildren(root.id).empty());
}

// The writes are not one transaction. The node is updated first and the children are then created
// one at a time, so an error leaves whatever was already stored.
TEST_F(ExpandNodeTest, WriteFailureMidwayKeepsWhatWasWrittenAndReachesTheCaller) {
    NodeInfo root = addNode("Art");
    service.enqueueStream(streamedText(conceptReply("Making things", numberedChildren(5))));
    // The third create fails, so Child 1 and Child 2 remain and the node is already expanded.
    nodes->failCreateAt = 3;
    EXPECT_THROW(expand(root.id), RepositoryError);
    EXPECT_EQ(store->fetch(root.id)->state, NodeState::expanded);
    EXPECT_EQ(childTitles(root.id), (std::vector<std::string>{"Child 1", "Child 2"}));
    EXPECT_TRUE(aiLog().empty());  // storage failures are not generation failures

    NodeInfo other = addNode("Craft");
    // The create fault has to be cleared so that the update is the one step that fails. Since the
    // update comes before the children, none of them is stored this time.
    nodes->failCreateAt.reset();
    nodes->failUpdate = true;
    service.enqueueStream(streamedText(conceptReply("Hands", numberedChildren(2))));
    EXPECT_THROW(expand(other.id), RepositoryError);
    EXPECT_EQ(store->fetch(other.id), other);
    EXPECT_TRUE(store->fetchChildren(other.id).empty());
}

TEST_F(ExpandNodeTest, EditsMadeDuringTheGenerationAreKept) {
    NodeInfo root = addNode("Economics");
    service.enqueueStream(streamedText(conceptReply("Markets", {{"Supply"}})));
    service.enqueueOneShot(oneShotText("Money moves."));
    // Plays a user who renames and locks the node during the expansion, after the use case first
    // read it and before it writes. Both edits survive only if the node is read again for the
    // write; saving the first copy would undo them.
    observer->onReport = [&](GenerationMode) {
        NodeInfo renamed = *store->fetch(root.id);
        renamed.title = "Economics 101";
        renamed.isLocked = true;
        store->update(renamed);
    };
    const NodeInfo result = expand(root.id);
    EXPECT_EQ(result.title, "Economics 101");
    EXPECT_TRUE(result.isLocked);
    EXPECT_EQ(result.content, "Markets");
    EXPECT_EQ(store->fetch(root.id), result);
}

// Two boards with different personas expand at the same time (neither is answered until both
// requests have arrived; they arrive in no fixed order): each prompt carries its own board's
// persona and no other.
TEST_F(ExpandNodeTest, OverlappingExpansionsOnTwoBoardsUseTheirOwnPersona) {
    const NodeInfo ocean = addNode("Oceans");
    const NodeInfo music = addNode("Music");
    for (auto [topic, reply] : {std::pair{"Oceans", conceptReply("Salt water", {{"Tides"}})},
                                std::pair{"Music", conceptReply("Sound", {{"Rhythm"}})}}) {
        ScriptedReply scripted = streamedText(reply);
        // Replies are matched by topic instead of queue order, because the two requests may arrive
        // either way round.
        scripted.forRequestContaining = topic;
        // Holds each answer until both requests are in, so the expansions really overlap. A
        // persona kept in shared state would then show up in the wrong prompt.
        scripted.beforeAnswer = [this] { service.waitForRequests(2); };
        service.enqueueStream(scripted);
    }

    using Persona = PersonaCatalog::Case;
    // The async policy forces a separate thread. A deferred task would not start until get(), and
    // the wait below would see no request.
    auto coached = std::async(std::launch::async, [&] {
        return expand(ocean.id, false, std::nullopt, {}, {}, {}, personaConfig(Persona::coach));
    });
    ASSERT_TRUE(service.waitForRequests(1));
    const NodeInfo played =
        expand(music.id, false, std::nullopt, {}, {}, {}, personaConfig(Persona::philosopher));
    // Waits for the other thread and rethrows here any exception its expansion ended with.
    const NodeInfo swum = coached.get();

    ASSERT_EQ(service.streamedCount(), 2u);
    const std::string oceanPrompt = service.streamedSystemPromptFor("Oceans");
    const std::string musicPrompt = service.streamedSystemPromptFor("Music");
    ASSERT_FALSE(oceanPrompt.empty());
    ASSERT_FALSE(musicPrompt.empty());
    EXPECT_NE(oceanPrompt.find(personaText(Persona::coach)), std::string::npos);
    EXPECT_EQ(oceanPrompt.find(personaText(Persona::philosopher)), std::string::npos);
    EXPECT_NE(musicPrompt.find(personaText(Persona::philosopher)), std::string::npos);
    EXPECT_EQ(musicPrompt.find(personaText(Persona::coach)), std::string::npos);
    EXPECT_EQ(swum.content, "Salt water");
    EXPECT_EQ(played.content, "Sound");

    // Without a configuration no persona is asked for.
    service.enqueueStream(streamedText(conceptReply("Plain", {{"Plainer"}})));
    expand(addNode("Plain").id, false);
    // Index 2 is the third streamed request, the one for "Plain"; 0 and 1 belong to the two
    // overlapping expansions.
    for (auto persona : {Persona::coach, Persona::philosopher})
        EXPECT_EQ(service.streamedSystemPrompt(2).find(personaText(persona)), std::string::npos);
}

// Siblings merely enrich the prompt, so failing to read them is tolerated. The node's own children
// and its ancestors are required, and an error there goes to the caller unchanged.
TEST_F(ExpandNodeTest, StorageErrorsBeforeTheGenerationPassOnButSiblingReadsAreOptional) {
    NodeInfo root = addNode("Law");
    NodeInfo node = addNode("Contracts", &root);
    nodes->failChildrenOf = root.id;  // the siblings of `node`
    service.enqueueStream(streamedText(conceptReply("Promises", {{"Offer"}})));
    EXPECT_EQ(expand(node.id).state, NodeState::expanded);

    // No reply is queued for this call or the last one, as both must fail while the context is
    // still being read.
    nodes->failChildrenOf = node.id;  // its own children
    EXPECT_THROW(expand(node.id), RepositoryError);
    nodes->failChildrenOf.reset();
    nodes->failFetchOf = root.id;  // an ancestor
    EXPECT_THROW(expand(node.id), RepositoryError);
}

}  // namespace

namespace {

// Line breaks are folded to single spaces before the cut to 500 characters. CR LF counts as one
// break, and the Unicode line separator is folded as well.
TEST(AuthorTrailerRequest, OverviewIsOneLineOfAtMost500Characters) {
    const std::string longText = "First line\r\nsecond\nthird\u2028" + std::string(600, 'z');
    const AIRequest r = ExpandNodeUseCase::trailerRequest("Tides", longText, "gpt-4o-mini");
    // "First line second third " is 24 characters, which leaves 476 of the 600 z's. Cutting before
    // folding would leave fewer, since CR LF takes two characters.
    const std::string overview = std::string("First line second third ") + std::string(476, 'z');
    EXPECT_EQ(r.userPrompt,
              "Concept: Tides\n\nOverview: " + overview +
                  "\n\nWrite ONE announcement line (max ~20 words) that makes someone want to learn "
                  "about this concept.");
    EXPECT_EQ(r.maxTokens, 60);
    EXPECT_DOUBLE_EQ(r.temperature, 0.7);
    EXPECT_EQ(r.model, "gpt-4o-mini");
    EXPECT_EQ(r.responseFormat, ResponseFormat::text);
}

}  // namespace
