#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "data/persistence/sqlite_unit_of_work.h"
#include "data/services/prompts/bundled_prompt_resources.h"
#include "domain/repositories/generation_observer.h"
#include "domain/usecases/delete_board_use_case.h"
#include "domain/usecases/delete_node_use_case.h"
#include "domain/usecases/regenerate_node_use_case.h"
#include "editing_fixture.h"
#include "shared/files.h"
#include "support/fake_chat_service.h"
#include "support/recording_log.h"

namespace kelvra::test::editing {
namespace fs = std::filesystem;
namespace {

// A version store whose batched delete fails, to see what a failing deletion step leaves.
class FailingVersionDelete final : public NodeVersionRepository {
public:
    explicit FailingVersionDelete(std::shared_ptr<NodeVersionRepository> inner) : inner_(std::move(inner)) {}
    void create(const NodeVersionInfo& v) override { inner_->create(v); }
    std::optional<NodeVersionInfo> fetchVersion(const Uuid& id) override { return inner_->fetchVersion(id); }
    std::vector<NodeVersionInfo> fetchVersions(const Uuid& id) override { return inner_->fetchVersions(id); }
    std::int64_t deleteVersions(const Uuid& id) override { return inner_->deleteVersions(id); }
    std::int64_t deleteVersions(const std::vector<Uuid>&) override {
        throw RepositoryError::persistenceError("disk full");
    }
    void update(const NodeVersionInfo& v) override { inner_->update(v); }
    void deleteVersion(const Uuid& id) override { inner_->deleteVersion(id); }

private:
    std::shared_ptr<NodeVersionRepository> inner_;
};

// Stores whose reads of a node's records fail while their writes and deletes go through: the
// snapshot of a deletion cannot be gathered.
[[noreturn]] void unreadable() {
    throw RepositoryError::persistenceError("disk I/O error");
}
class UnreadableChats final : public ChatRepository {
public:
    explicit UnreadableChats(std::shared_ptr<ChatRepository> inner) : inner_(std::move(inner)) {}
    void create(const ChatMessage& m) override { inner_->create(m); }
    std::vector<ChatMessage> fetchMessages(const Uuid&) override { unreadable(); }
    std::vector<ChatMessage> fetchMessages(const std::vector<Uuid>&) override { unreadable(); }
    std::int64_t deleteMessages(const Uuid& id) override { return inner_->deleteMessages(id); }
    std::int64_t deleteMessages(const std::vector<Uuid>& ids) override { return inner_->deleteMessages(ids); }

private:
    std::shared_ptr<ChatRepository> inner_;
};
class UnreadableNotes final : public NoteRepository {
public:
    // `only`: the one node whose note cannot be read (none: every node's).
    explicit UnreadableNotes(std::shared_ptr<NoteRepository> inner, std::optional<Uuid> only = std::nullopt)
        : inner_(std::move(inner)), only_(only) {}
    std::optional<std::string> fetchNote(const Uuid& id) override {
        if (!only_ || *only_ == id) unreadable();
        return inner_->fetchNote(id);
    }
    std::vector<NoteRecord> fetchNotes(const std::vector<Uuid>&) override { unreadable(); }
    void upsert(const Uuid& id, const std::string& content) override { inner_->upsert(id, content); }
    void deleteNote(const Uuid& id) override { inner_->deleteNote(id); }
    void deleteNotes(const std::vector<Uuid>& ids) override { inner_->deleteNotes(ids); }

private:
    std::shared_ptr<NoteRepository> inner_;
    std::optional<Uuid> only_;
};
class UnreadableVersions final : public NodeVersionRepository {
public:
    explicit UnreadableVersions(std::shared_ptr<NodeVersionRepository> inner) : inner_(std::move(inner)) {}
    void create(const NodeVersionInfo& v) override { inner_->create(v); }
    std::optional<NodeVersionInfo> fetchVersion(const Uuid&) override { unreadable(); }
    std::vector<NodeVersionInfo> fetchVersions(const Uuid&) override { unreadable(); }
    std::int64_t deleteVersions(const Uuid& id) override { return inner_->deleteVersions(id); }
    std::int64_t deleteVersions(const std::vector<Uuid>& ids) override { return inner_->deleteVersions(ids); }
    void update(const NodeVersionInfo& v) override { inner_->update(v); }
    void deleteVersion(const Uuid& id) override { inner_->deleteVersion(id); }

private:
    std::shared_ptr<NodeVersionRepository> inner_;
};
class UnreadableQuizzes final : public QuizRepository {
public:
    explicit UnreadableQuizzes(std::shared_ptr<QuizRepository> inner) : inner_(std::move(inner)) {}
    std::optional<QuizSet> fetchQuiz(const Uuid&) override { unreadable(); }
    void upsert(const Uuid& id, const std::vector<QuizQuestion>& questions,
                const std::string& version) override {
        inner_->upsert(id, questions, version);
    }
    void saveAttempt(const Uuid& id, const std::vector<std::optional<std::int64_t>>& attempt) override {
        inner_->saveAttempt(id, attempt);
    }
    void deleteQuizzes(const std::vector<Uuid>& ids) override { inner_->deleteQuizzes(ids); }

private:
    std::shared_ptr<QuizRepository> inner_;
};

std::string pathOf(const std::string& address) {
    return address.substr(std::string("file://").size());
}

class DeleteNodeTest : public EditingFixture {
protected:
    DeleteNodeUseCase useCase{nodes, chats, notes, versions, quizzes, mediaCleanup};
};

TEST_F(DeleteNodeTest, LeafAndRoot) {
    NodeInfo root = add("Root");
    NodeInfo leaf = add("Leaf", root);
    const auto rootError = errorOf<NodeLifecycleError>([&] { useCase.execute(root.id); });
    EXPECT_EQ(rootError, NodeLifecycleError::cannotDeleteRoot(root.id));
    EXPECT_EQ(rootError.userMessage(), "This is the main concept of the knowledge map and can't be deleted.");
    EXPECT_EQ(rows("Node"), 2);

    const auto outcome = useCase.execute(leaf.id);
    EXPECT_EQ(outcome.deletedNodeCount, 1);
    EXPECT_EQ(outcome.parentId, root.id);
    EXPECT_EQ(outcome.snapshot.nodes, std::vector<NodeInfo>{leaf});
    EXPECT_EQ(rows("Node"), 1);
    EXPECT_EQ(errorOf<NodeLifecycleError>([&] { useCase.execute(leaf.id); }).userMessage(),
              "This concept could not be found.");
}

TEST_F(DeleteNodeTest, SnapshotHoldsEverythingAndTheStoreNothing) {
    NodeInfo root = add("Root");
    NodeInfo keep = add("Sibling", root);
    NodeInfo gone = add("Gone", root);
    NodeInfo childB = add("Child B", gone);
    NodeInfo childA = add("Child A", gone);
    NodeInfo grandchild = add("Grandchild", childB);
    // Records of the subtree …
    chat(gone, "first");
    chat(grandchild, "deep");
    chat(gone, "second");
    notes->upsert(gone.id, "");       // an empty note is not captured
    notes->upsert(childA.id, "   ");  // a note of spaces is
    notes->upsert(grandchild.id, "mine");
    version(gone, 1);
    version(gone, 2);
    version(childB, 1);
    quiz(childA);
    quizzes->saveAttempt(childA.id, {std::int64_t(2)});
    // … and of the sibling, which must stay.
    chat(keep, "stay");
    notes->upsert(keep.id, "stay");
    version(keep, 1);
    quiz(keep);

    const auto outcome = useCase.execute(gone.id);
    const auto& s = outcome.snapshot;
    EXPECT_EQ(outcome.deletedNodeCount, 4);
    ASSERT_EQ(s.nodes.size(), 4u);
    EXPECT_EQ(s.nodes[0], gone);
    EXPECT_EQ(s.nodes[1], childB);  // same depth: oldest first
    EXPECT_EQ(s.nodes[2], childA);
    EXPECT_EQ(s.nodes[3], grandchild);
    std::vector<std::string> turns;
    for (const auto& m : s.chatMessages) turns.push_back(m.content);
    EXPECT_EQ(turns, (std::vector<std::string>{"first", "second", "deep"}));
    EXPECT_EQ(s.notes,
              (std::vector<DeleteNodeUseCase::DeletedNote>{{childA.id, "   "}, {grandchild.id, "mine"}}));
    ASSERT_EQ(s.versions.size(), 3u);
    EXPECT_EQ(s.versions[0].versionNumber, 2);
    EXPECT_EQ(s.versions[1].versionNumber, 1);
    EXPECT_EQ(s.versions[2].nodeId, childB.id);

    EXPECT_EQ(rows("Node"), 2);
    EXPECT_EQ(rows("ChatMessage"), 1);
    EXPECT_EQ(rows("Note"), 1);
    EXPECT_EQ(rows("NodeVersion"), 1);
    EXPECT_EQ(rows("Quiz"), 1);
    EXPECT_EQ(rowsFor("ChatMessage", keep.id), 1);
    EXPECT_TRUE(quizzes->fetchQuiz(keep.id).has_value());
}

TEST_F(DeleteNodeTest, MediaWaitsForTheUndoWindow) {
    NodeInfo root = add("Root");
    NodeInfo node = add("Node", root);
    NodeInfo child = add("Child", node);
    node.videoTutorialURL = mediaFile("video", "v.mp4");
    node.audioNarrationURL = mediaFile("audio", "a b.mp3");
    node.audioNarrationURL = "file://" + (media / "audio" / "a%20b.mp3").string();
    child.videoTutorialURL = mediaFile("video", "c.mp4");
    storeNodes->update(node);
    storeNodes->update(child);
    const fs::path video = pathOf(*node.videoTutorialURL), audio = media / "audio" / "a b.mp3",
                   childVideo = pathOf(*child.videoTutorialURL);

    // Undo: the files come back to where the records point.
    auto outcome = useCase.execute(node.id);
    EXPECT_EQ(outcome.heldMedia.addresses.size(), 3u);
    EXPECT_FALSE(fs::exists(video));
    EXPECT_FALSE(fs::exists(audio));
    storeNodes->bulkCreateNodes(outcome.snapshot.nodes);
    useCase.restoreMedia(outcome);
    EXPECT_TRUE(fs::exists(video));
    EXPECT_TRUE(fs::exists(audio));
    EXPECT_TRUE(fs::exists(childVideo));

    // No undo: once the window has passed, the files are gone, holding folders included.
    outcome = useCase.execute(node.id);
    useCase.releaseMedia(outcome);
    EXPECT_FALSE(fs::exists(video));
    EXPECT_FALSE(fs::exists(audio));
    EXPECT_FALSE(fs::exists(childVideo));
    EXPECT_TRUE(fs::is_empty(media / "video" / ".held"));
}

// A concept stored while a deletion can still be undone (an import, say) may point at one of its
// held files: once the window has passed, that file goes back to its place; the others go. When
// the stored addresses cannot be read then, the files stay held for the next start to judge.
TEST_F(DeleteNodeTest, AHeldFileAConceptPointsAtWhenTheWindowEndsGoesBack) {
    NodeInfo root = add("Root");
    NodeInfo node = add("Node", root);
    node.videoTutorialURL = mediaFile("video", "v.mp4");
    node.audioNarrationURL = mediaFile("audio", "a.mp3");
    storeNodes->update(node);
    const fs::path video = pathOf(*node.videoTutorialURL), audio = pathOf(*node.audioNarrationURL);

    const auto outcome = useCase.execute(node.id);
    ASSERT_FALSE(fs::exists(video));
    NodeInfo imported = add("Imported", root);
    imported.videoTutorialURL = "file://localhost" + video.string();
    storeNodes->update(imported);
    useCase.releaseMedia(outcome);
    EXPECT_EQ(files::readAll(video), "media");
    EXPECT_FALSE(fs::exists(audio));
    EXPECT_TRUE(fs::is_empty(media / "video" / ".held"));
    EXPECT_TRUE(fs::is_empty(media / "audio" / ".held"));

    // The stored addresses cannot be read as the window ends: the file stays held, that is
    // logged, and the next start judges it by the store.
    NodeInfo other = add("Other", root);
    other.videoTutorialURL = mediaFile("video", "w.mp4");
    storeNodes->update(other);
    const auto log = std::make_shared<RecordingLog>();
    const DeleteNodeUseCase logged{nodes, chats, notes, versions, quizzes, mediaCleanup, {}, log};
    const auto unreadable = logged.execute(other.id);
    nodes->fail("fetchMediaAddresses");
    logged.releaseMedia(unreadable);
    nodes->failNothing();
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(log->entries()[0].message,
              "Media files kept: the media addresses of the stored concepts could not be read");
    EXPECT_EQ(files::readAll(media / "video" / ".held" / unreadable.heldMedia.id.toString() / "0"), "media");
    const auto recovery = FileMediaCleanupService({media / "video", media / "audio"})
                              .recoverHeldMedia(*storeNodes, FileMediaCleanupService::StoreAtStart::opened);
    EXPECT_EQ(recovery.removed, 1);
    EXPECT_EQ(files::readAll(video), "media");
}

TEST_F(DeleteNodeTest, AFailingStepPassesOnAndKeepsTheMedia) {
    auto failing = std::make_shared<FailingVersionDelete>(versions);
    DeleteNodeUseCase broken{nodes, chats, notes, failing, quizzes, mediaCleanup};
    NodeInfo root = add("Root");
    NodeInfo node = add("Node", root);
    node.videoTutorialURL = mediaFile("video", "v.mp4");
    storeNodes->update(node);
    chat(node, "hi");
    version(node, 1);
    quiz(node);

    EXPECT_EQ(errorOf<RepositoryError>([&] { broken.execute(node.id); }).kind(),
              RepositoryError::Kind::persistenceError);
    EXPECT_EQ(rowsFor("ChatMessage", node.id), 0);  // deleted before the failing step
    EXPECT_EQ(rowsFor("NodeVersion", node.id), 1);
    EXPECT_TRUE(quizzes->fetchQuiz(node.id).has_value());
    EXPECT_TRUE(storeNodes->fetch(node.id).has_value());
    EXPECT_TRUE(fs::exists(pathOf(*node.videoTutorialURL)));  // the node still points at it
}

// What the snapshot could not read, an undo could not bring back: a deletion whose chat turns, note
// or versions cannot be read, of the concept or of one under it, is refused with what could not be
// read and logged, and the concept keeps everything, its media files included. A quiz is not read
// (no undo brings it back): an unreadable one stops nothing.
TEST_F(DeleteNodeTest, AnUnreadableSnapshotRefusesTheDeletion) {
    using Record = DeletionRefusedError::Record;
    struct Row {
        const char* name;
        std::function<DeleteNodeUseCase(const std::shared_ptr<DiagnosticLog>&)> make;
        std::optional<Record> refused;  // none: the deletion goes through
        std::string message;
    };
    const Row rows[] = {
        {"chat turns",
         [&](const auto& log) {
             return DeleteNodeUseCase{
                 nodes, std::make_shared<UnreadableChats>(chats), notes, versions, quizzes, mediaCleanup, {},
                 log};
         },
         Record::chat,
         "This concept was not deleted: its chat could not be read. Details are in Help \u203A Diagnostics."},
        {"a note",
         [&](const auto& log) {
             return DeleteNodeUseCase{nodes,    chats,   std::make_shared<UnreadableNotes>(notes),
                                      versions, quizzes, mediaCleanup,
                                      {},       log};
         },
         Record::note,
         "This concept was not deleted: its note could not be read. Details are in Help \u203A Diagnostics."},
        {"versions",
         [&](const auto& log) {
             return DeleteNodeUseCase{
                 nodes,   chats,        notes, std::make_shared<UnreadableVersions>(versions),
                 quizzes, mediaCleanup, {},    log};
         },
         Record::versions,
         "This concept was not deleted: its saved versions could not be read. Details are in Help \u203A "
         "Diagnostics."},
        {"a quiz",
         [&](const auto& log) {
             return DeleteNodeUseCase{
                 nodes,        chats, notes, versions, std::make_shared<UnreadableQuizzes>(quizzes),
                 mediaCleanup, {},    log};
         },
         std::nullopt, ""},
    };
    NodeInfo root = add("Root");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NodeInfo node = add("Node", root);
        NodeInfo child = add("Child", node);
        node.videoTutorialURL = mediaFile("video", std::string(row.name) + ".mp4");
        storeNodes->update(node);
        chat(child, "hi");
        notes->upsert(child.id, "mine");
        version(child, 1);
        quiz(child);

        const auto log = std::make_shared<RecordingLog>();
        const DeleteNodeUseCase broken = row.make(log);
        if (!row.refused) {
            EXPECT_EQ(broken.execute(node.id).deletedNodeCount, 2);
            EXPECT_FALSE(storeNodes->fetch(node.id).has_value());
            EXPECT_FALSE(quizzes->fetchQuiz(child.id).has_value()) << "the quiz went with the concept";
            EXPECT_TRUE(log->entries().empty());
            continue;
        }
        const auto refusal = errorOf<DeletionRefusedError>([&] { broken.execute(node.id); });
        EXPECT_EQ(refusal.record(), *row.refused);
        // The first read that fails is the concept's own; its child's records are read after.
        EXPECT_FALSE(refusal.underTheConcept());
        EXPECT_EQ(refusal.userMessage(), row.message);
        EXPECT_TRUE(storeNodes->fetch(node.id).has_value());
        EXPECT_TRUE(storeNodes->fetch(child.id).has_value());
        EXPECT_EQ(rowsFor("ChatMessage", child.id), 1);
        EXPECT_EQ(rowsFor("Note", child.id), 1);
        EXPECT_EQ(rowsFor("NodeVersion", child.id), 1);
        EXPECT_TRUE(quizzes->fetchQuiz(child.id).has_value());
        EXPECT_TRUE(fs::exists(pathOf(*node.videoTutorialURL)));
        const auto entries = log->entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, LogLevel::error);
        EXPECT_EQ(entries[0].message, "Concept not deleted: what its undo needs could not be read");
        ASSERT_TRUE(entries[0].details);
        EXPECT_TRUE(entries[0].details->starts_with("Concept " + node.id.toString() + ": "))
            << *entries[0].details;
        EXPECT_NE(entries[0].details->find("disk I/O error"), std::string::npos) << *entries[0].details;
    }

