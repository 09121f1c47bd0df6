/*
 * Checks how regenerating a concept replaces its explanation and its whole subtree, and what is
 * left when that stops halfway. The tests queue a scripted reply, run the use case, then compare
 * the store with what was there before. The results show the order of the steps: the old state is
 * saved as a version, the reply is streamed, the old children are removed, and only then are the
 * node and its new children written. A failure therefore leaves different remains depending on the
 * step it hits. Some tests use the delta handler to change the store, or to cancel, while the
 * reply is still arriving.
 */
#include <fstream>
#include <future>
#include <thread>
#include <utility>

#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "domain/usecases/regenerate_node_use_case.h"
#include "shared/json_read.h"
#include "support/growing_fixture.h"

namespace kelvra::test::regeneration {
namespace fs = std::filesystem;
namespace {

// Flattens the complete request body, so that a search for text that must be absent covers each
// part of it and not just the user prompt. JSON escapes quotes and line breaks, so search only for
// plain text here.
std::string wholeRequest(const Json& body) {
    return body.dump();
}

class RegenerateTest : public GrowingFixture {
protected:
    std::shared_ptr<SqliteNodeVersionRepository> versions =
        std::make_shared<SqliteNodeVersionRepository>(controller);
    std::shared_ptr<SqliteNoteRepository> notes = std::make_shared<SqliteNoteRepository>(controller, clock);
    TempDir media;
    // The cleanup acts only on files inside the folders it is given, so the videos of these tests
    // have to lie in this temporary folder to be removed.
    std::shared_ptr<FileMediaCleanupService> cleanup =
        std::make_shared<FileMediaCleanupService>(std::vector<fs::path>{media.path()});
    std::shared_ptr<NodeVersioningUseCase> versioning =
        std::make_shared<NodeVersioningUseCase>(nodes, versions, clock);
    std::shared_ptr<DeleteNodeUseCase> subtrees =
        std::make_shared<DeleteNodeUseCase>(nodes, chats, notes, versions, quizzes, cleanup);

