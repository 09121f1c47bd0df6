/*
 * Creates a board from a topic and checks what is written, in which order, and what remains after
 * a failure. A streamed reply supplies the root's text and its children, and a second, one-shot
 * request supplies the trailer. Then the root, the children and the board are stored in that
 * order, and the creation is reported last. Each case queues its replies before it starts, since
 * the stream and the one-shot request take theirs from the service. Results are read from the
 * underlying stores and not through the wrappers that can be told to fail.
 */
#include <future>

#include "data/persistence/sqlite_unit_of_work.h"
#include "domain/usecases/expand_node_use_case.h"
#include "support/growing_fixture.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

class CreateRootTest : public GrowingFixture {
protected:
    // The defaults describe a new board with icons and video but no audio, so a case names just
    // what it changes. Arguments are positional, and reaching a later one means spelling out those
    // before it.
    RootCreationResult create(const std::string& topic, std::optional<Uuid> graphId = std::nullopt,
                              bool icons = true, bool wantVideo = true, bool wantAudio = false,
                              std::vector<Skill> skills = {}, std::stop_token stop = {},
                              GenerationDeltaHandler onDelta = {},
                              std::optional<BoardConfig> config = std::nullopt) {
        // The parameter hides the fixture's icon source of the same name, hence this->. Turning
        // icons off removes the source as well as clearing the request's flag. No unit of work is
        // passed here.
        ExpandNodeUseCase useCase(nodes, boards, prompts, runner, knowledge, icons ? this->icons : nullptr,
                                  clock);
        return useCase.createRoot({.query = topic,
                                   .expansionLevel = ExpansionLevel::intermediate,
                                   .graphId = graphId,
                                   .boardConfig = config,
                                   .extraSkills = skills,
                                   .model = "gpt-4o",
                                   .conceptIconsEnabled = icons,
                                   .wantVideo = wantVideo,
                                   .wantAudio = wantAudio},
                                  provider, onDelta, stop);
    }
};

TEST_F(CreateRootTest, BlankTopicIsRefusedBeforeAnyRequest) {
    // The last topic mixes tabs, carriage returns and line feeds, so trimming has to cover more
    // than spaces.
    for (const std::string topic : {"", "   ", " \n\t\r\n "}) {
        try {
            create(topic);
            ADD_FAILURE() << "accepted";
        } catch (const GenerationError& e) {
            EXPECT_EQ(e.kind(), GenerationError::Kind::unknown);
            EXPECT_EQ(e.payloadText(), "Cannot create a root from an empty topic.");
        }
    }
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_TRUE(store->fetchAllNodes().empty());
    EXPECT_TRUE(aiLog().empty());
}

TEST_F(CreateRootTest, WritesRootThenChildrenThenBoard) {
    // The reply offers a title of its own, but the root takes the trimmed topic. Particle comes
    // without an icon, so both ways of getting one are covered.
    service.enqueueStream(streamedText(conceptReply(
        "Waves and particles", {{"Wave", "w", "water"}, {"Particle"}}, "atom", "Model Title Ignored")));
    service.enqueueOneShot(oneShotText("Reality is stranger than fiction."));
    observer->onReport = [&](GenerationMode mode) {
        EXPECT_EQ(mode, GenerationMode::root);
        // "Board created" is told only once the root, its children and the board are stored.
        EXPECT_EQ(store->fetchAllNodes().size(), 3u);
        EXPECT_EQ(graphStore->countGraphs(), 1);
    };
    // Watch the board record arrive: the nodes must already be there.
    const auto skills = std::vector<Skill>{{"story", "", std::nullopt, "Tell a story."}};
    const RootCreationResult result = create("  Quantum physics \n", std::nullopt, true, true, false, skills);

    const NodeInfo& root = result.root;
    EXPECT_EQ(root.title, "Quantum physics");
    EXPECT_EQ(root.parentId, std::nullopt);
    EXPECT_EQ(root.content, "Waves and particles");
    EXPECT_EQ(root.state, NodeState::expanded);
    EXPECT_EQ(root.depth, 0);
    EXPECT_EQ(root.generationLevel, ExpansionLevel::intermediate);
    EXPECT_EQ(root.generationSkillNames, std::vector<std::string>{"story"});
    EXPECT_EQ(root.iconName, "atom");
    EXPECT_TRUE(root.links.empty());
    EXPECT_EQ(root.videoTrailer, "Reality is stranger than fiction.");
    EXPECT_TRUE(root.includeInCourse);
    EXPECT_TRUE(root.wantVideo);
    EXPECT_FALSE(root.wantAudio);
    EXPECT_EQ(root.createdAt, root.updatedAt);
    EXPECT_EQ(store->fetch(root.id), root);

    ASSERT_EQ(result.children.size(), 2u);
    EXPECT_EQ(store->fetchChildren(root.id), result.children);
    EXPECT_EQ(result.children[0].title, "Wave");
    EXPECT_EQ(result.children[0].iconName, "water");
    // The reply named no icon for Particle, so one is derived from its title; Wave keeps the icon
    // it was given.
    EXPECT_EQ(result.children[1].iconName, "title:Particle");
    for (const auto& c : result.children) {
        EXPECT_EQ(c.depth, 1);
        EXPECT_EQ(c.state, NodeState::preview);
        // Children take over the root's video and audio wishes.
        EXPECT_TRUE(c.wantVideo);
        EXPECT_FALSE(c.wantAudio);
    }

    const KnowledgeGraphInfo& graph = result.graph;
    EXPECT_EQ(graph.title, "Quantum physics");
    EXPECT_EQ(graph.rootNodeId, root.id);
    EXPECT_EQ(graph.boardConfig, std::nullopt);
    EXPECT_FALSE(graph.isPurchasedCourse);
    EXPECT_EQ(graph.createdAt, graph.updatedAt);
    // The board is stored last but dated no later than its root, so its stamp doesn't follow the
    // order of the writes.
    EXPECT_LE(graph.createdAt, root.createdAt);
    EXPECT_EQ(graphStore->fetchGraph(graph.id), graph);
    EXPECT_EQ(observer->reports.size(), 1u);

    // The prompt carries the topic fenced as the user's text.
    EXPECT_NE(service.streamedUserPrompt().find("USER_INPUT_START\nQuantum physics\nUSER_INPUT_END"),
              std::string::npos);
}