    // Only a concept under it has an unreadable note: the refusal says so.
    NodeInfo node = add("Node", root);
    NodeInfo child = add("Child", node);
    const DeleteNodeUseCase broken{nodes,    chats,   std::make_shared<UnreadableNotes>(notes, child.id),
                                   versions, quizzes, mediaCleanup};
    const auto refusal = errorOf<DeletionRefusedError>([&] { broken.execute(node.id); });
    EXPECT_TRUE(refusal.underTheConcept());
    EXPECT_EQ(
        refusal.userMessage(),
        "This concept was not deleted: the note of a concept under it could not be read. Details are in "
        "Help \u203A Diagnostics.");
    EXPECT_TRUE(storeNodes->fetch(child.id).has_value());
}

// An AI provider that answers every streamed request at once with one reply.
class CannedReplyProvider final : public AIProvider {
public:
    explicit CannedReplyProvider(std::string reply) : reply_(std::move(reply)) {}
    std::string providerId() const override { return "openai"; }
    std::string displayName() const override { return "OpenAI"; }
    AIResponse generate(const AIRequest&, std::stop_token) override { return {reply_, 1, 1, "gpt-4o"}; }
    bool validateAPIKey() override { return true; }
    std::vector<AIModel> availableModels() const override { return {}; }
    void stream(const AIRequest&, const AIStreamHandler& onEvent, std::stop_token) override {
        if (onEvent(AIStreamEvent::delta(reply_)) == StreamControl::stop) return;
        onEvent(AIStreamEvent::complete({reply_, 1, 1, "gpt-4o"}));
    }

private:
    std::string reply_;
};