    // Builds a new use case for each call; what carries over between calls lives in the shared
    // repositories and services passed in.
    RegenerateNodeUseCase useCase() {
        return RegenerateNodeUseCase(nodes, versioning, prompts, runner, subtrees, icons, clock);
    }
    // The defaults run with icons off, no board configuration and an empty stop token, which can
    // never report a stop.
    NodeInfo regenerate(const Uuid& id, bool iconsOn = false, std::stop_token stop = {},
                        GenerationDeltaHandler onDelta = {},
                        std::optional<BoardConfig> config = std::nullopt) {
        return useCase().execute(id, ExpansionLevel::advanced, provider, "gpt-4o", iconsOn, config, onDelta,
                                 stop);
    }
    // Counts the rows of a whole table, whichever concept they belong to, so leftovers of removed
    // concepts show up too. A table name cannot be bound as a parameter and is joined into the
    // statement, so pass only fixed names.
    std::int64_t rows(const std::string& table) {
        return controller->runUnitOfWork([&](StoreContext& ctx) {
            auto q = ctx.prepare("SELECT count(*) FROM " + table);
            q.step();
            return q.integerOr(0, 0);
        });
    }
    // A node with 25 children (more than one children read returns), each with a grandchild,
    // and something stored about every one of them.
    std::vector<NodeInfo> oldFamily(const NodeInfo& node) {
        // Filled in pairs, each child followed by its grandchild, which makes 50 entries for the
        // 25 children.
        std::vector<NodeInfo> family;
        for (int i = 0; i < 25; ++i) {
            NodeInfo child = addNode("Old child " + std::to_string(i), &node);
            NodeInfo grandchild = addNode("Old grandchild " + std::to_string(i), &child);
            const fs::path file = media / ("v" + std::to_string(i) + ".mp4");
            std::ofstream(file) << "video";
            // The file hangs on the grandchild, so it disappears only if the removal reaches the
            // second level and hands that node's media to the cleanup.
            grandchild.videoTutorialURL = "file://" + file.string();
            store->update(grandchild);
            chats->create(ChatMessage{Uuid::random(), child.id, ChatRole::user, "hi", kT0, {}});
            notes->upsert(grandchild.id, "note");
            // The stored data is spread over both levels: chat and version on the child, note and
            // quiz on the grandchild. A removal that covered just one level would leave rows
            // behind.
            versions->create(
                NodeVersionInfo{Uuid::random(), child.id, 1, "t", "c", ChangeReason::userEdit, false, kT0});
            quizzes->upsert(grandchild.id, {QuizQuestion{"Q", {"a", "b"}, 0, "e"}}, "v1");
            family.push_back(child);
            family.push_back(grandchild);
        }
        return family;
    }
};

TEST_F(RegenerateTest, ReplacesExplanationAndEveryOldSubtree) {
    NodeInfo root = addNode("Physics", nullptr, "All of physics");
    NodeInfo parent = addNode("Mechanics", &root, "Parent explanation");
    NodeInfo node = addNode("Waves", &parent, "OLD EXPLANATION TEXT");
    node.previewHint = "hint";
    node.iconName = "old-icon";
    node.generationSkillNames = {"examples"};
    node.videoTrailer = "A trailer";
    node.wantVideo = true;
    node.links = {ConceptLink{"https://example.org/a", std::nullopt, std::nullopt}};
    store->update(node);
    addNode("Optics", &parent);
    addNode("  waVES ", &parent);  // the same concept by normal form: left out of the siblings
    // Creates versions 1 and 7 only. With this gap, numbering by count would give 3 for the next
    // version, while numbering by the highest gives 8.
    for (int i = 1; i <= 7; i += 6)
        versions->create(
            NodeVersionInfo{Uuid::random(), node.id, i, "t", "c", ChangeReason::userEdit, false, kT0});
    const std::vector<NodeInfo> family = oldFamily(node);
    NodeInfo bystander = addNode("Bystander", &parent);
    // This is the one chat row that must survive, which is why the count of chat messages below is
    // 1 and not 0.
    chats->create(ChatMessage{Uuid::random(), bystander.id, ChatRole::user, "stays", kT0, {}});

    service.enqueueStream(
        streamedText(conceptReply("New explanation", {{"Fresh A", "a", "star"}, {"Fresh B", {}, {}}})));
    // Puts ten seconds between the setup and the regeneration, so the comparison of updatedAt
    // below shows that the regeneration stamped the node.
    clock.advance(std::chrono::seconds(10));
    const NodeInfo result = regenerate(node.id);

    // The prompt asks afresh: no old explanation, no old children, siblings without the twin.
    ASSERT_EQ(service.streamedCount(), 1u);
    const std::string request = wholeRequest(service.streamedRequests()[0]);
    EXPECT_EQ(request.find("OLD EXPLANATION TEXT"), std::string::npos);
    EXPECT_EQ(request.find("Old child"), std::string::npos);
    const std::string prompt = service.streamedUserPrompt(0);
    EXPECT_NE(prompt.find("Physics > Mechanics > Waves"), std::string::npos);
    EXPECT_NE(prompt.find("Optics"), std::string::npos);
    EXPECT_EQ(prompt.find("waVES"), std::string::npos);

    // Starts from the node as it was stored, so any field not changed here must come back
    // untouched; the comparison covers the whole record.
    NodeInfo expected = node;
    expected.content = "New explanation";
    expected.previewHint.reset();
    expected.generationLevel = ExpansionLevel::advanced;
    expected.links.clear();
    expected.state = NodeState::expanded;
    expected.updatedAt = clock.now();
    EXPECT_EQ(result, expected);  // title, skill names, trailer and icon (icons off) unchanged
    EXPECT_EQ(store->fetch(node.id), expected);

    // The replaced state is version 8 (one above the highest, whatever the gaps).
    const auto saved = versions->fetchVersions(node.id);
    // The two versions from the setup plus the one saved by the regeneration, with the newest
    // first.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].versionNumber, 8);
    EXPECT_EQ(saved[0].changeReason, ChangeReason::regeneration);
    EXPECT_EQ(saved[0].content, "OLD EXPLANATION TEXT");
    EXPECT_EQ(saved[0].title, "Waves");

    // Every old subtree is gone with everything stored about it; others keep theirs.
    for (const auto& n : family) EXPECT_FALSE(store->fetch(n.id).has_value()) << n.title;
    EXPECT_EQ(rows("ChatMessage"), 1);
    EXPECT_EQ(rows("Note"), 0);
    EXPECT_EQ(rows("Quiz"), 0);
    // The node's own versions 1, 7 and 8; the 25 versions of the old children went with them.
    EXPECT_EQ(rows("NodeVersion"), 3);
    for (int i = 0; i < 25; ++i) EXPECT_FALSE(fs::exists(media / ("v" + std::to_string(i) + ".mp4")));

    const auto children = store->fetchChildren(node.id);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].title, "Fresh A");
    EXPECT_EQ(children[1].title, "Fresh B");
    for (const auto& c : children) {
        EXPECT_EQ(c.depth, node.depth + 1);
        EXPECT_EQ(c.state, NodeState::preview);
        EXPECT_EQ(c.content, std::nullopt);
        EXPECT_TRUE(c.includeInCourse);
        // New children take their media wishes from the node, which wants video but not audio.
        EXPECT_TRUE(c.wantVideo);
        EXPECT_FALSE(c.wantAudio);
        // The reply offered "star" for the first child, but icons are off in this run, so it is
        // dropped.
        EXPECT_EQ(c.iconName, std::nullopt);
    }
    EXPECT_EQ(observer->reports.size(), 1u);
}