TEST_F(CreateRootTest, StoreSeesTheRootThenEachChildThenTheBoard) {
    // Both repositories append to this one list, which is what makes the order between node writes
    // and board writes visible.
    std::vector<std::string> writes;
    auto nodeLog = std::make_shared<NodeRepositoryDouble>(store);
    nodeLog->onCall([&writes](const NodeRepositoryDouble::Call& call) {
        // Other repository calls are ignored, so reads made along the way don't disturb the
        // expected list.
        if (call.operation == "create") writes.push_back("node " + call.node->title);
    });
    struct Boards : FaultyGraphRepository {
        Boards(std::shared_ptr<GraphRepository> inner, std::vector<std::string>& log)
            : FaultyGraphRepository(std::move(inner)), log(log) {}
        void createGraph(const KnowledgeGraphInfo& graph) override {
            // Noted before the write is passed on, so the entry marks the attempt.
            log.push_back("board " + graph.title);
            FaultyGraphRepository::createGraph(graph);
        }
        std::vector<std::string>& log;
    };
    ExpandNodeUseCase useCase(nodeLog, std::make_shared<Boards>(graphStore, writes), prompts, runner,
                              knowledge, icons, clock);
    // The titles are deliberately not in alphabetical order: B, A, C shows that children are
    // written in the order of the reply.
    service.enqueueStream(streamedText(conceptReply("Text", {{"B"}, {"A"}, {"C"}})));
    useCase.createRoot(
        {.query = "Order", .expansionLevel = ExpansionLevel::beginner, .conceptIconsEnabled = true},
        provider);
    EXPECT_EQ(writes, (std::vector<std::string>{"node Order", "node B", "node A", "node C", "board Order"}));
}