// What a failing step is met by: deleting a concept, removing a subtree (where one is replaced),
// deleting a board, regenerating a concept (its old sub-concepts go, its new ones come).
enum class Deletion { node, subtree, board, regeneration };

// Counts the generations announced as done (the green toast).
struct CountingObserver : GenerationObserver {
    void succeeded(GenerationMode, std::optional<double>) override { ++successes; }
    void noNewConcepts() override {}
    std::atomic<int> successes = 0;
};

// A store fault that makes one step fail: a trigger that aborts a change of the table, or the
// table moved aside (as a damaged table would be). `mend` takes the fault back. "{second}" in
// `apply` stands for the second sub-concept's identifier.
struct StoreFault {
    const char* name;
    std::string apply;
    std::string mend;
    DeletionRefusedError::Record record;
    std::string cause;  // what the store says, found in the log
    // How a regeneration's refusal names the failing step.
    std::string regenerationStep;
    // The deletions it is met by; none: every one.
    std::vector<Deletion> only = {};
};
StoreFault abortingDeletesFrom(const char* name, const std::string& table,
                               DeletionRefusedError::Record record, std::string regenerationStep,
                               std::vector<Deletion> only = {}) {
    const std::string trigger = "fault_" + table;
    return {name,
            "CREATE TRIGGER " + trigger + " AFTER DELETE ON " + table + " BEGIN SELECT RAISE(ABORT, '" +
                table + " refused'); END",
            "DROP TRIGGER " + trigger,
            record,
            table + " refused",
            std::move(regenerationStep),
            std::move(only)};
}