// A root has no ancestors, so its prompt must hold no " > " path. A reply without children still
// counts as a full replacement: the old child goes and none takes its place.
TEST_F(RegenerateTest, RootWithIconsAndAReplyWithoutChildren) {
    NodeInfo root = addNode("Astronomy", nullptr, "old");
    addNode("Stars", &root);
    service.enqueueStream(streamedText(conceptReply("Sky explained", {}, "moon")));
    const NodeInfo result = regenerate(root.id, true);
    EXPECT_EQ(result.iconName, "moon");
    EXPECT_TRUE(store->fetchChildren(root.id).empty());
    EXPECT_EQ(service.streamedUserPrompt(0).find(" > "), std::string::npos);
}

TEST_F(RegenerateTest, TheBoardsConfigurationShapesThePrompt) {
    NodeInfo root = addNode("Astronomy", nullptr, "old");
    service.enqueueStream(streamedText(conceptReply("Sky explained", {})));
    const auto philosopher = PersonaCatalog::Case::philosopher;
    regenerate(root.id, false, {}, {}, personaConfig(philosopher));
    EXPECT_NE(service.streamedSystemPrompt(0).find(personaText(philosopher)), std::string::npos);
}

// The version is saved before the request is sent, so it stays after a failed generation. The old
// children are removed only after a complete reply, so they stay too.
TEST_F(RegenerateTest, AFailedGenerationKeepsTheVersionAndChangesNothingElse) {
    NodeInfo root = addNode("Root", nullptr, "Root text");
    NodeInfo child = addNode("Child", &root);
    service.enqueueStream(failure(400));
    EXPECT_THROW(regenerate(root.id), GenerationError);
    EXPECT_EQ(store->fetch(root.id)->content, "Root text");
    EXPECT_TRUE(store->fetch(child.id).has_value());
    ASSERT_EQ(versions->fetchVersions(root.id).size(), 1u);
    ASSERT_EQ(aiLog().size(), 1u);
    EXPECT_EQ(aiLog()[0].message, "AI Node Expansion failed");
    EXPECT_TRUE(observer->reports.empty());
}