TEST_F(CreateRootTest, BoardIdentifierChoosesBetweenInsertAndRewrite) {
    // An existing board keeps only its configuration: its title and root are replaced, it is no
    // purchased course any more, and it is dated as made now.
    KnowledgeGraphInfo existing;
    existing.id = Uuid::random();
    existing.title = "Untitled";
    // A day before the clock's start, so a creation date that was carried over could not be
    // mistaken for a new one.
    existing.createdAt = kT0 - std::chrono::hours(24);
    existing.updatedAt = existing.createdAt;
    BoardConfig config;
    config.aiResponseStyle = AIResponseStyle::manyExamples;
    existing.boardConfig = config;
    existing.isPurchasedCourse = true;
    graphStore->createGraph(existing);

    service.enqueueStream(streamedText(conceptReply("Rocks", {{"Igneous"}, {"Sedimentary"}})));
    const auto filled = create("Geology", existing.id);
    EXPECT_EQ(filled.graph.id, existing.id);
    const auto stored = graphStore->fetchGraph(existing.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, filled.graph);
    EXPECT_EQ(stored->title, "Geology");
    EXPECT_EQ(stored->rootNodeId, filled.root.id);
    EXPECT_EQ(stored->boardConfig, config);
    EXPECT_FALSE(stored->isPurchasedCourse);
    EXPECT_EQ(stored->createdAt, clock.now());
    EXPECT_EQ(stored->updatedAt, clock.now());
    // Still one board: the existing record was rewritten and no second one was added beside it.
    EXPECT_EQ(graphStore->countGraphs(), 1);

    // An identifier that names no board, or whose read fails, is inserted under that id.
    const Uuid fresh = Uuid::random();
    service.enqueueStream(streamedText(conceptReply("Sky", {{"Sun"}, {"Moon"}})));
    EXPECT_EQ(create("Astronomy", fresh).graph.id, fresh);
    EXPECT_EQ(graphStore->fetchGraph(fresh)->title, "Astronomy");

    const Uuid unreadable = Uuid::random();
    // The read fails although the store itself works. The failure is treated like a board that was
    // not found, and the creation goes on to insert.
    boards->failOn({"fetchGraph"});
    service.enqueueStream(streamedText(conceptReply("Life", {{"Cells"}, {"Genes"}})));
    EXPECT_EQ(create("Biology", unreadable).graph.id, unreadable);
    boards->failOn({});
    EXPECT_EQ(graphStore->fetchGraph(unreadable)->title, "Biology");
    // The rewritten board and the two inserted ones.
    EXPECT_EQ(graphStore->countGraphs(), 3);
}

TEST_F(CreateRootTest, IconsOffGiveNoIcons) {
    // The reply names icons for the root and for Scales, so their absence below shows that the
    // setting wins over the reply. Chords has none, and its title is not used to find one either.
    service.enqueueStream(
        streamedText(conceptReply("Notes", {{"Scales", {}, "music.note"}, {"Chords"}}, "music")));
    const auto result = create("Music", std::nullopt, /*icons=*/false, false, true);
    EXPECT_EQ(result.root.iconName, std::nullopt);
    for (const auto& c : result.children) {
        EXPECT_EQ(c.iconName, std::nullopt);
        EXPECT_TRUE(c.wantAudio);
    }
    EXPECT_EQ(result.root.videoTrailer, std::nullopt);  // no trailer scripted: the request failed
}

TEST_F(CreateRootTest, RefusedRepliesAndCancellationWriteNothing) {
    // One child is too few, while replies with two are accepted elsewhere in these cases.
    service.enqueueStream(streamedText(conceptReply("Only one", {{"Lonely"}})));
    try {
        create("Solitude");
        ADD_FAILURE();
    } catch (const GenerationError& e) {
        EXPECT_EQ(e.kind(), GenerationError::Kind::tooFewChildren);
        EXPECT_EQ(e.userMessage(), "The AI didn't generate enough sub-concepts. Please try again.");
    }
    ASSERT_EQ(aiLog().size(), 1u);
    EXPECT_EQ(aiLog()[0].message, "AI Root Generation failed");

    // The stop comes from the delta handler, while the reply is still incomplete JSON. Nothing can
    // be built from it, and nothing is written.
    service.enqueueStream(heldStream("{\"explanation\":"));
    std::stop_source stop;
    EXPECT_THROW(create("Patience", std::nullopt, true, true, false, {}, stop.get_token(),
                        [&](const std::string&) { stop.request_stop(); }),
                 CancellationError);
    // The one entry is from the refused reply; the cancellation adds none.
    EXPECT_EQ(aiLog().size(), 1u);
    EXPECT_TRUE(observer->reports.empty());
    EXPECT_TRUE(store->fetchAllNodes().empty());
    EXPECT_EQ(graphStore->countGraphs(), 0);
}

TEST_F(CreateRootTest, TheNewBoardsConfigurationShapesThePrompt) {
    service.enqueueStream(streamedText(conceptReply("Stories", {{"Myth"}, {"Legend"}})));
    const auto tutor = PersonaCatalog::Case::tutor;
    // No board with this configuration is stored beforehand, so the persona can reach the system
    // prompt only from the request itself.
    create("Folklore", std::nullopt, true, true, false, {}, {}, {}, personaConfig(tutor));
    EXPECT_NE(service.streamedSystemPrompt(0).find(personaText(tutor)), std::string::npos);
}