// Whatever step fails (the removal of chat turns, notes, versions, quizzes, the concepts, for a
// board also its record; for a regeneration also the writing of the concept or of its new
// sub-concepts), the steps before it are undone with it: every record of the subtree stays stored,
// the media files stay where the concepts point, and the failure is logged. Deleting a concept or a
// board and regenerating a concept tell it as a refusal naming the step; removing a subtree passes
// the store's failure on.
TEST_F(DeleteNodeTest, AFailingRemovalLeavesEverythingStoredAndIsLogged) {
    using Record = DeletionRefusedError::Record;
    const std::string details = " Details are in Help \u203A Diagnostics.";
    const StoreFault faults[] = {
        abortingDeletesFrom("chat turns", "ChatMessage", Record::chat, "the chats of its old sub-concepts"),
        abortingDeletesFrom("notes", "Note", Record::note, "the notes of its old sub-concepts"),
        abortingDeletesFrom("versions", "NodeVersion", Record::versions,
                            "the saved versions of its old sub-concepts"),
        abortingDeletesFrom("quizzes", "Quiz", Record::quizzes, "the quizzes of its old sub-concepts"),
        abortingDeletesFrom("concepts", "Node", Record::concepts, "its old sub-concepts"),
        {"the quiz table set aside", "ALTER TABLE Quiz RENAME TO QuizAside",
         "ALTER TABLE QuizAside RENAME TO Quiz", Record::quizzes, "no such table: Quiz",
         "the quizzes of its old sub-concepts"},
        // The first sub-concept's records go through; the second's note is refused.
        {"the second sub-concept's note",
         "CREATE TRIGGER fault_second AFTER DELETE ON Note WHEN OLD.nodeId = '{second}' BEGIN SELECT "
         "RAISE(ABORT, 'second note refused'); END",
         "DROP TRIGGER fault_second", Record::note, "second note refused",
         "the notes of its old sub-concepts"},
        // Only a board's deletion removes a board record.
        abortingDeletesFrom("board record", "KnowledgeGraph", Record::boardRecord, "", {Deletion::board}),
        // Only a regeneration writes the concept and new sub-concepts.
        {"the concept's new explanation",
         "CREATE TRIGGER fault_update BEFORE UPDATE ON Node BEGIN SELECT RAISE(ABORT, 'update refused'); END",
         "DROP TRIGGER fault_update",
         Record::concepts,
         "update refused",
         "its new explanation",
         {Deletion::regeneration}},
        {"the new sub-concepts",
         "CREATE TRIGGER fault_insert BEFORE INSERT ON Node BEGIN SELECT RAISE(ABORT, 'insert refused'); END",
         "DROP TRIGGER fault_insert",
         Record::concepts,
         "insert refused",
         "its new sub-concepts",
         {Deletion::regeneration}},
    };
    const std::map<Record, std::string> conceptRefusals = {
        {Record::chat, "its chat"},
        {Record::note, "its note"},
        {Record::versions, "its saved versions"},
        {Record::quizzes, "its quizzes"},
        {Record::concepts, "it"},
    };
    const std::map<Record, std::string> boardRefusals = {
        {Record::chat, "its chats"},
        {Record::note, "its notes"},
        {Record::versions, "its saved versions"},
        {Record::quizzes, "its quizzes"},
        {Record::concepts, "its concepts"},
        {Record::boardRecord, "its record"},
    };
    const auto unit = std::make_shared<SqliteUnitOfWork>(controller);
    const auto storeDo = [&](const std::string& sql) {
        controller->runUnitOfWork([&](StoreContext& ctx) { ctx.execute(sql); });
    };
    const auto prompts =
        std::make_shared<const PromptBuilder>(PromptBuilder::loadTemplates(BundledPromptResources::shared()));
    const auto versioning = std::make_shared<const NodeVersioningUseCase>(nodes, versions, clock);
    CannedReplyProvider provider(test::conceptReply("A new explanation", {{"Fresh A"}, {"Fresh B"}}));
    for (const StoreFault& fault : faults) {
        for (const Deletion deletion :
             {Deletion::node, Deletion::subtree, Deletion::board, Deletion::regeneration}) {
            if (!fault.only.empty() &&
                std::find(fault.only.begin(), fault.only.end(), deletion) == fault.only.end())
                continue;
            SCOPED_TRACE(std::string(fault.name) + (deletion == Deletion::node      ? ", deleting a concept"
                                                    : deletion == Deletion::subtree ? ", removing a subtree"
                                                    : deletion == Deletion::board
                                                        ? ", deleting a board"
                                                        : ", regenerating a concept"));
            const auto log = std::make_shared<RecordingLog>();
            const auto nodeDeletion = std::make_shared<const DeleteNodeUseCase>(
                nodes, chats, notes, versions, quizzes, mediaCleanup, unit, log);
            const DeleteBoardUseCase boardDeletion{graphs,  nodes,        chats, notes, versions,
                                                   quizzes, mediaCleanup, unit,  log};
            const auto announced = std::make_shared<CountingObserver>();
            GenerationRunner runner;
            runner.observer = announced;
            const RegenerateNodeUseCase regeneration{nodes,   versioning, prompts, runner, nodeDeletion,
                                                     nullptr, clock,      unit,    log};
            NodeInfo root = add("Root");
            const KnowledgeGraphInfo graph = board(root);
            NodeInfo node = add("Node", root);
            NodeInfo child = add("Child", node);
            NodeInfo second = add("Second child", node);
            node.content = "The old explanation";
            node.videoTutorialURL = mediaFile("video", std::string(fault.name) + ".mp4");
            storeNodes->update(node);
            second.videoTutorialURL = mediaFile("video", std::string(fault.name) + " second.mp4");
            storeNodes->update(second);
            for (const NodeInfo* n : {&node, &child, &second}) {
                chat(*n, "hi");
                notes->upsert(n->id, "mine");
                version(*n, 1);
                quiz(*n);
            }
            const NodeInfo nodeBefore = *storeNodes->fetch(node.id);

            std::string apply = fault.apply;
            if (const auto at = apply.find("{second}"); at != std::string::npos)
                apply.replace(at, std::string("{second}").size(), second.id.toString());
            storeDo(apply);
            std::optional<std::string> failure;
            try {
                if (deletion == Deletion::node) nodeDeletion->execute(node.id);
                if (deletion == Deletion::subtree) nodeDeletion->removeSubtree(node.id);
                if (deletion == Deletion::board) boardDeletion.execute(graph.id);
                if (deletion == Deletion::regeneration)
                    regeneration.execute(node.id, ExpansionLevel::intermediate, provider, "gpt-4o", false,
                                         std::nullopt);
            } catch (const DeletionRefusedError& refusal) {
                EXPECT_TRUE(deletion == Deletion::node || deletion == Deletion::board)
                    << "only a concept's or a board's deletion is refused as a deletion";
                EXPECT_EQ(refusal.record(), fault.record);
                EXPECT_EQ(refusal.stage(), DeletionRefusedError::Stage::removing);
                if (deletion == Deletion::node) {
                    EXPECT_EQ(refusal.userMessage(),
                              "This concept was not deleted: " + conceptRefusals.at(fault.record) +
                                  " could not be removed, so everything was kept." + details);
                } else {
                    EXPECT_EQ(refusal.userMessage(),
                              "This board was not deleted: " + boardRefusals.at(fault.record) +
                                  " could not be removed, so everything was kept." + details);
                }
                failure = "refused";
            } catch (const RepositoryError& error) {
                EXPECT_EQ(deletion, Deletion::subtree) << "told as a refusal";
                EXPECT_NE(std::string(error.what()).find(fault.cause), std::string::npos) << error.what();
                failure = "passed on";
            } catch (const RegenerationRefusedError& refusal) {
                EXPECT_EQ(deletion, Deletion::regeneration);
                const bool written = fault.regenerationStep.starts_with("its new");
                EXPECT_EQ(refusal.userMessage(),
                          "This concept was not regenerated: " + fault.regenerationStep + " could not be " +
                              (written ? "saved" : "removed") + ", so everything was kept." + details);
                failure = "refused";
            }
            storeDo(fault.mend);
            EXPECT_TRUE(failure) << "nothing failed";
            EXPECT_EQ(announced->successes, 0) << "a refused regeneration was announced as done";

            for (const NodeInfo* n : {&root, &node, &child, &second})
                EXPECT_TRUE(storeNodes->fetch(n->id)) << n->title;
            for (const NodeInfo* n : {&node, &child, &second}) {
                SCOPED_TRACE(n->title);
                EXPECT_EQ(rowsFor("ChatMessage", n->id), 1);
                EXPECT_EQ(rowsFor("Note", n->id), 1);
                // A regeneration keeps the concept's explanation as a version before the AI's work.
                EXPECT_EQ(rowsFor("NodeVersion", n->id),
                          deletion == Deletion::regeneration && n == &node ? 2 : 1);
                EXPECT_EQ(rowsFor("Quiz", n->id), 1);
            }
            EXPECT_EQ(storeNodes->fetch(node.id), nodeBefore) << "the concept as it was";
            EXPECT_EQ(rows("Node"), 4) << "no new sub-concepts";
            EXPECT_TRUE(graphs->fetchGraph(graph.id));
            EXPECT_TRUE(fs::exists(pathOf(*node.videoTutorialURL))) << "the concept still points at its file";
            EXPECT_TRUE(fs::exists(pathOf(*second.videoTutorialURL)))
                << "the sub-concept still points at its file";

            const auto entries = log->entries();
            EXPECT_EQ(entries.size(), 1u);
            if (entries.size() != 1u || !entries[0].details) {
                ADD_FAILURE() << "the failure was not logged with its details";
            } else {
                EXPECT_EQ(entries[0].level, LogLevel::error);
                EXPECT_EQ(entries[0].category, LogCategory::persistence);
                const std::string& logged = *entries[0].details;
                const Uuid& named = deletion == Deletion::board ? graph.id : node.id;
                EXPECT_NE(logged.find(named.toString()), std::string::npos) << logged;
                EXPECT_NE(logged.find(fault.cause), std::string::npos) << logged;
            }
            // What was left is gone, so that the next row starts from one board.
            for (const char* table : {"Node", "KnowledgeGraph", "ChatMessage", "Note", "NodeVersion", "Quiz"})
                storeDo(std::string("DELETE FROM ") + table);
        }
    }
}