// Cancelling leaves the same remains as a failed generation, namely one saved version and the old
// node and child, but it surfaces as CancellationError and adds nothing to the AI log.
TEST_F(RegenerateTest, ACancelledGenerationIsNotLoggedAndChangesNothingElse) {
    NodeInfo root = addNode("Root", nullptr, "Root text");
    NodeInfo child = addNode("Child", &root);
    service.enqueueStream(heldStream("{\"explanation\": \"partial"));
    std::stop_source stop;
    std::promise<void> started;
    // The handler may run once per delta, and setting a promise a second time throws, so only the
    // first call may signal.
    std::once_flag once;
    auto running = std::async(std::launch::async, [&] {
        return regenerate(root.id, false, stop.get_token(),
                          [&](const std::string&) { std::call_once(once, [&] { started.set_value(); }); });
    });
    // Waits until a first delta has arrived, so the stop lands in the middle of the stream and not
    // before the request. The time limit keeps a stream that never starts from passing unnoticed.
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    stop.request_stop();
    // The exception is thrown on the worker thread; get() waits for that thread and rethrows it
    // here.
    EXPECT_THROW(running.get(), CancellationError);
    EXPECT_EQ(store->fetch(root.id)->content, "Root text");
    EXPECT_TRUE(store->fetch(child.id).has_value());
    EXPECT_EQ(versions->fetchVersions(root.id).size(), 1u);
    EXPECT_TRUE(aiLog().empty());
}

// Old children are removed before the node is written, and new ones are created after it. A write
// that fails in between therefore leaves the old text with no children at all. It is a storage
// error, so the AI log stays empty.
TEST_F(RegenerateTest, AFailedNodeWriteLeavesTheOldExplanationWithoutTheOldChildren) {
    NodeInfo root = addNode("Root", nullptr, "Root text");
    NodeInfo child = addNode("Child", &root);
    service.enqueueStream(streamedText(conceptReply("New", {{"New child", {}, {}}})));
    // Makes the update fail only for the use case's repository; the checks below read through the
    // store directly.
    nodes->failUpdate = true;
    EXPECT_THROW(regenerate(root.id), RepositoryError);
    EXPECT_EQ(store->fetch(root.id)->content, "Root text");
    EXPECT_FALSE(store->fetch(child.id).has_value());
    EXPECT_TRUE(store->fetchChildren(root.id).empty());
    EXPECT_TRUE(aiLog().empty());
}

// The node is read again before it is written: a rename, a lock and new media wishes made while
// the reply streamed stay, and the new children follow the wishes as they are now.
TEST_F(RegenerateTest, EditsMadeDuringTheGenerationAreKept) {
    NodeInfo root = addNode("Astronomy", nullptr, "old");
    service.enqueueStream(streamedText(conceptReply("Sky explained", {{"Moon"}})));
    bool edited = false;
    const auto editWhileStreaming = [&](const std::string&) {
        // exchange returns the previous value, so the first delta makes the edit and later ones
        // return at once. The flag also proves afterwards that the edit really happened during the
        // stream.
        if (std::exchange(edited, true)) return;
        NodeInfo node = *store->fetch(root.id);
        node.title = "Astronomy 101";
        node.isLocked = true;
        node.wantAudio = true;
        store->update(node);
    };
    const NodeInfo result = regenerate(root.id, false, {}, editWhileStreaming);
    ASSERT_TRUE(edited);
    EXPECT_EQ(result.title, "Astronomy 101");
    EXPECT_TRUE(result.isLocked);
    EXPECT_EQ(result.content, "Sky explained");
    EXPECT_EQ(store->fetch(root.id), result);
    const auto children = store->fetchChildren(root.id);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_TRUE(children[0].wantAudio);
}