// The trailer is asked for after the generation succeeded. A stop while it is asked for, or its
// deadline, ends that request at once; the board is still written, only without a trailer.
TEST_F(CreateRootTest, StopOrDeadlineDuringTheTrailerKeepsTheBoardWithoutOne) {
    for (const bool byDeadline : {false, true}) {
        SCOPED_TRACE(byDeadline ? "deadline" : "stop");
        // The request count runs on over both passes. It is 0 in the first and 2 in the second,
        // and the waits below are relative to it.
        const std::size_t before = service.requestCount();
        service.enqueueStream(streamedText(conceptReply("Stars burn", {{"Fusion"}, {"Gravity"}})));
        service.enqueueOneShot(unansweredOneShot());
        std::stop_source stop;
        // The creation blocks on a trailer that is never answered, so it runs on another thread
        // while this one ends the wait.
        auto pending = std::async(std::launch::async, [&] {
            return create("Stars", std::nullopt, true, true, false, {}, stop.get_token());
        });
        // Stopping before the second request is out would cancel the generation itself, and then
        // no board would be written.
        ASSERT_TRUE(service.waitForRequests(before + 2));  // the stream, then the trailer request
        const auto start = std::chrono::steady_clock::now();
        if (byDeadline) {
            // The deadline has to be waiting on the clock before time is moved, or the advance
            // would pass it by and the request would stay open.
            ASSERT_TRUE(clock.waitForSleepers(1));
            clock.advance(ExpandNodeUseCase::kTrailerDeadline);
        } else {
            stop.request_stop();
        }
        // The bound is in real time, although the deadline runs on the test clock. A creation that
        // sat out a real deadline would fail here and not hang in get().
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(1)), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        const RootCreationResult result = pending.get();
        EXPECT_EQ(result.root.videoTrailer, std::nullopt);
        EXPECT_EQ(store->fetch(result.root.id), result.root);
        EXPECT_EQ(graphStore->fetchGraph(result.graph.id), result.graph);
        EXPECT_EQ(childTitles(result.root.id), (std::vector<std::string>{"Fusion", "Gravity"}));
        // Requests are counted from 0 here: the stream is number before and the trailer is before
        // + 1.
        EXPECT_TRUE(service.waitForEnd(before + 1));  // the trailer request is over, not left running
    }
    // One report for each pass, and no log entry: a missing trailer does not count as a failed
    // generation.
    EXPECT_EQ(observer->reports.size(), 2u);
    EXPECT_TRUE(aiLog().empty());
}

TEST_F(CreateRootTest, AFailedWriteLeavesNoConceptOfTheNewBoardAndAnnouncesNothing) {
    struct Case {
        const char* name;
        // Counts node writes from 1, so 1 is the root, 2 the first child and 3 the second child.
        // Empty means that no node write fails.
        std::optional<int> failCreateAt;
        bool failBoard;
    };
    const Case cases[] = {
        {"root write fails", 1, false},
        {"second child fails", 3, false},
        {"board write fails", std::nullopt, true},
    };
    // With the store's unit of work the writes are undone together; without one the written
    // concepts are removed again.
    for (const bool withUnitOfWork : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withUnitOfWork ? ", one unit of work" : ", removed again"));
            // A new wrapper for each case starts its count of writes from the beginning again.
            auto faulty = std::make_shared<GrowingNodes>(store);
            faulty->failCreateAt = c.failCreateAt;
            // The board repository is shared by the cases, so it is set each time; the empty set
            // clears a failure left by the case before.
            boards->failOn(c.failBoard ? std::set<std::string>{"createGraph"} : std::set<std::string>{});
            ExpandNodeUseCase useCase(
                faulty, boards, prompts, runner, knowledge, icons, clock,
                withUnitOfWork ? std::make_shared<SqliteUnitOfWork>(controller) : nullptr);
            // Three children make the cases differ in what has to be undone: nothing when the root
            // fails, the root and one child when the second child fails, and all four nodes when
            // the board fails.
            service.enqueueStream(streamedText(conceptReply("Text", numberedChildren(3))));
            EXPECT_THROW(useCase.createRoot({.query = c.name,
                                             .expansionLevel = ExpansionLevel::beginner,
                                             .conceptIconsEnabled = true},
                                            provider),
                         RepositoryError);
            // The store is not emptied between cases, so a concept left behind by one would fail
            // the later ones too.
            EXPECT_TRUE(store->fetchAllNodes().empty());
            EXPECT_EQ(graphStore->countGraphs(), 0);
        }
    }
    EXPECT_TRUE(observer->reports.empty());
    // The generation itself succeeded, so a failed write reaches the caller as a RepositoryError
    // and is not logged as an AI failure.
    EXPECT_TRUE(aiLog().empty());
}

}  // namespace