// Two concepts may point at one file: an export imported back on the same computer keeps the
// files' addresses. Whatever removes concepts (a concept's deletion once its undo window has
// passed, the concepts of its subtree past the first 2,000, a subtree replaced, one board or
// several deleted, a regeneration's old sub-concepts) leaves a file that a concept outside what is
// removed points at, however either address spells it, at its place with its bytes, also while
// the deletion can still be undone. Every spelling the players accept counts, also those this app
// does not write ("file:/p", a bare "/p") but an older or hand-edited library may hold. A file
// only removed concepts point at goes, also one two of them share. When the stored addresses
// cannot be read afterwards, no file goes and that is logged.
TEST_F(DeleteNodeTest, AFileAConceptOutsideStillPointsAtStays) {
    enum class Way { conceptAfterItsWindow, conceptPastTheFirst2000, subtree, board, boards, regeneration };
    const std::pair<const char*, Way> ways[] = {
        {"a concept deleted, its undo window passed", Way::conceptAfterItsWindow},
        {"a concept past the first 2,000 of a deleted subtree", Way::conceptPastTheFirst2000},
        {"a subtree replaced", Way::subtree},
        {"a board deleted", Way::board},
        {"boards deleted together", Way::boards},
        {"a regeneration's old sub-concept", Way::regeneration},
    };
    const auto unit = std::make_shared<SqliteUnitOfWork>(controller);
    const auto prompts =
        std::make_shared<const PromptBuilder>(PromptBuilder::loadTemplates(BundledPromptResources::shared()));
    const auto versioning = std::make_shared<const NodeVersioningUseCase>(nodes, versions, clock);
    CannedReplyProvider provider(test::conceptReply("A new explanation", {{"Fresh A"}}));
    // Every file under the media folders, held ones included, by its bytes.
    const auto contentsUnderMedia = [&] {
        std::multiset<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(media.path()))
            if (entry.is_regular_file() && entry.path().filename() != "journal")
                found.insert(files::readAll(entry.path()).value_or("?"));
        return found;
    };
    int round = 0;
    for (const auto& [name, way] : ways) {
        for (const bool readable : {true, false}) {
            SCOPED_TRACE(std::string(name) + (readable ? "" : ", the stored addresses unreadable after"));
            const std::string prefix = "r" + std::to_string(++round) + "-";
            const auto log = std::make_shared<RecordingLog>();
            const auto nodeDeletion = std::make_shared<const DeleteNodeUseCase>(
                nodes, chats, notes, versions, quizzes, mediaCleanup, unit, log);
            const DeleteBoardUseCase boardDeletion{graphs,  nodes,        chats, notes, versions,
                                                   quizzes, mediaCleanup, unit,  log};
            const RegenerateNodeUseCase regeneration{
                nodes, versioning, prompts, GenerationRunner{}, nodeDeletion, nullptr, clock, unit, log};
            // Each file holds its own name.
            const auto file = [&](const std::string& folder, const std::string& fileName) {
                const fs::path path = media / folder / (prefix + fileName);
                std::ofstream(path) << path.filename().string();
                return path;
            };
            const fs::path sharedVideo = file("video", "shared.mp4");
            const fs::path sharedNarration = file("audio", "shared narration.mp3");
            const fs::path own = file("video", "own.mp4");
            const fs::path both = file("audio", "both.mp3");
            // Named in the spellings an older library may hold.
            const fs::path olderVideo = file("video", "older.mp4");
            const fs::path olderNarration = file("audio", "older narration.mp3");
            const fs::path ownOlderVideo = file("video", "own-older.mp4");
            const fs::path ownOlderNarration = file("audio", "own older.mp3");

            // The other copy: a board of its own whose concept points at the shared files.
            NodeInfo copyRoot = add("Copy");
            board(copyRoot, "Copy");
            NodeInfo copy = add("Copy of the concept", copyRoot);
            copy.videoTutorialURL = files::fileURL(sharedVideo);
            copy.audioNarrationURL = "file://" + sharedNarration.string();
            storeNodes->update(copy);
            NodeInfo olderCopy = add("Older copy", copyRoot);
            olderCopy.videoTutorialURL = "file:" + olderVideo.string();
            storeNodes->update(olderCopy);
            // A bare path is stored as it stands (the store reads back no media for a concept that
            // holds one, but the players take it for the file).
            NodeInfo handEdited = add("Hand-edited copy", copyRoot);
            handEdited.audioNarrationURL = olderNarration.string();
            storeNodes->update(handEdited);

            // What goes: the child, under it the second and third; with the regenerated concept or
            // with a concept past the first 2,000 of the deletion's subtree.
            NodeInfo root = add("Root");
            const KnowledgeGraphInfo graph = board(root);
            NodeInfo node = add("Node", root);
            if (way == Way::conceptPastTheFirst2000) {
                std::vector<NodeInfo> first;
                for (int i = 0; i < 2000; ++i)
                    first.push_back(NodeInfo::makeNew("n", node.id, 2, clock.now()));
                storeNodes->bulkCreateNodes(first);
            }
            NodeInfo child = add("Child", node);
            // The same files, their addresses spelled otherwise.
            child.videoTutorialURL =
                "file://localhost" + (media / "video" / "." / sharedVideo.filename()).string();
            child.audioNarrationURL =
                "file://localhost" + (media / "audio").string() + "/" + prefix + "shared%20narration.mp3";
            storeNodes->update(child);
            NodeInfo second = add("Second", child);
            second.videoTutorialURL = files::fileURL(own);
            second.audioNarrationURL = files::fileURL(both);
            storeNodes->update(second);
            NodeInfo third = add("Third", child);
            third.audioNarrationURL = "file://" + both.string();
            storeNodes->update(third);
            NodeInfo fourth = add("Fourth", child);
            fourth.videoTutorialURL = files::fileURL(olderVideo);
            fourth.audioNarrationURL = files::fileURL(olderNarration);
            storeNodes->update(fourth);
            NodeInfo fifth = add("Fifth", child);
            // The store reads back no media of a concept with an address it takes for no address
            // (a bare path, a space): only "file:/p" spellings can name files removed concepts hold.
            fifth.videoTutorialURL = "file:" + ownOlderVideo.string();
            fifth.audioNarrationURL = "file:" + (media / "audio").string() + "/" + prefix + "own%20older.mp3";
            storeNodes->update(fifth);
            const std::multiset<std::string> before = contentsUnderMedia();

            // Unreadable: both the addresses of the concepts outside a deletion not yet stored and
            // those of all stored concepts.
            if (!readable)
                nodes->failWhen([](const NodeRepositoryDouble::Call& call) {
                    return call.operation.starts_with("fetchMediaAddresses");
                });
            switch (way) {
                case Way::conceptAfterItsWindow:
                case Way::conceptPastTheFirst2000: {
                    const auto outcome = nodeDeletion->execute(node.id);
                    for (const fs::path& kept : {sharedVideo, sharedNarration, olderVideo, olderNarration})
                        EXPECT_EQ(files::readAll(kept), kept.filename().string())
                            << kept << " in its place while the deletion can be undone";
                    nodeDeletion->releaseMedia(outcome);
                    break;
                }
                case Way::subtree:
                    nodeDeletion->removeSubtree(node.id);
                    break;
                case Way::board:
                    EXPECT_TRUE(boardDeletion.execute(graph.id));
                    break;
                case Way::boards:
                    EXPECT_EQ(boardDeletion.executeAll({graph.id}), 1u);
                    break;
                case Way::regeneration:
                    regeneration.execute(node.id, ExpansionLevel::intermediate, provider, "gpt-4o", false,
                                         std::nullopt);
                    break;
            }
            nodes->failNothing();
            ASSERT_FALSE(storeNodes->fetch(child.id)) << "the removal was kept";
            ASSERT_TRUE(storeNodes->fetch(copy.id));

            for (const fs::path& kept : {sharedVideo, sharedNarration, olderVideo, olderNarration})
                EXPECT_EQ(files::readAll(kept), kept.filename().string()) << kept;
            const auto entries = log->entries();
            if (readable) {
                for (const fs::path& gone : {own, both, ownOlderVideo, ownOlderNarration})
                    EXPECT_FALSE(fs::exists(gone)) << gone;
                EXPECT_EQ(contentsUnderMedia().size(), before.size() - 4);
                EXPECT_TRUE(entries.empty());
            } else {
                EXPECT_EQ(contentsUnderMedia(), before) << "no file went";
                EXPECT_FALSE(entries.empty()) << "the files kept are logged";
                for (const auto& entry : entries) {
                    EXPECT_EQ(entry.level, LogLevel::warning);
                    EXPECT_NE(entry.details.value_or("").find("fetchMediaAddresses"), std::string::npos)
                        << entry.details.value_or("");
                }
            }
            // The next row starts from an empty store and empty media folders.
            controller->runUnitOfWork([&](StoreContext& ctx) {
                for (const char* table :
                     {"Node", "KnowledgeGraph", "ChatMessage", "Note", "NodeVersion", "Quiz"})
                    ctx.execute(std::string("DELETE FROM ") + table);
            });
            for (const char* folder : {"video", "audio"}) {
                fs::remove_all(media / folder);
                fs::create_directories(media / folder);
            }
        }
    }
}