// The new children are cut to what the node (20 children, counting any added during the
// generation) and the board (2,000 nodes) can still take; the first of the reply are kept.
TEST_F(RegenerateTest, NewChildrenAreCutToWhatTheNodeAndTheBoardCanTake) {
    struct Case {
        const char* name;
        // Each expected count is the smallest of three numbers: the 20 children in the reply, 20
        // minus those added meanwhile, and 2,000 minus the board's size. That gives 20 - 3 = 17,
        // then 2000 - 1996 = 4, then all 20.
        int boardAfterRemoval;  // the board's size once the old children are gone
        int addedMeanwhile;     // children added to the node while the reply streamed
        std::size_t expectedNew;
    };
    const Case cases[] = {
        {"node room", 100, 3, 17},
        {"board room", 1996, 0, 4},
        {"plenty of room", 10, 0, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeInfo root = addNode("Root");
        NodeInfo node = addNode("Node", &root, "old");
        // These five must not use up room, since they are removed first. If they counted, the
        // first case would keep 20 - 5 - 3 = 12 instead of 17.
        for (int i = 0; i < 5; ++i) addNode("Old " + std::to_string(i), &node);
        std::vector<NodeInfo> fillers;
        // The root and the node itself make up the other two. For the second case that is 1,994
        // fillers, so the board holds 2,001 nodes with the old children and 1,996 without them.
        for (int i = 0; i < c.boardAfterRemoval - 2; ++i)
            fillers.push_back(NodeInfo::makeNew("Filler " + std::to_string(i), root.id, 1, kT0));
        store->bulkCreateNodes(fillers);
        bool added = false;
        const auto addWhileStreaming = [&](const std::string&) {
            if (std::exchange(added, true)) return;
            for (int i = 0; i < c.addedMeanwhile; ++i) addNode("Meanwhile " + std::to_string(i), &node);
        };
        service.enqueueStream(streamedText(conceptReply("New", numberedChildren(20, "New "))));
        regenerate(node.id, false, {}, addWhileStreaming);

        std::vector<std::string> fresh;
        // The prefix keeps the children of the reply apart from the "Meanwhile" ones, which share
        // the same parent.
        for (const auto& child : store->fetchNodes(node.id, 0, 2000))
            if (child.title.rfind("New ", 0) == 0) fresh.push_back(child.title);
        ASSERT_EQ(fresh.size(), c.expectedNew);
        // Titles are numbered from 1, so a last title equal to the count, such as "New 17" for 17
        // children, shows that the end of the reply was cut and not its beginning.
        EXPECT_EQ(fresh.back(), "New " + std::to_string(c.expectedNew));
        EXPECT_EQ(childTitles(node.id).size(), std::min<std::size_t>(20, c.addedMeanwhile + c.expectedNew));
        EXPECT_LE(store->countNodes(root.id), 2000);
    }
}

// Two nodes whose parent links point at each other: regenerating one never deletes itself.
TEST_F(RegenerateTest, AParentLoopDoesNotDeleteTheNodeItself) {
    // Walking down from the first node leads to the second and back to the first, so removing the
    // second as an old child would take the regenerated node along. The second is also the first's
    // parent, and it stays.
    NodeInfo a = addNode("Loop A", nullptr, "old");
    NodeInfo b = addNode("Loop B", &a);
    a.parentId = b.id;
    store->update(a);
    service.enqueueStream(streamedText(conceptReply("New", {{"Fresh", {}, {}}})));
    const NodeInfo result = regenerate(a.id);
    EXPECT_EQ(result.content, "New");
    EXPECT_EQ(store->fetch(a.id)->content, "New");
    EXPECT_TRUE(store->fetch(b.id).has_value());
}

// An unknown id is refused before a version is saved, so the version table stays empty.
TEST_F(RegenerateTest, MissingNode) {
    const Uuid missing = Uuid::random();
    EXPECT_EQ(service.requestCount(), 0u);
    // Caught by hand because the error's value is compared, including the id it carries; reaching
    // ADD_FAILURE means nothing was thrown.
    try {
        regenerate(missing);
        ADD_FAILURE();
    } catch (const NodeLifecycleError& e) {
        EXPECT_EQ(e, NodeLifecycleError::nodeNotFound(missing));
    }
    EXPECT_EQ(rows("NodeVersion"), 0);
}

}  // namespace
}  // namespace kelvra::test::regeneration