TEST_F(DeleteNodeTest, OnlyFilesInsideTheMediaFoldersAreTouched) {
    TempDir elsewhere;
    const fs::path outside = elsewhere / "precious.txt";
    std::ofstream(outside) << "keep";
    fs::create_directories(elsewhere / "dir");
    fs::create_symlink(outside, media / "video" / "link.mp4");
    fs::create_directory_symlink(elsewhere.path(), media / "video" / "linked-folder");
    fs::create_directories(media / "video" / "folder.mp4");

    const std::vector<std::string> addresses = {
        "file://" + outside.string(),
        "file://" + (media / "video" / ".." / ".." / elsewhere.path().filename()).string() + "/precious.txt",
        "file://" + (media / "video" / "link.mp4").string(),
        "file://" + (media / "video" / "linked-folder" / "precious.txt").string(),
        "file://" + (media / "video" / "folder.mp4").string(),
        "file://" + (media / "video").string(),
        "file://" + (media / "video" / "..").string(),
        outside.string(),
        "https://example.com" + outside.string(),
        "file://otherhost" + outside.string(),
    };
    NodeInfo root = add("Root");
    for (const auto& address : addresses) {
        NodeInfo n = add("Imported", root);
        n.videoTutorialURL = address;
        n.audioNarrationURL = address;
        storeNodes->update(n);
        useCase.releaseMedia(useCase.execute(n.id));
    }
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink(media / "video" / "link.mp4"));
    EXPECT_TRUE(fs::is_directory(media / "video" / "folder.mp4"));
    EXPECT_TRUE(fs::is_directory(elsewhere / "dir"));
}

// The undo of a deletion writes back the concepts, their turns, notes and versions and returns
// the held files, all in one unit of work. A write that fails (a table refusing inserts) puts
// nothing back, keeps the held files for another try, is logged and says what could not be saved;
// once the fault is gone the same undo brings everything back.
TEST_F(DeleteNodeTest, RestoreBringsBackWhatTheDeletionTookOrNothing) {
    const auto storeDo = [&](const std::string& sql) {
        controller->runUnitOfWork([&](StoreContext& ctx) { ctx.execute(sql); });
    };
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "a write fails, then the fault goes" : "all written");
        const auto log = std::make_shared<RecordingLog>();
        DeleteNodeUseCase undoable{nodes,
                                   chats,
                                   notes,
                                   versions,
                                   quizzes,
                                   mediaCleanup,
                                   std::make_shared<SqliteUnitOfWork>(controller),
                                   log};
        NodeInfo root = add("Root");
        NodeInfo gone = add("Gone", root);
        gone.videoTutorialURL = mediaFile("video", failing ? "gone-failing.mp4" : "gone.mp4");
        storeNodes->update(gone);
        NodeInfo child = add("Child", gone);
        chat(child, "asked");
        notes->upsert(gone.id, "mine");
        version(gone, 1);
        const auto outcome = undoable.execute(gone.id);
        const fs::path video = pathOf(*gone.videoTutorialURL);
        ASSERT_FALSE(fs::exists(video));

        if (failing) {
            storeDo(
                "CREATE TRIGGER fault_note BEFORE INSERT ON Note BEGIN SELECT RAISE(ABORT, 'Note refused'); "
                "END");
            try {
                undoable.restore(outcome);
                ADD_FAILURE() << "the undo went through";
            } catch (const RestoreFailedError& e) {
                EXPECT_EQ(e.record(), DeletionRefusedError::Record::note);
                EXPECT_EQ(
                    e.userMessage(),
                    "This concept could not be brought back: its note could not be saved again. Try Undo "
                    "again while it is offered. Details are in Help \u203A Diagnostics.");
            }
            EXPECT_FALSE(storeNodes->fetch(gone.id)) << "nothing is put back";
            EXPECT_FALSE(storeNodes->fetch(child.id));
            EXPECT_TRUE(chats->fetchMessages(child.id).empty());
            EXPECT_FALSE(fs::exists(video));
            const auto entries = log->entries();
            ASSERT_EQ(entries.size(), 1u) << "the failure is logged";
            EXPECT_EQ(entries[0].level, LogLevel::error);
            EXPECT_EQ(entries[0].category, LogCategory::persistence);
            ASSERT_TRUE(entries[0].details);
            EXPECT_NE(entries[0].details->find(gone.id.toString()), std::string::npos) << *entries[0].details;
            EXPECT_NE(entries[0].details->find("Note refused"), std::string::npos) << *entries[0].details;
            storeDo("DROP TRIGGER fault_note");
        }
        undoable.restore(outcome);
        EXPECT_EQ(storeNodes->fetch(gone.id), std::optional<NodeInfo>(gone));
        EXPECT_TRUE(storeNodes->fetch(child.id).has_value());
        EXPECT_EQ(chats->fetchMessages(child.id).size(), 1u);
        EXPECT_EQ(notes->fetchNote(gone.id), std::optional<std::string>("mine"));
        EXPECT_EQ(versions->fetchVersions(gone.id).size(), 1u);
        EXPECT_TRUE(fs::exists(video)) << "the held file comes back";
    }
}

TEST_F(DeleteNodeTest, ParentCycleAndOversizedSubtree) {
    // Two nodes whose parents point at each other, beside a healthy board.
    NodeInfo root = add("Root");
    NodeInfo healthy = add("Healthy", root);
    NodeInfo a = add("A", root);
    NodeInfo b = add("B", a);
    a.parentId = b.id;
    storeNodes->update(a);
    const auto outcome = useCase.execute(a.id);
    EXPECT_EQ(outcome.deletedNodeCount, 2);
    EXPECT_TRUE(storeNodes->fetch(healthy.id).has_value());
    EXPECT_TRUE(storeNodes->fetch(root.id).has_value());

    // 2,100 nodes under one node: all go, with their records; the snapshot keeps 2,000.
    NodeInfo big = add("Big", root);
    std::vector<NodeInfo> batch;
    for (int i = 0; i < 2100; ++i) {
        NodeInfo n =
            NodeInfo::makeNew("n" + std::to_string(i), big.id, 2, kT0 + std::chrono::seconds(10000 + i));
        batch.push_back(n);
    }
    storeNodes->bulkCreateNodes(batch);
    chat(batch.back(), "last one");
    const auto bigOutcome = useCase.execute(big.id);
    EXPECT_EQ(bigOutcome.deletedNodeCount, 2101);
    EXPECT_EQ(bigOutcome.snapshot.nodes.size(), 2000u);
    EXPECT_EQ(rows("ChatMessage"), 0);
    EXPECT_EQ(rows("Node"), 2);
}

class DeleteBoardTest : public EditingFixture {
protected:
    DeleteBoardUseCase useCase{graphs, nodes, chats, notes, versions, quizzes, mediaCleanup};
};

TEST_F(DeleteBoardTest, UnknownBoardAndBoardWithoutRoot) {
    NodeInfo root = add("Root");
    board(root);
    EXPECT_FALSE(useCase.execute(Uuid::random()));
    EXPECT_EQ(rows("KnowledgeGraph"), 1);
    EXPECT_EQ(rows("Node"), 1);

    KnowledgeGraphInfo empty;
    empty.id = Uuid::random();
    empty.title = "Empty";
    graphs->createGraph(empty);
    EXPECT_TRUE(useCase.execute(empty.id));
    EXPECT_FALSE(graphs->fetchGraph(empty.id).has_value());
    EXPECT_EQ(rows("Node"), 1);
}

TEST_F(DeleteBoardTest, NothingOfTheBoardIsLeft) {
    NodeInfo otherRoot = add("Other");
    const KnowledgeGraphInfo other = board(otherRoot);
    chat(otherRoot, "stays");

    NodeInfo root = add("Root");
    const KnowledgeGraphInfo doomed = board(root);
    graphs->saveViewportState(ViewportState{std::nullopt, doomed.id, 1, 2, 3});
    NodeInfo child = add("Child", root);
    child.videoTutorialURL = mediaFile("video", "v.mp4");
    child.audioNarrationURL = mediaFile("audio", "a.mp3");
    storeNodes->update(child);
    std::vector<NodeInfo> batch;
    for (int i = 0; i < 2050; ++i)
        batch.push_back(NodeInfo::makeNew("n", child.id, 2, kT0 + std::chrono::hours(1)));
    storeNodes->bulkCreateNodes(batch);
    for (const NodeInfo* n : {&root, &child, &batch.back()}) {
        chat(*n, "x");
        notes->upsert(n->id, "note");
        version(*n, 1);
        quiz(*n);
    }

    EXPECT_TRUE(useCase.execute(doomed.id));
    EXPECT_EQ(rows("Node"), 1);
    EXPECT_EQ(rows("ChatMessage"), 1);
    EXPECT_EQ(rows("Note"), 0);
    EXPECT_EQ(rows("NodeVersion"), 0);
    EXPECT_EQ(rows("Quiz"), 0);
    EXPECT_EQ(rows("GraphViewportState"), 0);
    EXPECT_EQ(graphs->fetchAllGraphs(), std::vector<KnowledgeGraphInfo>{other});
    EXPECT_FALSE(fs::exists(media / "video" / "v.mp4"));
    EXPECT_FALSE(fs::exists(media / "audio" / "a.mp3"));
}

}  // namespace
}  // namespace kelvra::test::editing
