/*
 * Runs the SQLite repositories, the concept search, the unit of work and the schema upgrade
 * against real SQLite stores and checks what comes back. Most tests write through a repository,
 * sometimes damage the rows with plain SQL, and read them again through the repositories or by
 * counting rows. Within a test of the shared fixture, the repositories work on one controller, so
 * a row written by one is seen by the others and by the raw SQL helpers. Tests about caches,
 * locked stores or upgrades open a store in a temporary folder instead, and close one controller
 * before the next opens the same file, unless a failed opening is what they want.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "data/persistence/perform_on_controller.h"
#include "data/persistence/sqlite_analytics_event_repository.h"
#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/persistence/sqlite_token_usage_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/persistence/store_coding.h"
#include "data/persistence/store_schema.h"
#include "data/search/sqlite_concept_search.h"
#include "domain/utilities/search_folding.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "shared/text.h"
#include "support/temp_home.h"

using namespace kelvra;
using namespace std::chrono_literals;

namespace {

// One fixed base makes stored times and sort orders the same on every run. It is a whole number of
// seconds that a double holds exactly, so expected times can be written as this base plus an
// offset without rounding.
const TimePoint kT0 = fromReferenceSeconds(800000000.0);

// at(0s) is the instant at which the fixture's clock starts, so times given by a test and times
// stamped by a repository can be compared directly: after clock.advance(7s), a stamped row carries
// kT0 + 7s.
TimePoint at(std::chrono::seconds s) {
    return kT0 + s;
}

// Depth is taken as given and not worked out from the parent, and the parent need not be stored.
// Tests use this freedom to build orphans, cycles and nodes inserted before their parents, so a
// caller that wants a well-formed tree has to pass matching depths itself.
NodeInfo makeNode(std::string title, std::optional<Uuid> parent, std::int64_t depth, TimePoint created) {
    return NodeInfo::makeNew(std::move(title), parent, depth, created);
}

// Every repository over one private in-memory store, with a test clock.
class StoreFixture : public ::testing::Test {
protected:
    // Stays the first member: C++ initialises members in the order of their declaration, and every
    // repository below is built from this controller.
    std::shared_ptr<PersistenceController> controller = std::make_shared<PersistenceController>(true);
    // Has to be declared before the repositories that take it. They read it at each write, so
    // advancing it in the middle of a test changes the times stamped from then on.
    ManualTimeSource clock{kT0};
    // The same search object goes to the node repository and to the tests, so searches run on the
    // instance that the node repository was given, not on a second one with layouts of its own.
    std::shared_ptr<SqliteConceptSearch> storeSearch = std::make_shared<SqliteConceptSearch>(controller);
    SqliteNodeRepository nodes{controller, storeSearch};
    // A plain alias for the shared search, declared after it because the reference is bound during
    // construction.
    SqliteConceptSearch& search = *storeSearch;
    SqliteGraphRepository graphs{controller};
    SqliteNodeVersionRepository versions{controller};
    SqliteNoteRepository notes{controller, clock};
    SqliteQuizRepository quizzes{controller, clock};
    SqliteChatRepository chats{controller};
    SqliteTokenUsageRepository usage{controller};
    SqliteAnalyticsEventRepository events{controller, clock};

    // The id of a concept stored for notes to hang on.
    Uuid storedNode() {
        const NodeInfo n = makeNode("n", std::nullopt, 0, kT0);
        nodes.create(n);
        return n.id;
    }
    // Writes a row the way a damaged or foreign store could hold it.
    void raw(const std::string& sql) {
        // Goes through the fixture's own controller, so the change is committed before the next
        // repository call reads it. The statement is taken as finished SQL text: values are
        // spliced in by the caller, who must quote them.
        controller->runUnitOfWork([&](StoreContext& ctx) { ctx.execute(sql); });
    }
    // Counts what the table really holds, including rows that the repositories skip when reading.
    // This is how a test tells a skipped row from a deleted one, or shows that a refused write
    // left nothing behind.
    std::int64_t rows(const std::string& table) {
        return controller->runUnitOfWork([&](StoreContext& ctx) {
            // The table name is joined into the text because SQLite binds values, not identifiers.
            // Callers pass literal table names.
            auto q = ctx.prepare("SELECT count(*) FROM " + table);
            q.step();
            return q.integerOr(0, 0);
        });
    }
    // Gives the first column of the first row as text. An empty result and a NULL column both come
    // out as nullopt, so a test that uses it to prove a column is NULL must be sure that the row
    // exists.
    std::optional<std::string> column(const std::string& sql) {
        return controller->runUnitOfWork([&](StoreContext& ctx) -> std::optional<std::string> {
            auto q = ctx.prepare(sql);
            if (!q.step()) return std::nullopt;
            return q.text(0);
        });
    }
};

// Runs the callable and hands the RepositoryError back by value, so a test can compare its kind,
// its text or the whole error. An exception of another type is not caught here and fails the test
// through the framework.
template <class F>
RepositoryError repositoryErrorOf(F&& f) {
    try {
        f();
    } catch (const RepositoryError& e) {
        return e;
    }
    // ADD_FAILURE marks the test as failed without leaving the function. The fatal macros contain
    // a plain return and cannot be used in a function that returns a value, which is why an error
    // object is still returned below.
    ADD_FAILURE() << "expected a RepositoryError";
    return RepositoryError::invalidInput("none raised");
}

// A controller whose store could not be opened (its folder is held by another controller).
struct UnavailableStore {
    // The order of the members carries the set-up: the folder exists first, the holder opens the
    // store in it, and only then does the second controller try the same path and fail.
    // Destruction runs backwards, so both controllers are released before the folder goes.
    test::TempDir dir;
    PersistenceController holder{dir / "Kelvra.sqlite"};
    std::shared_ptr<PersistenceController> controller =
        std::make_shared<PersistenceController>(dir / "Kelvra.sqlite");
};

}  // namespace

// ---- unit of work and error translation ---------------------------------------------------

TEST(PerformOnController, RepositoryErrorsPassAndStoreFailuresBecomePersistenceErrors) {
    UnavailableStore store;
    ASSERT_TRUE(store.controller->loadFailure());
    // With no open store the call has to fail with the load failure as its text, word for word.
    // Only what() puts the "Storage error: " prefix in front, so code that shows text() and code
    // that logs what() see different strings.
    auto e = repositoryErrorOf([&] { performOnController(*store.controller, [](StoreContext&) {}); });
    EXPECT_EQ(e.kind(), RepositoryError::Kind::persistenceError);
    EXPECT_EQ(e.text(), *store.controller->loadFailure());
    EXPECT_EQ(std::string(e.what()), "Storage error: " + *store.controller->loadFailure());

    PersistenceController c(true);
    const Uuid id = Uuid::random();
    auto passed = repositoryErrorOf([&] {
        performOnController(c, [&](StoreContext&) -> int { throw RepositoryError::duplicateId("Node", id); });
    });
    // The whole error is compared, not just its kind: an error thrown inside the block must come
    // out with the same entity and id, and not wrapped as a persistence error.
    EXPECT_EQ(passed, RepositoryError::duplicateId("Node", id));
}

TEST_F(StoreFixture, AnImportLikeUnitCommitsAllOrNothing) {
    NodeInfo root = makeNode("Root", std::nullopt, 0, at(0s));
    KnowledgeGraphInfo board{Uuid::random(), root.id, "Board", at(0s), at(0s), std::nullopt, false};
    graphs.createGraph(board);
    // Repository operations inside one unit join it: the duplicate board fails the whole unit.
    EXPECT_THROW(performOnController(*controller,
                                     [&](StoreContext&) {
                                         // This insert succeeds by itself. Its two rows have to
                                         // disappear only because the following createGraph throws
                                         // inside the same unit, which would not happen if each
                                         // repository call committed on its own.
                                         nodes.bulkCreateNodes({root, makeNode("Child", root.id, 1, at(1s))});
                                         graphs.createGraph(board);
                                     }),
                 RepositoryError);
    // No node is left from the failed unit, while the board written before it is still there. The
    // rollback therefore reaches back to the start of the unit and no further.
    EXPECT_EQ(rows("Node"), 0);
    EXPECT_EQ(graphs.countGraphs(), 1);
}

TEST_F(StoreFixture, UnitOfWorkCommitsTheRepositoriesWritesOnceOrNotAtAll) {
    int commits = 0;
    // Counting calls of this hook counts commits. A unit that throws must leave the count at 0,
    // and a unit with four repository writes must bring it to 1, not 4.
    controller->setPostSaveHook([&] { ++commits; });
    SqliteUnitOfWork unit(controller);
    NodeInfo root = makeNode("Root", std::nullopt, 0, at(0s));
    KnowledgeGraphInfo board{Uuid::random(), root.id, "Board", at(0s), at(0s), std::nullopt, false};
    // Puts one row in each of four tables, so the sum of their counts is 0 after a rollback and 4
    // after a commit. The node comes before the note because a note is refused when its concept is
    // not stored.
    auto writeBoard = [&] {
        graphs.createGraph(board);
        nodes.bulkCreateNodes({root});
        chats.bulkCreate({{Uuid::random(), root.id, ChatRole::user, "Why?", at(1s), {}}});
        notes.upsertAll({{root.id, "note"}});
    };

    // The block's own failure passes unchanged and takes every write of the unit with it.
    struct Stop {};
    // Stop does not derive from std::exception, so this also shows that rollback and passing on do
    // not depend on the type of what the block throws.
    EXPECT_THROW(unit.perform([&] {
        writeBoard();
        throw Stop{};
    }),
                 Stop);
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(rows("KnowledgeGraph") + rows("Node") + rows("ChatMessage") + rows("Note"), 0);

    commits = 0;
    unit.perform(writeBoard);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(rows("KnowledgeGraph") + rows("Node") + rows("ChatMessage") + rows("Note"), 4);

    // A repository failure inside comes out as the repository raised it.
    auto duplicate = repositoryErrorOf([&] { unit.perform([&] { graphs.createGraph(board); }); });
    // The board was stored by the successful unit above, so creating it again raises duplicateId.
    // Seeing that kind here means perform() did not turn it into a persistence error.
    EXPECT_EQ(duplicate.kind(), RepositoryError::Kind::duplicateId);

    UnavailableStore unavailable;
    SqliteUnitOfWork closed(unavailable.controller);
    bool ran = false;
    auto e = repositoryErrorOf([&] { closed.perform([&] { ran = true; }); });
    // The failure has to be raised before the block is entered. The flag shows this: a block that
    // ran without a store could already have had effects outside the database that no rollback
    // would undo.
    EXPECT_EQ(e.kind(), RepositoryError::Kind::persistenceError);
    EXPECT_FALSE(ran);
}

// Covers both bulk writers under the commit counter: a list costs one commit whatever its length,
// and an empty list costs none.
TEST_F(StoreFixture, BulkChatAndNoteWritesKeepOrderInOneCommit) {
    const Uuid a = storedNode(), b = storedNode();
    int commits = 0;
    controller->setPostSaveHook([&] { ++commits; });
    // The first two turns have the same time, so sorting by time cannot separate them and their
    // order has to come from the order of insertion. The third belongs to the other concept and
    // must not show up in the read of the first.
    std::vector<ChatMessage> turns = {{Uuid::random(), a, ChatRole::user, "first", at(1s), {"socratic"}},
                                      {Uuid::random(), a, ChatRole::assistant, "second", at(1s), {}},
                                      {Uuid::random(), b, ChatRole::system, "other", at(0s), {}}};
    chats.bulkCreate(turns);
    // The empty list must not open a commit of its own: the count below is still 1, which is the
    // commit of the three turns.
    chats.bulkCreate({});
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(chats.fetchMessages(a),
              (std::vector<ChatMessage>{turns[0], turns[1]}));  // same time: insertion order

    // Gives one of the two concepts a note beforehand, so the list below meets three situations at
    // once: a new note, an existing note and a concept named twice.
    notes.upsert(b, "kept row");
    clock.advance(7s);
    // The single upsert above was a commit too, so the count starts again before the list is
    // written.
    commits = 0;
    notes.upsertAll({{a, "draft"}, {b, "b again"}, {a, "final"}});
    notes.upsertAll({});
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(rows("Note"), 2);
    // The last text for a repeated concept wins: "final" replaces "draft" within the same call.
    // Both records carry kT0 + 7s, which shows that the existing row had its time renewed as well.
    EXPECT_EQ(notes.fetchNotes({a, b}),
              (std::vector<NoteRecord>{{a, "final", kT0 + 7s}, {b, "b again", kT0 + 7s}}));
}

// ---- nodes -------------------------------------------------------------------------------

// Changes of one node made at the same time from several threads, each of its own field, all
// stay: the store reads and writes in one unit of work, where a fetch and an update one after the
// other would lose some.
TEST_F(StoreFixture, ModifyingANodeKeepsChangesMadeAtTheSameTime) {
    const NodeInfo node = makeNode("n", std::nullopt, 0, at(0s));
    nodes.create(node);
    // Each thread changes one field 50 times, so every one of the four fields must have moved by
    // exactly 50. A lost update would leave its field short and so show which kind of change was
    // overwritten.
    constexpr int kThreads = 4, kRounds = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes, and ends,
        // while the threads still run. Everything captured by reference stays alive until the
        // joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // The callback has to work on the node that modify() hands it. Using the copy
                // taken before the threads started would write old values over the other threads'
                // fields.
                nodes.modify(node.id, [t](NodeInfo& n) {
                    if (t == 0) ++n.depth;
                    if (t == 1) n.title += "x";
                    if (t == 2) n.generationSkillNames.push_back("s");
                    if (t == 3) n.content = n.content.value_or("") + "y";
                });
            }
        });
    }
    for (auto& th : threads) th.join();
    const NodeInfo after = nodes.fetch(node.id).value();
    EXPECT_EQ(after.depth, kRounds);
    // The title starts as the single letter "n", so 50 additions give 51 characters.
    EXPECT_EQ(after.title.size(), 1u + kRounds);
    EXPECT_EQ(after.generationSkillNames.size(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(after.content.value_or("").size(), static_cast<std::size_t>(kRounds));
    // For an id that is not stored, modify() returns false and raises no error, unlike update(),
    // which reports notFound.
    EXPECT_FALSE(nodes.modify(Uuid::random(), [](NodeInfo& n) { n.title = "never"; }));
}

TEST_F(StoreFixture, NodeRoundTripsEveryFieldAndGuardsIds) {
    // The parent is a random id with no row. Creating a node does not need its parent to be
    // stored, which is what lets orphans exist in the ancestor tests.
    NodeInfo n = makeNode("Photosynthesis", Uuid::random(), 3, at(5s));
    n.content = "Light **to** sugar";
    n.previewHint = "How plants eat";
    n.state = NodeState::flagged;
    n.generationLevel = ExpansionLevel::advanced;
    n.generationSkillNames = {"socratic", "examples"};
    n.iconName = "leaf";
    // Between them the two links leave out each optional part once, so an absent part has to come
    // back as absent and not as empty text.
    n.links = {ConceptLink{"https://example.org/a", "A", std::nullopt},
               ConceptLink{"https://example.org/b", {}, "web"}};
    n.videoTutorialURL = "file:///home/u/video.mp4";
    n.videoJobID = "job-1";
    n.videoStatus = MediaStatus::processing;
    VideoComposeOptions options;
    options.style = VideoStyle::anime;
    options.seed = 7;
    n.videoComposeOptions = options;
    n.videoTrailer = "Coming soon";
    n.audioNarrationURL = "file:///home/u/a.m4a";
    n.audioStatus = MediaStatus::ready;
    n.includeInCourse = false;
    n.wantVideo = true;
    n.isLocked = true;
    n.lockSetAt = at(7s);
    n.lastUnlockedAt = at(6s) + 123456789ns;
    // The odd nanoseconds test the precision of the stored times. At about 800,000,000 seconds
    // neighbouring doubles lie roughly 119 ns apart, so a time kept as seconds in a double would
    // lose the extra 1 ns and the comparison below would fail.
    n.updatedAt = at(9s) + 1ns;
    nodes.create(n);
    EXPECT_EQ(nodes.fetch(n.id), n);
    EXPECT_EQ(nodes.fetch(Uuid::random()), std::nullopt);

    NodeInfo clash = makeNode("Other", std::nullopt, 0, at(1s));
    // A different node under an id already in use. The create must be refused, and the read that
    // follows shows that the first row was not overwritten on the way.
    clash.id = n.id;
    EXPECT_EQ(repositoryErrorOf([&] { nodes.create(clash); }), RepositoryError::duplicateId("Node", n.id));
    EXPECT_EQ(nodes.fetch(n.id), n);

    NodeInfo missing = makeNode("Missing", std::nullopt, 0, at(1s));
    EXPECT_EQ(repositoryErrorOf([&] { nodes.update(missing); }),
              RepositoryError::notFound("Node", missing.id));
    // A failed update must not turn into an insert, so the missing node is looked for again
    // afterwards.
    EXPECT_EQ(nodes.fetch(missing.id), std::nullopt);

    n.title = "Renamed";
    // Emptied fields have to be written too. An update that passed over empty lists or unset
    // options would leave the old links and video options in the row, and the comparison after the
    // update would find them.
    n.links.clear();
    n.videoComposeOptions.reset();
    nodes.update(n);
    EXPECT_EQ(nodes.fetch(n.id), n);
    EXPECT_EQ(rows("Node"), 1);
}

// Many nodes stored at once (many to a statement) come back whole and in their order, however
// their number falls across the statements.
TEST_F(StoreFixture, NodesStoredAtOnceComeBackWholeInTheirOrder) {
    for (std::size_t count : {std::size_t{1}, std::size_t{17}, std::size_t{256 + 16 + 3}}) {
        SCOPED_TRACE(count);
        // The fixture's store lives through all three rounds, so the rows of the previous round
        // have to go before the next count is checked.
        raw("DELETE FROM Node");
        std::vector<NodeInfo> made;
        for (std::size_t i = 0; i < count; ++i) {
            // The list is still empty when i is 0, so the first node becomes the root and front()
            // is read only from the second node on. The rest are direct children of that root.
            NodeInfo n =
                makeNode("Concept " + std::to_string(i), i ? std::optional(made.front().id) : std::nullopt,
                         i ? 1 : 0, at(std::chrono::seconds(i)));
            // The different divisors give neighbouring rows different sets of filled fields, so a
            // value bound to the wrong row or column shows up. Row 11, for example, has content, a
            // hint, a generation level, an icon and a video address, but no link and no lock.
            if (i % 2) n.content = "Explained " + std::to_string(i);
            if (i % 3) n.previewHint = "Hint " + std::to_string(i);
            n.state = i % 4 ? NodeState::expanded : NodeState::preview;
            if (i % 5) n.generationLevel = ExpansionLevel::beginner;
            n.generationSkillNames = {"skill " + std::to_string(i % 7)};
            if (i % 6) n.iconName = "leaf";
            if (i % 8 == 1) n.links = {ConceptLink{"https://example.org/" + std::to_string(i), "A", "web"}};
            if (i % 9 == 2) n.videoTutorialURL = "file:///v/" + std::to_string(i) + ".mp4";
            n.isLocked = i % 10 == 3;
            if (n.isLocked) n.lockSetAt = at(std::chrono::seconds(i + 1));
            n.updatedAt = at(std::chrono::seconds(2 * i)) + 1ns;
            made.push_back(std::move(n));
        }
        nodes.bulkCreateNodes(made);
        // Compares whole nodes and their positions: the read returns them in the order in which
        // they were inserted, across however many statements that took.
        EXPECT_EQ(nodes.fetchAllNodes(), made);
        EXPECT_EQ(rows("Node"), static_cast<std::int64_t>(count)) << "no row more";
    }
}

TEST_F(StoreFixture, ChildrenAreTheTwentyOldestOldestFirst) {
    NodeInfo parent = makeNode("P", std::nullopt, 0, at(0s));
    nodes.create(parent);
    std::vector<int> seconds(25);
    for (int i = 0; i < 25; ++i) seconds[i] = i + 1;
    // The fixed seed mixes insertion order in the same way on each run. Without the shuffle, rows
    // returned in storage order would pass as sorted by creation time.
    std::shuffle(seconds.begin(), seconds.end(), std::mt19937(3));
    std::vector<NodeInfo> batch;
    for (int s : seconds)
        batch.push_back(makeNode("c" + std::to_string(s), parent.id, 1, at(std::chrono::seconds(s))));
    nodes.bulkCreateNodes(batch);
    auto children = nodes.fetchChildren(parent.id);
    // Of the 25 children the read returns 20, and they must be c1 to c20. Taking the first 20
    // stored rows and sorting them afterwards would give 20 as well, but not these.
    ASSERT_EQ(children.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(children[i].title, "c" + std::to_string(i + 1));
    EXPECT_TRUE(nodes.fetchChildren(children[0].id).empty());
}

TEST_F(StoreFixture, SubtreeCountPageAndDelete) {
    NodeInfo root = makeNode("root", std::nullopt, 0, at(0s));
    NodeInfo late = makeNode("late child", root.id, 1, at(20s));
    NodeInfo early = makeNode("early child", root.id, 1, at(10s));
    NodeInfo grand = makeNode("grandchild", late.id, 2, at(5s));
    NodeInfo otherRoot = makeNode("other board", std::nullopt, 0, at(1s));
    NodeInfo otherChild = makeNode("other child", otherRoot.id, 1, at(2s));
    // Grandchild and child are stored before the root, with rows of another board in between, so a
    // walk that relied on parents being stored first, or on one board's rows lying together, would
    // miss some.
    nodes.bulkCreateNodes({grand, late, root, otherChild, early, otherRoot});

    // The count includes the starting node: root, two children and one grandchild make 4, and the
    // late child with its grandchild makes 2. An unknown id counts 0 and is no error.
    EXPECT_EQ(nodes.countNodes(root.id), 4);
    EXPECT_EQ(nodes.countNodes(late.id), 2);
    EXPECT_EQ(nodes.countNodes(Uuid::random()), 0);

    auto titles = [](const std::vector<NodeInfo>& list) {
        std::vector<std::string> out;
        for (const auto& n : list) out.push_back(n.title);
        return out;
    };
    using V = std::vector<std::string>;
    // Depth sorts before creation time. The grandchild is older (5s) than both children (10s and
    // 20s) and still comes last, so a reader can rely on meeting a parent before its children in a
    // well-formed tree.
    EXPECT_EQ(titles(nodes.fetchNodes(root.id, 0, 2000)),
              (V{"root", "early child", "late child", "grandchild"}));
    // The arguments are an offset and a limit into that same order: skipping one row and taking
    // two gives the two children. An offset at or past the end gives an empty page.
    EXPECT_EQ(titles(nodes.fetchNodes(root.id, 1, 2)), (V{"early child", "late child"}));
    EXPECT_EQ(titles(nodes.fetchNodes(root.id, 4, 10)), V{});
    EXPECT_EQ(titles(nodes.fetchNodes(root.id, 100, 10)), V{});
    EXPECT_TRUE(nodes.fetchNodes(Uuid::random(), 0, 2000).empty());

    EXPECT_EQ(nodes.deleteNode(Uuid::random()), 0);
    // The return value is the number of removed nodes, counting the starting one. An unknown id
    // above gives 0, and the other board's two rows remain.
    EXPECT_EQ(nodes.deleteNode(root.id), 4);
    EXPECT_EQ(nodes.fetch(grand.id), std::nullopt);
    EXPECT_EQ(nodes.countNodes(otherRoot.id), 2);
    EXPECT_EQ(rows("Node"), 2);
}

TEST_F(StoreFixture, ParentCycleEndsTheWalk) {
    NodeInfo a = makeNode("a", std::nullopt, 0, at(0s));
    NodeInfo b = makeNode("b", a.id, 1, at(1s));
    NodeInfo c = makeNode("c", b.id, 2, at(2s));
    a.parentId = c.id;  // the root's own parent is one of its descendants
    nodes.bulkCreateNodes({a, b, c});
    // From any of the three nodes the links lead round to the other two, and each node must be
    // taken once: the count is 3 and the walk ends. The deletion uses the same reach, so starting
    // at c empties the table.
    EXPECT_EQ(nodes.countNodes(a.id), 3);
    EXPECT_EQ(nodes.countNodes(b.id), 3);
    EXPECT_EQ(nodes.fetchNodes(b.id, 0, 2000).size(), 3u);
    EXPECT_EQ(nodes.deleteNode(c.id), 3);
    EXPECT_EQ(rows("Node"), 0);
}

// The one-query ancestor walk gives what the step-by-step walk of the interface gives, on the
// shapes a store can hold: a chain, a root, an unknown id, a parent that is gone, a cycle walked
// round until the cap, a chain longer than the cap, duplicated ids and an undecodable parent link.
TEST_F(StoreFixture, AncestorsInOneQueryMatchTheWalkStepByStep) {
    // Builds N0 to N250, where each node's parent is the one before it. N10 therefore has 10
    // ancestors, and N250 has more than the 203 steps the cases allow.
    std::vector<NodeInfo> chain{makeNode("N0", std::nullopt, 0, at(0s))};
    for (int i = 1; i <= 250; ++i)
        chain.push_back(makeNode("N" + std::to_string(i), chain.back().id, i, at(1s)));
    // X and Y are each other's parent, so the walk from X goes Y, X, Y and so on, and ends only at
    // the step limit. Unlike the subtree walk, this one returns repeated nodes.
    NodeInfo x = makeNode("X", std::nullopt, 1, at(0s));
    NodeInfo y = makeNode("Y", x.id, 2, at(0s));
    x.parentId = y.id;
    NodeInfo orphan = makeNode("orphan", Uuid::random(), 3, at(0s));
    NodeInfo belowOrphan = makeNode("below orphan", orphan.id, 4, at(0s));
    // Two rows share one id but hang in different places: the first below N2, the copy below N5.
    // The expected four ancestors are the twin, N2, N1 and N0, while following the copy would give
    // seven.
    NodeInfo twin = makeNode("twin", chain[2].id, 3, at(0s));
    NodeInfo twinCopy = twin;
    twinCopy.title = "twin copy";
    twinCopy.parentId = chain[5].id;
    NodeInfo belowTwin = makeNode("below twin", twin.id, 4, at(0s));
    nodes.bulkCreateNodes(chain);
    nodes.bulkCreateNodes({x, y, orphan, belowOrphan, twin, twinCopy, belowTwin});
    raw("INSERT INTO Node (id, parentId, title, depth) VALUES ('" + Uuid::random().toString() +
        "', 'not-a-uuid', 'bad link', 1)");
    // The row's id was made at random inside the SQL text, so it has to be read back from the
    // table before the walk can start from it.
    const Uuid badLink = Uuid::parse(*column("SELECT id FROM Node WHERE title = 'bad link'")).value();

    struct Case {
        std::string name;
        Uuid start;
        int maxSteps;
        std::size_t size;
    };
    // Size pins the expected number of ancestors as well, since comparing two walks with each
    // other would not notice both being wrong in the same way.
    const std::vector<Case> cases{
        {"chain", chain[10].id, 203, 10},
        {"root", chain[0].id, 203, 0},
        {"unknown", Uuid::random(), 203, 0},
        {"parent gone", belowOrphan.id, 203, 1},
        {"cycle", x.id, 203, 203},
        {"longer than the cap", chain[250].id, 203, 203},
        {"duplicated id", belowTwin.id, 203, 4},
        {"no steps", chain[10].id, 0, 0},
        {"bad parent link", badLink, 203, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The qualified call runs the base class's own walk and not the override, although the
        // object is the SQLite repository. The unqualified call two lines below runs the one-query
        // form, so both work on the same rows.
        const std::vector<NodeInfo> walked = nodes.NodeRepository::fetchAncestors(c.start, c.maxSteps);
        EXPECT_EQ(walked.size(), c.size);
        EXPECT_EQ(nodes.fetchAncestors(c.start, c.maxSteps), walked);
    }
    // Ancestors come farthest first and nearest last. From N250, 203 steps lead from N249 down to
    // N47 (250 - 203), so N47 is the front, and the direct parent stands at the back.
    EXPECT_EQ(nodes.fetchAncestors(chain[250].id, 203).front().title, "N47");
    EXPECT_EQ(nodes.fetchAncestors(belowTwin.id, 203).back().title, "twin");

    std::stop_source stop;
    // The stop is requested before the call, so the walk has to notice it and throw instead of
    // returning a short list that would look complete.
    stop.request_stop();
    EXPECT_THROW(nodes.fetchAncestors(chain[3].id, 203, stop.get_token()), CancellationError);
}

// The search's light read gives the nodes of fetchNodes(), in its order and under its cap, with
// the searched fields as stored: here on a tree whose root's parent link loops back into it, with
// a node without a creation time, a flagged node and a row without a usable id.
TEST_F(StoreFixture, SearchRowsFollowFetchNodes) {
    NodeInfo a = makeNode("a", std::nullopt, 0, at(0s));
    NodeInfo b = makeNode("b", a.id, 1, at(30s));
    NodeInfo c = makeNode("c", a.id, 1, at(10s));
    NodeInfo d = makeNode("d", b.id, 2, at(1s));
    NodeInfo e = makeNode("e", c.id, 2, at(2s));
    a.parentId = e.id;  // a cycle of parent links through the root
    b.content = "Some explanation";
    c.state = NodeState::flagged;
    d.state = NodeState::generating;
    nodes.bulkCreateNodes({d, a, e, b, c});
    // This row has no creation time. It sorts before its dated siblings at depth 1, which the
    // expected titles below show.
    raw("INSERT INTO Node (id, parentId, title, depth) VALUES ('" + Uuid::random().toString() + "', '" +
        a.id.toString() + "', 'no time', 1)");
    raw("INSERT INTO Node (id, parentId, title, depth) VALUES ('not-a-uuid', '" + a.id.toString() +
        "', 'bad id', 1)");

    // Builds the expected rows from fetchNodes(), so order, limit and field values are all tied to
    // that read. A change to the order there has to be made in the search's read as well.
    auto expected = [&](const Uuid& root, std::int64_t limit) {
        std::vector<NodeSearchRow> out;
        for (const auto& n : nodes.fetchNodes(root, 0, limit))
            out.push_back({n.id, n.parentId, n.title, n.content, n.state});
        return out;
    };
    auto titles = [](const std::vector<NodeSearchRow>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.title);
        return out;
    };
    using V = std::vector<std::string>;
    // At depth 1 the undated row comes first, then c (10s) before b (30s). At depth 2, d (1s)
    // comes before e (2s) although its parent is the later one: siblings are not grouped by
    // parent.
    EXPECT_EQ(titles(search.fetchSearchRows(a.id, 2000)), (V{"a", "no time", "c", "b", "d", "e"}));
    // The starting points c and e lie inside the cycle, so their walks run over the root and back
    // down. The unknown id has to give an empty result at each limit, and the limit of 0 has to do
    // so for each start.
    for (const Uuid& root : {a.id, c.id, e.id, Uuid::random()}) {
        for (std::int64_t limit : {2000, 3, 1, 0}) {
            EXPECT_EQ(search.fetchSearchRows(root, limit), expected(root, limit)) << limit;
        }
    }
    const auto rows = search.fetchSearchRows(a.id, 2000);
    EXPECT_EQ(rows[3].content, "Some explanation");
    EXPECT_EQ(rows[2].state, NodeState::flagged);
    // The root's parent link is returned as stored, although it points into the root's own
    // subtree. Anything that climbs by parentId has to expect such a loop.
    EXPECT_EQ(rows[0].parentId, e.id);

    // The plain search's form, built on fetchNodes(), gives the same rows.
    struct PlainNodes final : NodeRepository {
        // Only fetchNodes() passes on to the real store. The other overrides do nothing or return
        // empty results, so a scan that rested on one of them would come out empty and fail the
        // comparison.
        SqliteNodeRepository& store;
        explicit PlainNodes(SqliteNodeRepository& s) : store(s) {}
        void create(const NodeInfo&) override {}
        void bulkCreateNodes(const std::vector<NodeInfo>&) override {}
        std::optional<NodeInfo> fetch(const Uuid&) override { return std::nullopt; }
        std::vector<NodeInfo> fetchChildren(const Uuid&) override { return {}; }
        std::int64_t countNodes(const Uuid&) override { return 0; }
        std::vector<NodeInfo> fetchNodes(const Uuid& id, std::int64_t offset, std::int64_t limit) override {
            return store.fetchNodes(id, offset, limit);
        }
        std::vector<NodeInfo> fetchAllNodes() override { return {}; }
        void update(const NodeInfo&) override {}
        std::int64_t deleteNode(const Uuid&) override { return 0; }
    };
    NodeStoreScan plain{std::make_shared<PlainNodes>(nodes)};
    EXPECT_EQ(plain.fetchSearchRows(a.id, 4), search.fetchSearchRows(a.id, 4));

    // The read of many boards at once gives each board what its own read gives. More rows make
    // the walk's order matter: two rows with one id (which of them is taken), siblings created at
    // the same time (ties of the sort keep the walk's order), and a second, separate board.
    NodeInfo dTwin = d;
    // The copy keeps d's id and parent, is stored later and is one second older. The expected list
    // further down holds "d twin" and no "d", so one of the two rows is taken and the other left
    // out.
    dTwin.title = "d twin";
    dTwin.createdAt = at(0s);
    NodeInfo f = makeNode("f", c.id, 2, at(2s));
    NodeInfo g = makeNode("g", c.id, 2, at(2s));
    // Ties of creation time: the parent index orders by id, so the walk takes f, e, g (stored
    // e, g, f).
    f.id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    g.id = *Uuid::parse("FFFFFFFF-0000-4000-8000-000000000001");
    // Hangs below the id that two rows share, so it must appear once and not once for each of
    // them.
    NodeInfo h = makeNode("h", d.id, 3, at(5s));
    NodeInfo other = makeNode("other", std::nullopt, 0, at(0s));
    NodeInfo otherChild = makeNode("other child", other.id, 1, at(1s));
    nodes.bulkCreateNodes({g, dTwin, h, other, f, otherChild});
    raw("INSERT INTO Node (id, parentId, title, depth) VALUES ('" + Uuid::random().toString() + "', '" +
        other.id.toString() + "', 'other no time', 1)");

    // Mixes separate boards, starting points inside another board, an unknown id and one board
    // asked for twice. Results belong to positions in this list, so the repeated board has to be
    // answered twice and the unknown one by an empty entry.
    const std::vector<Uuid> roots{a.id, other.id, c.id, Uuid::random(), e.id, a.id, b.id};
    for (std::int64_t limit : {2000, 5, 1, 0}) {
        const auto boards = search.fetchSearchRowsOfBoards(roots, limit);
        ASSERT_EQ(boards.size(), roots.size());
        for (std::size_t i = 0; i < roots.size(); ++i) {
            EXPECT_EQ(boards[i], search.fetchSearchRows(roots[i], limit))
                << "root " << i << ", limit " << limit;
        }
    }
    // Reads depth by depth: the copy of d is oldest at depth 2, then f, e and g share 2s and keep
    // the walk's order, and h follows at depth 3.
    EXPECT_EQ(titles(search.fetchSearchRowsOfBoards(roots, 2000)[0]),
              (V{"a", "no time", "c", "b", "d twin", "f", "e", "g", "h"}));
    EXPECT_TRUE(search.fetchSearchRowsOfBoards({}, 2000).empty());
    EXPECT_EQ(plain.fetchSearchRowsOfBoards({a.id, other.id}, 4),
              search.fetchSearchRowsOfBoards({a.id, other.id}, 4));
}

// The bounded read of the search holds, in each board's order, the best hits over all the boards
// (title equal, title containing, explanation containing; then by title rank, board and place)
// with their explanations, and the rows on their way to the root; its layouts and the text index
// follow every kind of change to the node table.
TEST_F(StoreFixture, SearchHitsHoldTheBestMatchesAndTheirAncestors) {
    NodeInfo root = makeNode("Plants", std::nullopt, 0, at(0s));
    NodeInfo leaf = makeNode("Leaf", root.id, 1, at(1s));
    NodeInfo cell = makeNode("Cell wall", leaf.id, 2, at(2s));
    cell.content = "Photosynthesis happens in the CHLOROPLAST.";
    NodeInfo turkish = makeNode("K\xC4\xB0LO", leaf.id, 2, at(3s));  // lowers to "ki" + dot + "lo"
    NodeInfo kelvin = makeNode(
        "\xE2\x84\xAA"
        "elvin scale",
        root.id, 1, at(4s));  // the Kelvin sign lowers to k
    // Quotes, dashes, a percent sign, brackets and a star mean something to SQL patterns or to the
    // text index's query language. The needles taken from this title must be matched as plain
    // characters.
    NodeInfo quoted = makeNode("Say \"cheese\" -- 100% (a|b)*", root.id, 1, at(5s));
    // A flagged node may count as a hit only when the query asks for flagged ones. The check below
    // runs both ways, so this row has to appear and disappear.
    quoted.state = NodeState::flagged;
    NodeInfo accented = makeNode(
        "\xC3\x89"
        "COLE normale",
        root.id, 1, at(6s));
    NodeInfo other = makeNode("Other board", std::nullopt, 0, at(0s));
    NodeInfo otherChild = makeNode("Chloroplast notes", other.id, 1, at(1s));
    nodes.bulkCreateNodes({root, leaf, cell, turkish, kelvin, quoted, accented, other, otherChild});
    // Two rows with one id: the walk takes one of them.
    NodeInfo twin = makeNode("Twin leaf", root.id, 1, at(7s));
    NodeInfo twinCopy = twin;
    twinCopy.title = "Twin leaf copy";
    nodes.bulkCreateNodes({twin, twinCopy});

    // Works out the right answer the slow way, from the full read of each board, and holds the
    // bounded read against it. The result may contain additional rows of the board, so the check
    // is that hits and their ancestors are present and in order, not that the lists are equal.
    auto check = [&](const std::vector<Uuid>& roots, std::int64_t limit) {
        const auto full = search.fetchSearchRowsOfBoards(roots, limit);
        const TitleRankKeys keys;
        for (const std::string needle :
             {"chloroplast", "photo", "ki\xCC\x87l", "kelvin", "\"cheese\"", "0% (a|b)*",
              "\xC3\xA9"
              "cole",
              "leaf", "twin leaf copy", "zz", "le", "e", "nowhere at all"}) {
            // Limits of 1 and 3 cut through the ranking for the common needles, while 20 leaves
            // room for more. Only a limit that cuts shows whether the best hits were kept or
            // merely the first ones found.
            for (std::size_t maxHits : {std::size_t{1}, std::size_t{3}, std::size_t{20}}) {
                for (bool flagged : {false, true}) {
                    const auto got =
                        search.fetchSearchHitsOfBoards(roots, limit, {needle, flagged, maxHits, {}});
                    ASSERT_EQ(got.size(), full.size());
                    // Every hit of the full read, ranked.
                    struct Ref {
                        // 0 stands for a title equal to the needle, 1 for a title containing it, 2
                        // for a match in the explanation alone. A lower value ranks higher,
                        // whatever board the row is on.
                        int kind;
                        std::string key;
                        std::size_t board, place;
                    };
                    std::vector<Ref> ranked;
                    for (std::size_t b = 0; b < full.size(); ++b) {
                        for (std::size_t p = 0; p < full[b].size(); ++p) {
                            const NodeSearchRow& row = full[b][p];
                            // Flagged rows are dropped before the ranking is cut. Dropping them
                            // afterwards would let them use up places that belong to other hits.
                            if (row.state == NodeState::flagged && !flagged) continue;
                            const std::string title = text::lowercased(row.title);
                            // The needle is compared as it is, while title and explanation are
                            // lowercased first, so the needles in the list above are written in
                            // lower case already.
                            int kind = title == needle ? 0 : title.find(needle) != std::string::npos ? 1 : 2;
                            if (kind == 2 && !(row.content && text::lowercased(*row.content).find(needle) !=
                                                                  std::string::npos))
                                continue;
                            ranked.push_back({kind, keys.keyOf(row.title), b, p});
                        }
                    }
                    // Board and place come last in the comparison, which leaves no two entries
                    // equal. The cut at maxHits therefore has one right answer, even when titles
                    // have the same rank key.
                    std::sort(ranked.begin(), ranked.end(), [](const Ref& x, const Ref& y) {
                        return std::tie(x.kind, x.key, x.board, x.place) <
                               std::tie(y.kind, y.key, y.board, y.place);
                    });
                    if (ranked.size() > maxHits) ranked.resize(maxHits);
                    for (std::size_t b = 0; b < full.size(); ++b) {
                        // In the board's order, and only rows of the board.
                        std::size_t at = 0;
                        // Both lists are walked in step. For each returned row the place moves
                        // forward through the full board to the same id; a row out of order,
                        // repeated or foreign to the board runs it to the end and trips the
                        // assertion.
                        for (const NodeSearchRow& row : got[b]) {
                            while (at < full[b].size() && full[b][at].id != row.id) ++at;
                            ASSERT_LT(at, full[b].size())
                                << needle << ": " << row.title << " is not in order";
                            ++at;
                        }
                    }
                    for (const Ref& hit : ranked) {
                        const auto& board = got[hit.board];
                        const NodeSearchRow& want = full[hit.board][hit.place];
                        auto it = std::find_if(board.begin(), board.end(),
                                               [&](const NodeSearchRow& r) { return r.id == want.id; });
                        ASSERT_NE(it, board.end())
                            << needle << " (" << maxHits << "): " << want.title << " is missing";
                        // Compares the whole row. A hit has to bring its explanation along, which
                        // the search for ancestors further down does not ask of the rows above it.
                        EXPECT_EQ(*it, want)
                            << needle << ": " << want.title << " comes without its explanation";
                        // With its ancestors in the board.
                        std::optional<Uuid> next = want.parentId;
                        // Climbs from the hit by parent links and expects each ancestor that the
                        // full board holds. The climb ends at a row without a parent, at a parent
                        // outside the board's rows, or when the links lead back to the hit.
                        while (next && *next != want.id) {
                            auto inFull = std::find_if(full[hit.board].begin(), full[hit.board].end(),
                                                       [&](const NodeSearchRow& r) { return r.id == *next; });
                            if (inFull == full[hit.board].end()) break;  // beyond the board's page
                            auto up = std::find_if(board.begin(), board.end(),
                                                   [&](const NodeSearchRow& r) { return r.id == *next; });
                            ASSERT_NE(up, board.end()) << needle << ": " << inFull->title << " is missing";
                            next = up->parentId;
                        }
                    }
                }
            }
        }
    };
    // The third board starts at a concept inside the first, so the same rows can be hits on two
    // boards and have to be ranked and returned for each.
    const std::vector<Uuid> roots{root.id, other.id, leaf.id};
    check(roots, 2000);
    // With 3 rows to a board, concepts beyond that page must not be found at all, and some parents
    // lie outside what the board holds.
    check(roots, 3);
    // The index sees a renamed concept, a new explanation, a move, a new concept and a deletion.
    NodeInfo renamed = *nodes.fetch(kelvin.id);
    renamed.title = "Chloroplast count";
    // Changes the title, where the next update changes only the explanation and the one after it
    // only the parent. Each touches a different part of what the search keeps: the title text, the
    // explanation text and the place on a board.
    nodes.update(renamed);
    NodeInfo explained = *nodes.fetch(leaf.id);
    explained.content = "Leaves hold the chloroplast.";
    nodes.update(explained);
    NodeInfo moved = *nodes.fetch(otherChild.id);
    moved.parentId = leaf.id;
    nodes.update(moved);
    nodes.create(makeNode("Photon", other.id, 1, at(9s)));
    // Removes the concept whose explanation held the needle in capitals, so a leftover index entry
    // for it would show up as a wrong hit.
    nodes.deleteNode(cell.id);
    check(roots, 2000);
    // Leaves out one board and turns the other two round. Board order is part of the ranking, so
    // nothing kept from the earlier searches may depend on the old positions.
    check({other.id, root.id}, 2000);
    // Returns the titles in the board's order, with ancestors included. That is why "Plants" is in
    // each expected list although it does not contain the needle.
    auto titlesFound = [&](const std::string& needle) {
        const auto boards = search.fetchSearchHitsOfBoards({root.id}, 2000, {needle, false, 20, {}});
        std::vector<std::string> titles;
        for (const auto& row : boards[0]) titles.push_back(row.title);
        return titles;
    };
    // The moved concept keeps its stored depth (1) and its creation time, so it comes first.
    EXPECT_EQ(titlesFound("chloroplast"),
              (std::vector<std::string>{"Plants", "Leaf", "Chloroplast notes", "Chloroplast count"}));
    // A row removed on its own (by another tool) cuts its descendants off the board.
    raw("DELETE FROM Node WHERE id = '" + leaf.id.toString() + "'");
    EXPECT_EQ(titlesFound("chloroplast"), (std::vector<std::string>{"Plants", "Chloroplast count"}));
    check(roots, 2000);
    // Readied boards are kept up to date in the background: a change to one of them is searched
    // right whether or not the background has caught up.
    search.prepareSearch(roots, 2000);
    // Written right after the boards were readied and before any wait, so the next check may run
    // while the layouts are still being made or are already out of date.
    nodes.create(makeNode("Chloroplast pigments", root.id, 1, at(10s)));
    check(roots, 2000);
    // Once the background work is done the answer has to be the same. The new concept is at depth
    // 1 and made at 10s, so it follows the renamed one from 4s.
    search.waitForSearchLayouts();
    EXPECT_EQ(titlesFound("chloroplast"),
              (std::vector<std::string>{"Plants", "Chloroplast count", "Chloroplast pigments"}));
    // A search no longer wanted stops.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(search.fetchSearchHitsOfBoards(roots, 2000, {"e", false, 20, stopped.get_token()}),
                 CancellationError);
}

// Laying out every board for the search reads the whole node table once, in the background at
// start: through a small page cache, so the store's cache does not end up holding most of the
// store, and with the store's own cache size back afterwards. Both ways a layout is made: readied
// ahead of the keystroke, and made by the keystroke itself.
TEST(SearchLayoutTest, MakingTheLayoutsLeavesTheStoresPageCacheAsItWas) {
    kelvra::test::TempDir dir;
    const auto file = dir / "store.sqlite";
    std::vector<Uuid> roots;
    {
        // The inner block ends the writer's controller before the measurements. The folder can be
        // held by one controller at a time, and a cache filled by writing would spoil the memory
        // figures.
        auto controller = std::make_shared<PersistenceController>(file);
        SqliteNodeRepository writer(controller);
        const std::string explanation(3000, 'x');  // a row nearly fills a page
        // Four boards of one root and 299 children give 1,200 rows. With 3,000 characters of
        // explanation in nearly each of them, that is about 3.6 MB, well above the 2 MB allowed
        // below.
        for (int b = 0; b < 4; ++b) {
            std::vector<NodeInfo> board{makeNode("Board " + std::to_string(b), std::nullopt, 0, at(0s))};
            for (int i = 1; i < 300; ++i) {
                board.push_back(makeNode("Concept " + std::to_string(i), board.front().id, 1, at(1s)));
                board.back().content = explanation;
            }
            writer.bulkCreateNodes(board);
            roots.push_back(board.front().id);
        }
    }
    const std::pair<const char*, std::function<void(SqliteConceptSearch&)>> ways[] = {
        {"readied",
         [&](SqliteConceptSearch& n) {
             n.prepareSearch(roots, 2000);
             n.waitForSearchLayouts();
         }},
        {"on the keystroke",
         [&](SqliteConceptSearch& n) {
             // The needle matches "Concept 29" and "Concept 290" to "Concept 299", so the first
             // board has to return something, which shows that the layout was really made and
             // used.
             EXPECT_FALSE(n.fetchSearchHitsOfBoards(roots, 2000, {"concept 29", false, 20, {}})[0].empty());
         }},
    };
    for (const auto& [name, makeLayouts] : ways) {
        SCOPED_TRACE(name);
        // Each way gets a freshly opened controller, so the second cannot profit from pages or
        // layouts left by the first.
        auto controller = std::make_shared<PersistenceController>(file);
        SqliteConceptSearch search(controller);
        // Asks the controller's own connection. The cache size is a setting of the connection, so
        // a second connection would answer with its own value.
        auto cacheSize = [&] {
            return controller->runUnitOfWork([](StoreContext& ctx) {
                auto q = ctx.prepare("PRAGMA cache_size");
                return q.step() ? q.integerOr(0, 0) : 0;
            });
        };
        const std::int64_t size = cacheSize();
        // A negative cache_size is an amount in KiB, so a value below -4096 means more than 4 MiB.
        // The table fits into such a cache, and only then does low memory use prove that the
        // layouts were read through a smaller one.
        ASSERT_LT(size, -4096) << "the store's cache could hold the whole table anyway";
        // SQLite counts this for the whole process. Taking the difference leaves out what opening
        // the store had already used.
        const sqlite3_int64 before = sqlite3_memory_used();
        makeLayouts(search);
        // The node table alone is 1,200 rows of 3 KB; the layouts hold a few KB.
        EXPECT_LT(sqlite3_memory_used() - before, 2'000'000);
        // Making the layouts lowers the cache for a while. A size that was not put back would
        // leave later reads of this connection working with the small cache.
        EXPECT_EQ(cacheSize(), size);
    }
}

// The layouts are made by a thread of the batch kind: woken while a keystroke's search runs, it
// does not take that search's processor.
TEST(SearchLayoutTest, TheLayoutsAreMadeByABatchThread) {
    auto controller = std::make_shared<PersistenceController>(true);
    SqliteNodeRepository writer(controller);
    const NodeInfo root = makeNode("Board", std::nullopt, 0, at(0s));
    writer.create(root);
    SqliteConceptSearch search(controller);
    // The thread is looked for directly after this call, so it has to exist and carry its name by
    // the time prepareSearch() returns, even if it has not begun the layouts.
    search.prepareSearch({root.id}, 2000);
    std::optional<int> policy;
    // Linux lists one folder per thread of the process here. The folder's name is the thread's id,
    // and the comm file inside holds its name, cut at 15 characters, which "search-layouts" with
    // its 14 just fits.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "search-layouts") policy = sched_getscheduler(std::stoi(task.path().filename().string()));
    }
    // Checked first because the next line reads the value. It also separates a thread that is
    // missing or renamed from one that runs under the wrong policy.
    ASSERT_TRUE(policy) << "no thread makes the layouts";
    EXPECT_EQ(*policy, SCHED_BATCH);
}

// The launch's read of the concepts whose video is being made finds them through the store's
// index alone, whatever the others hold (other states, no media, media text that is no JSON).
TEST_F(StoreFixture, ConceptsMakingVideosAreReadThroughTheirIndex) {
    // The list's size is taken before each node is added, so the five nodes are v0 to v4. The two
    // being processed are v1 and v4, with the jobs job-1 and job-4.
    std::vector<NodeInfo> made;
    for (MediaStatus status : {MediaStatus::none, MediaStatus::processing, MediaStatus::ready,
                               MediaStatus::failed, MediaStatus::processing}) {
        NodeInfo n = makeNode("v" + std::to_string(made.size()), std::nullopt, 0, at(1s));
        n.videoStatus = status;
        if (status == MediaStatus::processing) n.videoJobID = "job-" + std::to_string(made.size());
        made.push_back(n);
    }
    nodes.bulkCreateNodes(made);
    // Text that is no JSON makes SQLite's json_extract raise an error, so one such row could make
    // the whole read fail. The read has to pass over it, and over the row below that has no media
    // at all.
    raw("INSERT INTO Node (id, title, mediaData) VALUES ('A0000000-0000-4000-8000-000000000001', 'bad', "
        "'{not json')");
    raw("INSERT INTO Node (id, title) VALUES ('A0000000-0000-4000-8000-000000000002', 'none')");
    std::vector<std::string> titles;
    for (const NodeInfo& n : nodes.fetchNodesMakingVideos()) titles.push_back(n.title);
    // Sorted because the test asks only which concepts are found, not in what order.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"v1", "v4"}));
    // A job that ends leaves the read.
    nodes.modify(made[1].id, [](NodeInfo& n) { n.videoStatus = MediaStatus::ready; });
    // Setting the status to ready has to take the row out of the read. The remaining one is
    // checked by its job id, which shows that the nodes come back with their media decoded.
    ASSERT_EQ(nodes.fetchNodesMakingVideos().size(), 1u);
    EXPECT_EQ(nodes.fetchNodesMakingVideos().front().videoJobID, "job-4");
    const std::string plan = controller->runUnitOfWork([](StoreContext& ctx) {
        // SQLite uses an index on an expression only when the query contains the same expression.
        // This text must therefore stay in step with the index in the schema, or the plan shows a
        // scan of the table.
        auto q = ctx.prepare(
            "EXPLAIN QUERY PLAN SELECT id FROM Node WHERE (CASE WHEN json_valid(mediaData) "
            "THEN json_extract(mediaData, '$.videoStatus') END) = 'processing'");
        // Each row of the plan is one step, and its fourth column (index 3) is the readable
        // description that names the index used.
        std::string all;
        while (q.step()) all += q.text(3).value_or("") + "\n";
        return all;
    });
    EXPECT_NE(plan.find("Node_videoProcessing"), std::string::npos) << plan;
}

// Every video address comes once, over several pages, from the store's index of them alone: the
// rows, however large, are not read. Media that read as no address hold none.
TEST(VideoAddressTest, EveryVideoAddressComesOnceFromItsIndexPageByPage) {
    kelvra::test::TempDir dir;
    constexpr std::int64_t kPage = SqliteNodeRepository::kVideoAddressPage;
    // Ten rows more than two pages. The few rows without an address of their own take some away,
    // and the assertion on the expected set makes sure that a third page is still needed.
    const std::int64_t count = 2 * kPage + 10;
    {
        auto controller = std::make_shared<PersistenceController>(dir / "store.sqlite");
        // One statement makes the rows from a counter. Row 7 has broken JSON, row 8 a number for
        // an address, row 9 only a narration, and multiples of 1000 share one address, while the
        // rest each have their own.
        controller->runUnitOfWork([&](StoreContext& ctx) {
            // Rows of over a KB: the table is many times what the read may take.
            auto q = ctx.prepare(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                "INSERT INTO Node (id, title, content, mediaData) "
                "SELECT printf('%08X-0000-4000-8000-000000000000', i), 'Concept ' || i, "
                "replace(hex(zeroblob(600)), '0', 'x'), "
                "CASE WHEN i = 7 THEN '{not json' "
                "WHEN i = 8 THEN '{\"videoTutorialURL\":42}' "
                "WHEN i = 9 THEN '{\"audioNarrationURL\":\"file:///a/9.mp3\"}' "
                "WHEN i % 1000 = 0 THEN json_object('videoTutorialURL', 'file:///v/again.mp4') "
                "ELSE json_object('videoTutorialURL', 'file:///v/' || i || '.mp4') END FROM n");
            q.bindInt(1, count).run();
        });
        NodeInfo stored = makeNode("stored", std::nullopt, 0, at(0s));
        stored.videoTutorialURL = "https://example.com/clip.mp4";
        // A narration address on a concept that also has a video. It must stay out of the result,
        // since only video addresses are asked for.
        stored.audioNarrationURL = "file:///a/stored.mp3";
        SqliteNodeRepository(controller).create(stored);
    }

    std::set<std::string> expected = {"https://example.com/clip.mp4", "file:///v/again.mp4"};
    // Leaves out rows 7 to 9, which have no video address, and the multiples of 1000, whose shared
    // address is already in the set. Rows 1 to 6 are added by the loop that follows.
    for (std::int64_t i = 10; i <= count; ++i)
        if (i % 1000 != 0) expected.insert("file:///v/" + std::to_string(i) + ".mp4");
    for (std::int64_t i = 1; i <= 6; ++i) expected.insert("file:///v/" + std::to_string(i) + ".mp4");
    // Guards the test itself: if the page size or the rows changed so that two pages were enough,
    // the step to a third page would no longer be tested.
    ASSERT_GT(expected.size(), std::size_t(2 * kPage));

    // Opened afresh, as a launch does: nothing of the store is in its cache yet.
    SqliteNodeRepository nodes(std::make_shared<PersistenceController>(dir / "store.sqlite"));
    const sqlite3_int64 before = sqlite3_memory_used();
    std::vector<std::string> addresses = nodes.fetchVideoAddresses();
    EXPECT_LT(sqlite3_memory_used() - before, 3'000'000) << "the table is 10 MB";
    // The list is measured before it is turned into a set. The set comparison below would hide
    // repeated addresses, for instance one returned again on the next page.
    EXPECT_EQ(addresses.size(), expected.size()) << "each address once";
    EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()), expected);
}

// The addresses a start asks for before it puts held media files back: the video and narration
// addresses of every concept, each once, whichever field holds it; media that read as no address
// hold none. A deletion not stored yet asks for those of every concept but its own.
TEST(MediaAddressTest, BothAddressesOfEveryConceptComeOnce) {
    auto controller = std::make_shared<PersistenceController>(true);
    // The fourth entry repeats the first one's video and carries the second one's video as its
    // narration, so addresses have to be made unique across both fields. The next two hold a
    // number, a null and a list where an address belongs.
    const std::vector<std::string> media = {
        R"({"videoTutorialURL":"file:///v/1.mp4","audioNarrationURL":"file:///a/1.mp3"})",
        R"({"videoTutorialURL":"file:///v/2.mp4"})",
        R"({"audioNarrationURL":"file:///a/3.mp3"})",
        R"({"videoTutorialURL":"file:///v/1.mp4","audioNarrationURL":"file:///v/2.mp4"})",
        R"({"videoTutorialURL":"https://example.com/5.mp4","audioNarrationURL":42})",
        R"({"videoTutorialURL":null,"audioNarrationURL":["file:///a/6.mp3"]})",
        "{not json",
        "",
    };
    std::vector<Uuid> ids;
    controller->runUnitOfWork([&](StoreContext& ctx) {
        for (std::size_t i = 0; i < media.size(); ++i) {
            auto q = ctx.prepare("INSERT INTO Node (id, title, mediaData) VALUES (?1, 'n', ?2)");
            // The ids are kept in the order of the media list, so that the second half can name
            // concepts by their position in it.
            ids.push_back(Uuid::random());
            q.bindUuid(1, ids.back()).bindText(2, media[i]).run();
        }
        ctx.execute("INSERT INTO Node (id, title) VALUES ('A0000000-0000-4000-8000-000000000002', 'none')");
    });
    SqliteNodeRepository nodes(controller);
    NodeInfo stored = makeNode("stored", std::nullopt, 0, at(0s));
    stored.audioNarrationURL = "file:///a/stored.mp3";
    nodes.create(stored);

    std::vector<std::string> addresses = nodes.fetchMediaAddresses();
    std::sort(addresses.begin(), addresses.end());
    // Six addresses are left from the eight rows and the stored concept: the two videos that occur
    // twice are listed once, and the values that are not text are missing. A good address beside a
    // bad one in the same record still counts.
    EXPECT_EQ(addresses,
              (std::vector<std::string>{"file:///a/1.mp3", "file:///a/3.mp3", "file:///a/stored.mp3",
                                        "file:///v/1.mp4", "file:///v/2.mp4", "https://example.com/5.mp4"}));

    // Those of the other concepts: an address another concept holds too stays.
    addresses = nodes.fetchMediaAddressesExcept({ids[0], ids[3], stored.id});
    std::sort(addresses.begin(), addresses.end());
    // With the first, the fourth and the stored concept left out, the video shared by the first
    // and fourth is gone. The other shared address stays because the second concept still holds
    // it, so files in use elsewhere are not taken for free.
    EXPECT_EQ(addresses,
              (std::vector<std::string>{"file:///a/3.mp3", "file:///v/2.mp4", "https://example.com/5.mp4"}));
}

// Concepts stored many at once (an import) enter the text index after their rows, in one step:
// the index then agrees with the rows, the search finds exactly what it finds when the same
// concepts are stored one by one, a board already laid out for the search finds the added ones,
// and a bulk insertion undone with its unit of work leaves nothing behind, the next concept stored
// alone being indexed as ever.
TEST(BulkInsertTest, ConceptsStoredAtOnceAreFoundAsConceptsStoredOneByOne) {
    // Accented letters, a subscript digit and a missing explanation are included because the
    // folded text in the index can differ in length from the stored text.
    const std::vector<std::pair<std::string, std::optional<std::string>>> texts = {
        {"Photosynthesis", "Plants turn light into sugar."},
        {"Light reactions", "Water is split; O\xE2\x82\x82 leaves the leaf."},
        {"\xC3\x85ngstr\xC3\xB6m units", "Tiny lengths, as in CAF\xC3\x89 cr\xC3\xA8me."},
        {"Calvin cycle", std::nullopt},
        {"Photons and photosynthesis", "Light comes in packets."},
        {"zq rare", "Nothing else mentions it."},
    };
    auto board = [&] {
        std::vector<NodeInfo> made{makeNode("Biology", std::nullopt, 0, at(0s))};
        for (std::size_t i = 0; i < texts.size(); ++i) {
            made.push_back(makeNode(texts[i].first, made.front().id, 1, at(std::chrono::seconds(i + 1))));
            made.back().content = texts[i].second;
        }
        return made;
    };
    // Asks the FTS5 index to check itself. The rank value 1 makes it compare its entries with the
    // table's rows as well, and a mismatch is raised as an error, which arrives here as an
    // exception.
    auto integrity = [](PersistenceController& store) {
        store.runUnitOfWork([](StoreContext& ctx) {
            ctx.execute("INSERT INTO NodeSearchIndex(NodeSearchIndex, rank) VALUES ('integrity-check', 1)");
        });
    };
    // Folds the needle as a caller has to, and returns sorted titles of hits and ancestors.
    // Sorting leaves the comparison to which rows are found, apart from their order on the board.
    auto hits = [](SqliteConceptSearch& search, const Uuid& root, const std::string& needle) {
        std::vector<std::string> titles;
        for (const auto& rows :
             search.fetchSearchHitsOfBoards({root}, 2000, {searchFolded(needle), false, 20, {}}))
            for (const NodeSearchRow& row : rows) titles.push_back(row.title);
        std::sort(titles.begin(), titles.end());
        return titles;
    };

    auto bulkStore = std::make_shared<PersistenceController>(true);
    auto singleStore = std::make_shared<PersistenceController>(true);
    auto bulkSearch = std::make_shared<SqliteConceptSearch>(bulkStore);
    auto singleSearch = std::make_shared<SqliteConceptSearch>(singleStore);
    SqliteNodeRepository bulk(bulkStore, bulkSearch), single(singleStore, singleSearch);
    // Both stores get the very same nodes, ids and times included, so a difference in the hits can
    // come only from the way they were stored.
    const std::vector<NodeInfo> made = board();
    bulk.bulkCreateNodes(made);
    for (const NodeInfo& n : made) single.create(n);
    EXPECT_NO_THROW(integrity(*bulkStore));
    // The list includes needles of two letters, accented and plain spellings, capitals, an
    // explanation-only word and one that occurs nowhere. A bulk insert that folded text
    // differently from a single insert would part from it on one of these.
    for (const char* needle : {"photo", "ph", "light", "\xC3\xA5ngstr\xC3\xB6m", "ANGSTROM", "caf\xC3\xA9",
                               "o\xE2\x82\x82", "zq", "sugar", "nowhere"}) {
        EXPECT_EQ(hits(*bulkSearch, made.front().id, needle), hits(*singleSearch, made.front().id, needle))
            << needle;
    }
    // Comparing the two stores would not notice both being wrong alike, so one needle is also held
    // against fixed titles. "Biology" is there as the parent of the two hits.
    EXPECT_EQ(hits(*bulkSearch, made.front().id, "photo"),
              (std::vector<std::string>{"Biology", "Photons and photosynthesis", "Photosynthesis"}))
        << "the hits and their ancestors";

    // Added to a board the search has laid out already.
    bulkSearch->prepareSearch({made.front().id}, 2000);
    bulkSearch->waitForSearchLayouts();
    // The board's layout is complete at this point, so the new rows must be added to it or cause
    // it to be made again. An index that knew them would not be enough by itself.
    bulk.bulkCreateNodes({makeNode("Chlorophyll pigments", made.front().id, 1, at(100s)),
                          makeNode("Chloroplast membranes", made.front().id, 1, at(101s))});
    EXPECT_EQ(hits(*bulkSearch, made.front().id, "chloro"),
              (std::vector<std::string>{"Biology", "Chlorophyll pigments", "Chloroplast membranes"}));

    // Undone with its unit of work.
    auto undone = std::make_shared<PersistenceController>(true);
    auto undoneSearch = std::make_shared<SqliteConceptSearch>(undone);
    SqliteNodeRepository nodes(undone, undoneSearch);
    // The insert joins the outer unit, so the exception thrown after it takes back rows and index
    // entries together.
    EXPECT_THROW(undone->runUnitOfWork([&](StoreContext&) {
        nodes.bulkCreateNodes(board());
        throw std::runtime_error("the import failed later");
    }),
                 std::runtime_error);
    const NodeInfo alone = makeNode("Photosynthesis alone", std::nullopt, 0, at(0s));
    // Stored alone after the rollback, to show that single inserts are still indexed. Anything
    // that the bulk insert changes for its own duration has to be back in place even when its unit
    // fails.
    nodes.create(alone);
    EXPECT_EQ(nodes.fetchAllNodes().size(), 1u);
    EXPECT_NO_THROW(integrity(*undone));
    EXPECT_EQ(hits(*undoneSearch, alone.id, "photo"), std::vector<std::string>{"Photosynthesis alone"});
}

// Boards deleted many at once (an undone import) leave the text index in one step, by taking
// their rows out of it when fewer rows go than stay, or by making it again from the rows that stay:
// either way the index then agrees with the rows, the boards that stay are found as before and
// the deleted ones nowhere, a later single deletion is indexed as ever, and a bulk deletion undone
// with its unit of work leaves everything in place.
TEST(BulkDeleteTest, BoardsDeletedAtOnceLeaveTheIndexAsDeletedOneByOne) {
    // Makes six nodes: a root, four children whose titles hold the needle, and one node below the
    // first child. The word is in neither the root's title nor the explanations, which keeps the
    // number of hits easy to work out.
    auto makeBoard = [](const std::string& name) {
        std::vector<NodeInfo> made{makeNode(name + " root", std::nullopt, 0, at(0s))};
        for (int i = 1; i <= 4; ++i) {
            made.push_back(makeNode(name + " photosynthesis " + std::to_string(i), made.front().id, 1,
                                    at(std::chrono::seconds(i))));
            made.back().content = "Light into sugar, " + name + ".";
        }
        made.push_back(makeNode(name + " deeper", made[1].id, 2, at(10s)));
        return made;
    };
    auto integrity = [](PersistenceController& store) {
        store.runUnitOfWork([](StoreContext& ctx) {
            ctx.execute("INSERT INTO NodeSearchIndex(NodeSearchIndex, rank) VALUES ('integrity-check', 1)");
        });
    };
    auto hits = [](SqliteConceptSearch& search, const Uuid& root, const std::string& needle) {
        std::size_t n = 0;
        for (const auto& rows :
             search.fetchSearchHitsOfBoards({root}, 2000, {searchFolded(needle), false, 20, {}}))
            n += rows.size();
        return n;
    };
    // Each board has six rows, so the cases delete 6 and keep 18, delete 18 and keep 6, and delete
    // all 12. The first two fall on either side of the choice between removing entries and making
    // the index again.
    const struct {
        const char* name;
        int boards, deleted;  // the first `deleted` of `boards` go
    } cases[] = {{"fewer go than stay", 4, 1}, {"more go than stay", 4, 3}, {"all go", 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<PersistenceController>(true);
        auto search = std::make_shared<SqliteConceptSearch>(store);
        SqliteNodeRepository nodes(store, search);
        std::vector<std::vector<NodeInfo>> boards;
        for (int b = 0; b < c.boards; ++b) {
            boards.push_back(makeBoard("b" + std::to_string(b)));
            nodes.bulkCreateNodes(boards.back());
        }
        std::vector<Uuid> roots;
        for (int b = 0; b < c.deleted; ++b) roots.push_back(boards[b].front().id);

        // Undone with its unit of work first.
        EXPECT_THROW(store->runUnitOfWork([&](StoreContext&) {
            // The same deletion runs twice in this test, first undone and then for good, so the
            // second run also shows that the first left nothing half-changed.
            nodes.deleteSubtrees(roots);
            throw std::runtime_error("the undo failed later");
        }),
                     std::runtime_error);
        // Six rows for every board, as before the undone deletion. The check after it makes sure
        // that the text index came back together with the rows.
        EXPECT_EQ(nodes.fetchAllNodes().size(), boards.size() * 6);
        EXPECT_NO_THROW(integrity(*store));

        // Returns the number of concepts, not of boards: three deleted boards give 18.
        EXPECT_EQ(nodes.deleteSubtrees(roots), c.deleted * 6);
        EXPECT_EQ(nodes.fetchAllNodes().size(), (boards.size() - roots.size()) * 6);
        EXPECT_NO_THROW(integrity(*store));
        // A remaining board gives five rows: the four matching children and the root as their
        // ancestor. The node further down does not match and is not on the way up, so it stays
        // out.
        for (int b = 0; b < c.boards; ++b)
            EXPECT_EQ(hits(*search, boards[b].front().id, "photosynthesis"), b < c.deleted ? 0u : 5u) << b;
        // Roots that are already gone count 0 and raise no error, so an undo that is repeated does
        // no harm.
        EXPECT_EQ(nodes.deleteSubtrees(roots), 0) << "nothing left to delete";

        // A later deletion of one concept, and a concept stored alone, keep the index as ever.
        if (c.deleted < c.boards) {
            // The first child has one node below it, so two rows go. Three matching children and
            // the root remain, which is the 4 expected next.
            EXPECT_EQ(nodes.deleteNode(boards.back()[1].id), 2);
            EXPECT_EQ(hits(*search, boards.back().front().id, "photosynthesis"), 4u);
        }
        const NodeInfo alone = makeNode("Photosynthesis alone", std::nullopt, 0, at(0s));
        nodes.create(alone);
        // One row: the concept is its own root, so there is no ancestor to add to the hit.
        EXPECT_EQ(hits(*search, alone.id, "photosynthesis"), 1u);
        EXPECT_NO_THROW(integrity(*store));
    }
}

// A library kept by the version before (its schema five steps on, concepts with videos and found
// by the search) opens and is brought up to date: its video addresses are read through their new
// index, the text index stays whole, and concepts stored afterwards, alone or many at once, are
// found beside the old ones.
TEST(StoreUpgradeTest, ALibraryOfTheVersionBeforeKeepsItsVideosAndItsSearch) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "Kelvra.sqlite";
    const std::string root = "A0000000-0000-4000-8000-000000000001";
    {
        // The old store is built through the plain SQLite interface, because opening it with a
        // PersistenceController would bring the schema up to date at once.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // The fold that version's connections carried, which its search triggers call.
        sqlite3_create_function(
            db, "kelvra_search_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            +[](sqlite3_context* c, int, sqlite3_value** v) {
                // NULL stays NULL, so a concept without an explanation does not turn into one with
                // empty text when the triggers fold it.
                if (sqlite3_value_type(v[0]) == SQLITE_NULL) return sqlite3_result_null(c);
                const std::string folded =
                    searchFolded(reinterpret_cast<const char*>(sqlite3_value_text(v[0])));
                // SQLITE_TRANSIENT makes SQLite copy the text before the call returns. The string
                // is local to this function, so a bare pointer to it would be left dangling.
                sqlite3_result_text(c, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
            },
            nullptr, nullptr);
        std::string sql;
        // Applies the first five steps only. The user_version of 5 written below has to match this
        // number, since it tells the opening controller where to continue; at() throws if the list
        // were ever shorter.
        for (std::size_t i = 0; i < 5; ++i) sql += store_schema::migrations().at(i);
        sql +=
            "PRAGMA user_version = 5; INSERT INTO Node (id, parentId, title, content, mediaData, depth, "
            "createdAt) "
            "VALUES ('" +
            root +
            "', NULL, 'Biology', NULL, NULL, 0, 0), "
            "('A0000000-0000-4000-8000-000000000002', '" +
            root +
            "', 'Photosynthesis', 'Light into sugar', "
            "json_object('videoTutorialURL', 'file:///v/1.mp4'), 1, 1), "
            "('A0000000-0000-4000-8000-000000000003', '" +
            root +
            "', 'Leaf', 'Holds the chloroplasts', "
            "json_object('videoTutorialURL', 'https://example.com/2.mp4', 'videoStatus', 'ready'), 1, 2), "
            "('A0000000-0000-4000-8000-000000000004', '" +
            root + "', 'Roots', NULL, '{}', 1, 3);";
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        // The message is copied before sqlite3_free() releases it. The assertion comes after the
        // connection is closed because a failing ASSERT leaves the test at once and would skip the
        // clean-up.
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << message;
    }

    // Opening the file is what runs the remaining steps, so the checks that follow look at their
    // result.
    auto controller = std::make_shared<PersistenceController>(file);
    // The failure text is read only if the assertion fails, because the macro evaluates what is
    // streamed into it in that case alone. Reading it on success would access an empty optional.
    ASSERT_FALSE(controller->loadFailure()) << *controller->loadFailure();
    // Nothing was set aside, so the old file itself was upgraded. A fresh store beside the old one
    // would open without a failure as well, but would have lost the library.
    EXPECT_TRUE(controller->setAsideFiles().empty());
    const std::int64_t version = controller->runUnitOfWork([](StoreContext& ctx) {
        auto v = ctx.prepare("PRAGMA user_version");
        v.step();
        return v.integerOr(0, 0);
    });
    // The stored version counts the applied steps, so after the upgrade it equals the length of
    // the list. Adding a migration needs no change here.
    EXPECT_EQ(version, static_cast<std::int64_t>(store_schema::migrations().size()));

    auto search = std::make_shared<SqliteConceptSearch>(controller);
    SqliteNodeRepository nodes(controller, search);
    std::vector<std::string> addresses = nodes.fetchVideoAddresses();
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses, (std::vector<std::string>{"file:///v/1.mp4", "https://example.com/2.mp4"}));

    const Uuid rootId = *Uuid::parse(root);
    // Stored singly, while the next two go in together, so both ways of filling the index are
    // tried on an upgraded store. Its video address must then appear through the new index too.
    NodeInfo alone = makeNode("Photosynthesis alone", rootId, 1, at(10s));
    alone.videoTutorialURL = "file:///v/3.mp4";
    nodes.create(alone);
    nodes.bulkCreateNodes({makeNode("Photon counting", rootId, 1, at(11s)),
                           makeNode("Chloroplast photos", rootId, 1, at(12s))});
    EXPECT_NO_THROW(controller->runUnitOfWork([](StoreContext& ctx) {
        ctx.execute("INSERT INTO NodeSearchIndex(NodeSearchIndex, rank) VALUES ('integrity-check', 1)");
    }));
    std::vector<std::string> titles;
    for (const auto& rows :
         search->fetchSearchHitsOfBoards({rootId}, 2000, {searchFolded("photo"), false, 20, {}}))
        for (const NodeSearchRow& row : rows) titles.push_back(row.title);
    std::sort(titles.begin(), titles.end());
    // One concept from before the upgrade and three from after it match, and "Biology" comes along
    // as their parent. "Leaf" and "Roots" do not contain the needle.
    EXPECT_EQ(titles, (std::vector<std::string>{"Biology", "Chloroplast photos", "Photon counting",
                                                "Photosynthesis", "Photosynthesis alone"}));
    EXPECT_EQ(nodes.fetchVideoAddresses().size(), 3u);
}

TEST_F(StoreFixture, RowsWithoutUsableIdsAreSkippedAndDuplicatesDoNotBreakReads) {
    NodeInfo root = makeNode("root", std::nullopt, 0, at(0s));
    nodes.create(root);
    const std::string parent = root.id.toString();
    // The table accepts a NULL id and text that is no id, so readers cannot count on either being
    // absent. Both rows hang below the root, where a walk of its children meets them.
    raw("INSERT INTO Node (id, parentId, title, depth) VALUES (NULL, '" + parent + "', 'no id', 1)");
    raw("INSERT INTO Node (id, parentId, title, depth) VALUES ('not-a-uuid', '" + parent + "', 'bad id', 1)");
    NodeInfo twin = makeNode("twin", root.id, 1, at(3s));
    NodeInfo twinCopy = twin;
    twinCopy.title = "twin copy";
    nodes.bulkCreateNodes({twin, twinCopy});  // the importer's bulk insert does not check ids

    EXPECT_EQ(nodes.fetchChildren(root.id).size(), 2u);  // the two twins; the id-less rows are skipped
    EXPECT_EQ(nodes.fetchAllNodes().size(), 3u);
    EXPECT_EQ(nodes.countNodes(root.id), 2);  // the root and the first twin
    // Walks of a subtree take each id once, so only one twin is returned, whereas fetchChildren()
    // and fetchAllNodes() return both rows. The count and the page agree with each other, which
    // paging depends on.
    EXPECT_EQ(nodes.fetchNodes(root.id, 0, 2000).size(), 2u);
    // With two rows under one id, a read by id gives the one stored first.
    EXPECT_EQ(nodes.fetch(twin.id)->title, "twin");
}

TEST_F(StoreFixture, JsonColumnsReadLeniently) {
    NodeInfo n = makeNode("n", std::nullopt, 0, at(0s));
    nodes.create(n);
    EXPECT_EQ(column("SELECT linksData FROM Node"), std::nullopt) << "no links: the column is cleared";
    // The two empty lists are stored differently: links leave the column NULL, skill names are
    // written as an empty JSON array. SQL that looks for concepts without links has to test for
    // NULL.
    EXPECT_EQ(column("SELECT generationSkillNames FROM Node"), "[]");

    struct Case {
        std::string name;
        std::optional<std::string> media;
        bool includeInCourse;
        MediaStatus videoStatus;
        std::optional<std::string> jobId;
    };
    // The includeInCourse value tells an empty record from an unreadable one: an object without
    // the key reads as true, while absent or unreadable media read as false. One bad value empties
    // the record as a whole, so the job id beside it is lost as well.
    const Case cases[] = {
        {"empty object", "{}", true, MediaStatus::none, std::nullopt},
        {"absent", std::nullopt, false, MediaStatus::none, std::nullopt},
        {"not JSON", "video!", false, MediaStatus::none, std::nullopt},
        {"JSON but no object", "[1,2]", false, MediaStatus::none, std::nullopt},
        {"unknown status empties everything",
         R"({"videoStatus":"exploded","videoJobID":"j","wantVideo":true})", false, MediaStatus::none,
         std::nullopt},
        {"case-sensitive status", R"({"videoStatus":"Ready","videoJobID":"j"})", false, MediaStatus::none,
         std::nullopt},
        {"bad compose options", R"({"videoStatus":"ready","videoComposeOptions":"cinematic"})", false,
         MediaStatus::none, std::nullopt},
        {"compose options with an unknown style",
         R"({"videoStatus":"ready","videoJobID":"j","videoComposeOptions":{"style":"noir"}})", false,
         MediaStatus::none, std::nullopt},
        {"compose options with a seed beyond 64 bits",
         R"({"videoStatus":"ready","videoJobID":"j","videoComposeOptions":{"seed":18446744073709551616}})",
         false, MediaStatus::none, std::nullopt},
        {"tolerated frame and length",
         R"({"videoStatus":"ready","videoJobID":"j",)"
         R"("videoComposeOptions":{"aspectRatio":"square","duration":9}})",
         true, MediaStatus::ready, "j"},
        {"readable", R"({"videoStatus":"ready","videoJobID":"j"})", true, MediaStatus::ready, "j"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->runUnitOfWork([&](StoreContext& ctx) {
            // The table holds one node, so the update needs no condition. An absent case binds no
            // text, which leaves the column NULL.
            ctx.prepare("UPDATE Node SET mediaData = ?1").bindText(1, c.media).run();
        });
        auto read = nodes.fetch(n.id);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->includeInCourse, c.includeInCourse);
        EXPECT_EQ(read->videoStatus, c.videoStatus);
        EXPECT_EQ(read->audioStatus, MediaStatus::none);
        EXPECT_EQ(read->videoJobID, c.jobId);
        // Stays false even in the case whose JSON says true, because the unknown status in the
        // same object made the whole record unreadable.
        EXPECT_FALSE(read->wantVideo);
        EXPECT_FALSE(read->wantAudio);
    }

    // Damages every column at once and expects each to fall back by itself. State names are
    // case-sensitive, so "Expanded" is unknown and reads as preview, and an unknown level reads as
    // none.
    raw("UPDATE Node SET title = NULL, state = 'Expanded', generationLevel = 'expert', createdAt = NULL, "
        "generationSkillNames = '{\"a\":1}', linksData = '[{\"url\":\"https://ok.example\"},{\"title\":\"no "
        "url\"}]'");
    auto read = nodes.fetch(n.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, "");
    EXPECT_EQ(read->state, NodeState::preview);
    EXPECT_EQ(read->generationLevel, std::nullopt);
    // A node without a creation time gets the default time point. Boards differ here: theirs reads
    // as kDistantPast.
    EXPECT_EQ(read->createdAt, TimePoint{});
    EXPECT_TRUE(read->generationSkillNames.empty());
    EXPECT_TRUE(read->links.empty()) << "one bad link empties the list";
}

// ---- boards ------------------------------------------------------------------------------

TEST_F(StoreFixture, BoardsNewestFirstAndCountedWithDamagedRows) {
    EXPECT_TRUE(graphs.fetchAllGraphs().empty());
    // The first date is the same for the three boards and the second differs, so the order must
    // come from the second. They are stored as 10, 12, 11, which is neither the expected order nor
    // its reverse.
    for (auto [title, hour] : {std::pair{"ten", 10}, {"twelve", 12}, {"eleven", 11}})
        graphs.createGraph(
            {Uuid::random(), std::nullopt, title, at(0s), at(std::chrono::hours(hour)), std::nullopt, false});
    raw("INSERT INTO KnowledgeGraph (id, title) VALUES (NULL, 'no id')");
    auto all = graphs.fetchAllGraphs();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].title, "twelve");
    EXPECT_EQ(all[1].title, "eleven");
    EXPECT_EQ(all[2].title, "ten");
    // The count includes the row without an id that the list leaves out, 4 against 3. Code must
    // not assume that the two numbers agree on a damaged store.
    EXPECT_EQ(graphs.countGraphs(), 4);
}

TEST_F(StoreFixture, BoardRecordRoundTripAndLenientConfig) {
    BoardConfig config;
    config.expansionMode = ExpansionLevel::beginner;
    config.videoGenRules = "No text on screen";
    KnowledgeGraphInfo g{Uuid::random(), Uuid::random(), "Biology", at(1s), at(2s), config, true};
    graphs.createGraph(g);
    EXPECT_EQ(graphs.fetchGraph(g.id), g);

    KnowledgeGraphInfo clash = g;
    clash.title = "Clash";
    EXPECT_EQ(repositoryErrorOf([&] { graphs.createGraph(clash); }),
              RepositoryError::duplicateId("KnowledgeGraph", g.id));
    // The refused create must not have replaced the title of the board that owns the id.
    EXPECT_EQ(graphs.fetchGraph(g.id)->title, "Biology");

    KnowledgeGraphInfo stranger{Uuid::random(), std::nullopt, "x", at(0s), at(0s), std::nullopt, false};
    EXPECT_EQ(repositoryErrorOf([&] { graphs.updateGraph(stranger); }),
              RepositoryError::notFound("KnowledgeGraph", stranger.id));
    EXPECT_EQ(graphs.countGraphs(), 1);

    // As with nodes, values that were set and are now absent have to be written as absent, or the
    // old configuration and root would come back.
    g.boardConfig.reset();
    g.rootNodeId.reset();
    graphs.updateGraph(g);
    EXPECT_EQ(graphs.fetchGraph(g.id), g);

    // Three columns are damaged together, and the board is still returned: an unreadable
    // configuration reads as none and a missing title as empty text.
    raw("UPDATE KnowledgeGraph SET boardConfigData = 'not json', title = NULL, createdAt = NULL");
    auto read = graphs.fetchGraph(g.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->boardConfig, std::nullopt);
    EXPECT_EQ(read->title, "");
    // A board without a stored date is from the distant past: it stays that date through the
    // store and through its JSON form, and prints as year 1.
    EXPECT_EQ(read->createdAt, kDistantPast);
    EXPECT_EQ(formatIso8601(read->createdAt), "0001-01-01T00:00:00Z");
    EXPECT_EQ(KnowledgeGraphInfo::fromJson(read->toJson()).createdAt, kDistantPast);
    graphs.updateGraph(*read);
    EXPECT_EQ(graphs.fetchGraph(g.id)->createdAt, kDistantPast);
}

// Video options that fail to decode empty only the media record of the node that holds them:
// the board's read goes on, every other node keeps its media, and the board keeps its
// configuration unless its own override is the one that fails.
TEST_F(StoreFixture, UndecodableVideoOptionsFailOnlyTheirOwnRecord) {
    NodeInfo root = makeNode("root", std::nullopt, 0, at(0s));
    NodeInfo bad = makeNode("bad", root.id, 1, at(1s));
    NodeInfo good = makeNode("good", root.id, 1, at(2s));
    VideoComposeOptions anime;
    anime.style = VideoStyle::anime;
    // The three nodes start with the same media, so a difference after the damage can come only
    // from the changed row.
    for (NodeInfo* n : {&root, &bad, &good}) {
        n->videoStatus = MediaStatus::ready;
        n->videoComposeOptions = anime;
    }
    nodes.bulkCreateNodes({root, bad, good});
    KnowledgeGraphInfo board{Uuid::random(), root.id, "Board", at(0s), at(0s), std::nullopt, false};
    board.boardConfig = BoardConfig{};
    board.boardConfig->videoComposeOverride = anime;
    board.boardConfig->videoGenRules = "calm";
    graphs.createGraph(board);

    // Rewrites the style inside the stored JSON, quotes included, to a name that cannot be
    // decoded. The condition on the title keeps the damage to one row.
    raw("UPDATE Node SET mediaData = replace(mediaData, '\"anime\"', '\"noir\"') WHERE title = 'bad'");
    const auto read = nodes.fetchNodes(root.id, 0, 2000);
    ASSERT_EQ(read.size(), 3u);
    for (const NodeInfo& n : read) {
        SCOPED_TRACE(n.title);
        const bool damaged = n.title == "bad";
        EXPECT_EQ(n.videoComposeOptions.has_value(), !damaged);
        EXPECT_EQ(n.videoStatus, damaged ? MediaStatus::none : MediaStatus::ready);
    }
    EXPECT_EQ(graphs.fetchGraph(board.id)->boardConfig, board.boardConfig);

    // The same damage to the board's own configuration loses all of it, the generation rules
    // included, and not just the video override. The board's other columns still read normally.
    raw("UPDATE KnowledgeGraph SET boardConfigData = replace(boardConfigData, '\"anime\"', '\"noir\"')");
    const auto damagedBoard = graphs.fetchGraph(board.id);
    ASSERT_TRUE(damagedBoard);
    EXPECT_EQ(damagedBoard->boardConfig, std::nullopt) << "the board follows the global settings";
    EXPECT_EQ(damagedBoard->title, "Board");
}

// A configuration write made from an older copy of the board touches only the configuration
// and the update time: a rename, a new root or a purchase flag stored meanwhile stays.
TEST_F(StoreFixture, ConfigurationWriteKeepsEveryOtherFieldStoredMeanwhile) {
    KnowledgeGraphInfo g{Uuid::random(), Uuid::random(), "Biology", at(1s), at(2s), std::nullopt, false};
    graphs.createGraph(g);

    KnowledgeGraphInfo renamed = g;  // another window renames and re-roots the board
    renamed.title = "Cell biology";
    renamed.rootNodeId = Uuid::random();
    renamed.isPurchasedCourse = true;
    renamed.updatedAt = at(3s);
    graphs.updateGraph(renamed);

    BoardConfig config;
    config.audienceAge = AudienceAge::teens;
    config.knowledgeBookId = "book-7";
    graphs.updateBoardConfig(g.id, config, at(4s));
    // The expected board is built from the renamed copy. If the configuration write stored
    // anything else from the older copy, the title, root or purchase flag would differ.
    KnowledgeGraphInfo expected = renamed;
    expected.boardConfig = config;
    expected.updatedAt = at(4s);
    EXPECT_EQ(graphs.fetchGraph(g.id), expected);

    // Passing no configuration is a write of its own: it clears the column to NULL and moves the
    // update time, and does not mean "leave as it is".
    graphs.updateBoardConfig(g.id, std::nullopt, at(5s));
    EXPECT_EQ(column("SELECT boardConfigData FROM KnowledgeGraph"), std::nullopt)
        << "nothing stored for none";
    expected.boardConfig.reset();
    expected.updatedAt = at(5s);
    EXPECT_EQ(graphs.fetchGraph(g.id), expected);

    const Uuid stranger = Uuid::random();
    EXPECT_EQ(repositoryErrorOf([&] { graphs.updateBoardConfig(stranger, config, at(6s)); }),
              RepositoryError::notFound("KnowledgeGraph", stranger));
    EXPECT_EQ(graphs.countGraphs(), 1);
}

TEST_F(StoreFixture, DeletingABoardTakesItsViewportAndLeavesNodes) {
    NodeInfo root = makeNode("root", std::nullopt, 0, at(0s));
    nodes.create(root);
    KnowledgeGraphInfo g{Uuid::random(), root.id, "B", at(0s), at(0s), std::nullopt, false};
    graphs.createGraph(g);
    EXPECT_EQ(graphs.fetchViewportState(g.id), std::nullopt);

    // The state comes without an id, and the store gives it one on the first save. The second save
    // is matched by board, so it keeps that id and changes only the numbers.
    graphs.saveViewportState({std::nullopt, g.id, 10, 20, 300});
    auto first = graphs.fetchViewportState(g.id);
    ASSERT_TRUE(first && first->id);
    graphs.saveViewportState({std::nullopt, g.id, -5, 7.5, 280});
    auto second = graphs.fetchViewportState(g.id);
    EXPECT_EQ(second, (ViewportState{first->id, g.id, -5, 7.5, 280})) << "one row per board, overwritten";
    EXPECT_EQ(rows("GraphViewportState"), 1);

    // An unknown board gives false and no error, unlike updateGraph(), which reports notFound.
    EXPECT_FALSE(graphs.deleteGraph(Uuid::random()));
    EXPECT_TRUE(graphs.deleteGraph(g.id));
    EXPECT_EQ(graphs.fetchGraph(g.id), std::nullopt);
    EXPECT_EQ(graphs.fetchViewportState(g.id), std::nullopt);
    EXPECT_EQ(rows("GraphViewportState"), 0);
    // The root concept survives its board, so removing a board's concepts is a separate deletion
    // that the caller has to make.
    EXPECT_TRUE(nodes.fetch(root.id));
}

// ---- versions ----------------------------------------------------------------------------

TEST_F(StoreFixture, VersionsHighestFirstAndPlainRows) {
    // No concept is stored under this id. Versions are accepted without one, unlike notes.
    const Uuid node = Uuid::random();
    EXPECT_TRUE(versions.fetchVersions(node).empty());
    std::vector<NodeVersionInfo> made;
    // Number 3 is used twice and both are kept: version numbers need not be unique for a node,
    // only version ids must be. The list positions matter below, where entry 2 is the pinned
    // version with number 2.
    for (int number : {1, 3, 2, 3}) {
        NodeVersionInfo v{Uuid::random(), node,
                          number,         "t" + std::to_string(number),
                          std::nullopt,   ChangeReason::userEdit,
                          number == 2,    at(std::chrono::seconds(number))};
        versions.create(v);
        made.push_back(v);
    }
    auto list = versions.fetchVersions(node);
    ASSERT_EQ(list.size(), 4u);
    std::vector<std::int64_t> numbers;
    for (const auto& v : list) numbers.push_back(v.versionNumber);
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{3, 3, 2, 1}));
    EXPECT_EQ(versions.fetchVersion(made[0].id), made[0]);

    EXPECT_EQ(repositoryErrorOf([&] { versions.create(made[1]); }),
              RepositoryError::duplicateId("NodeVersion", made[1].id));
    NodeVersionInfo stranger = made[0];
    stranger.id = Uuid::random();
    EXPECT_EQ(repositoryErrorOf([&] { versions.update(stranger); }),
              RepositoryError::notFound("NodeVersion", stranger.id));
    EXPECT_EQ(repositoryErrorOf([&] { versions.deleteVersion(stranger.id); }),
              RepositoryError::notFound("NodeVersion", stranger.id));

    versions.deleteVersion(made[2].id);  // pinned: deleted all the same
    EXPECT_EQ(versions.fetchVersions(node).size(), 3u);

    // The type is spelled out because deleteVersions() also takes a single id. An empty list and
    // an unknown id both delete nothing and return 0.
    EXPECT_EQ(versions.deleteVersions(std::vector<Uuid>{}), 0);
    EXPECT_EQ(versions.deleteVersions(Uuid::random()), 0);
    // Three of the four versions are left after the single deletion. An id without versions in the
    // list does not stop the others.
    EXPECT_EQ(versions.deleteVersions(std::vector<Uuid>{Uuid::random(), node}), 3);
}

TEST_F(StoreFixture, VersionChangeReasonIsReadCaseSensitively) {
    NodeVersionInfo v{Uuid::random(),        Uuid::random(), 1,     std::nullopt, "c",
                      ChangeReason::restore, false,          at(0s)};
    versions.create(v);
    EXPECT_EQ(versions.fetchVersion(v.id)->changeReason, ChangeReason::restore);
    // "Restore" differs from the valid name only in its capital letter and is treated like the
    // made-up one: both read as aiGeneration, and the row is still returned.
    for (const char* stored : {"Restore", "bogus"}) {
        raw(std::string("UPDATE NodeVersion SET changeReason = '") + stored + "', createdAt = NULL");
        auto read = versions.fetchVersion(v.id);
        EXPECT_EQ(read->changeReason, ChangeReason::aiGeneration) << stored;
        EXPECT_EQ(read->createdAt, TimePoint{});
    }
    raw("UPDATE NodeVersion SET nodeId = NULL");
    // A version that names no node cannot be used and reads as missing, while an unknown reason or
    // a missing date is replaced by a default.
    EXPECT_EQ(versions.fetchVersion(v.id), std::nullopt);
}

// ---- notes and quizzes -------------------------------------------------------------------

TEST_F(StoreFixture, NotesKeepOneRowPerNode) {
    const Uuid node = storedNode();
    EXPECT_EQ(notes.fetchNote(node), std::nullopt);
    notes.upsert(node, "");
    // An empty note is a stored note and reads as empty text. Only a concept without a row gives
    // nullopt.
    EXPECT_EQ(notes.fetchNote(node), "");
    clock.advance(5s);
    notes.upsert(node, "Remember the Calvin cycle");
    EXPECT_EQ(rows("Note"), 1);
    // The concept asked for twice is returned once, and the unknown one is left out, so the result
    // can be shorter than the list and must not be matched to it by position.
    EXPECT_EQ(notes.fetchNotes({node, node, Uuid::random()}),
              (std::vector<NoteRecord>{{node, "Remember the Calvin cycle", kT0 + 5s}}));
    EXPECT_TRUE(notes.fetchNotes({}).empty());
    // Deleting the note of an unknown concept is allowed and has no effect.
    notes.deleteNote(Uuid::random());
    notes.deleteNotes({node});
    EXPECT_EQ(notes.fetchNote(node), std::nullopt);
}

// A note never outlives its concept: one written for a concept that is not stored (deleted while
// its text was typed) is refused, and a list with such a note stores none of it.
TEST_F(StoreFixture, NoteOfAConceptThatIsGoneIsRefused) {
    const Uuid kept = storedNode();
    const NodeInfo gone = makeNode("gone", std::nullopt, 0, kT0);
    nodes.create(gone);
    nodes.deleteNode(gone.id);
    const auto refused = [](const std::function<void()>& write) {
        try {
            write();
        } catch (const RepositoryError& e) {
            // The missing thing has to be reported as the "Node", since the concept is what is
            // gone. Another error kind, another entity or no exception all count as not refused.
            return e.kind() == RepositoryError::Kind::notFound && e.entity() == "Node";
        }
        return false;
    };
    EXPECT_TRUE(refused([&] { notes.upsert(gone.id, "typed"); }));
    EXPECT_TRUE(refused([&] { notes.upsertAll({{kept, "mine"}, {gone.id, "typed"}}); }));
    // Neither write left a row. The good note in the list was undone with the bad one although it
    // came first.
    EXPECT_EQ(rows("Note"), 0);
    notes.upsert(kept, "mine");
    EXPECT_EQ(rows("Note"), 1);
}

TEST_F(StoreFixture, QuizUpsertResetsTheAttemptAndKeepsCreation) {
    const Uuid node = Uuid::random();
    std::vector<QuizQuestion> three = {
        {"Q1", {"a", "b"}, 0, "e1"}, {"Q2", {"a", "b", "c"}, 2, "e2"}, {"Q3", {"x"}, 0, ""}};
    quizzes.saveAttempt(node, {1});  // no quiz yet: nothing happens
    EXPECT_EQ(rows("Quiz"), 0);

    quizzes.upsert(node, three, "quiz-v2");
    auto quiz = quizzes.fetchQuiz(node);
    ASSERT_TRUE(quiz);
    EXPECT_EQ(quiz->questions, three);
    EXPECT_EQ(quiz->promptVersion, "quiz-v2");
    // A vector of three empty answers: a new quiz has one unanswered place for each question.
    EXPECT_EQ(quiz->attempt, (std::vector<std::optional<std::int64_t>>(3)));
    EXPECT_EQ(quiz->createdAt, quiz->updatedAt);

    clock.advance(10s);
    // The answers come back exactly as given, including the skipped one. The values are not held
    // against the options: the third question has a single option, yet the 3 is returned.
    quizzes.saveAttempt(node, {1, std::nullopt, 3});
    EXPECT_EQ(quizzes.fetchQuiz(node)->attempt,
              (std::vector<std::optional<std::int64_t>>{1, std::nullopt, 3}));
    quizzes.saveAttempt(node, {1, 2});  // wrong length: reads as unanswered
    EXPECT_EQ(quizzes.fetchQuiz(node)->attempt, (std::vector<std::optional<std::int64_t>>(3)));
    // Gives the quiz an attempt of the right length again, so that the reset by the next upsert
    // can be seen.
    quizzes.saveAttempt(node, {0, 0, 0});

    clock.advance(10s);
    quizzes.upsert(node, {three[0]}, "quiz-v3");
    quiz = quizzes.fetchQuiz(node);
    EXPECT_EQ(quiz->attempt, (std::vector<std::optional<std::int64_t>>(1)));
    EXPECT_EQ(quiz->createdAt, kT0);
    // Two advances of 10 seconds lie between creation and this upsert, hence kT0 + 20s, while the
    // creation time stays at kT0. The attempt now has one empty place, for the one new question.
    EXPECT_EQ(quiz->updatedAt, kT0 + 20s);
    EXPECT_EQ(rows("Quiz"), 1);
}

TEST_F(StoreFixture, DamagedQuizDataReadsAsTheStoredShapeAllows) {
    const Uuid node = Uuid::random();
    quizzes.upsert(node, {{"Q", {"a", "b"}, 1, "e"}}, "v");
    // The attempt is valid JSON of the right length but holds text where a number belongs. It
    // reads as unanswered, and a missing prompt version reads as "quiz-v1", so the questions stay
    // usable.
    raw("UPDATE Quiz SET promptVersion = NULL, attemptData = CAST('[\"x\"]' AS BLOB)");
    auto quiz = quizzes.fetchQuiz(node);
    ASSERT_TRUE(quiz);
    EXPECT_EQ(quiz->promptVersion, "quiz-v1");
    EXPECT_EQ(quiz->attempt, (std::vector<std::optional<std::int64_t>>(1)));
    raw("UPDATE Quiz SET questionsData = CAST('not json' AS BLOB)");
    EXPECT_EQ(quizzes.fetchQuiz(node), std::nullopt);
    // Deletion goes by the concept's id and does not need to decode the row, so a quiz that can no
    // longer be read can still be removed.
    quizzes.deleteQuizzes({node});
    EXPECT_EQ(rows("Quiz"), 0);
}

// ---- chat and usage ----------------------------------------------------------------------

TEST_F(StoreFixture, ChatOldestFirstSkipsUnknownRolesAndKeepsDuplicates) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    ChatMessage ten{Uuid::random(), a, ChatRole::user, "ten", at(10h), {}};
    ChatMessage nine{Uuid::random(), a, ChatRole::assistant, "nine", at(9h), {"socratic"}};
    ChatMessage eleven{Uuid::random(), a, ChatRole::system, "eleven", at(11h), {}};
    ChatMessage otherNode{Uuid::random(), b, ChatRole::user, "b at 9:30", at(9h + 30min), {}};
    // Stored in the order 10, 9, 11 and 9:30, so rows returned as stored would not pass as sorted
    // by time.
    for (const auto& m : {ten, nine, eleven, otherNode}) chats.create(m);
    chats.create(ten);  // no duplicate check: stored twice
    EXPECT_EQ(column("SELECT skillNames FROM ChatMessage WHERE content = 'eleven'"), "[]");

    auto contents = [](const std::vector<ChatMessage>& list) {
        std::vector<std::string> out;
        for (const auto& m : list) out.push_back(m.content);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(contents(chats.fetchMessages(a)), (V{"nine", "ten", "ten", "eleven"}));
    EXPECT_EQ(chats.fetchMessages(a)[0], nine);
    // Messages of several concepts are merged into one sequence by time, not grouped by concept:
    // the other concept's 9:30 falls between 9 and 10.
    EXPECT_EQ(contents(chats.fetchMessages(std::vector<Uuid>{a, b})),
              (V{"nine", "b at 9:30", "ten", "ten", "eleven"}));
    EXPECT_TRUE(chats.fetchMessages(Uuid::random()).empty());

    // The role is matched exactly, so the capital letter makes it unknown and hides the message
    // from reads. The row itself stays in the table.
    raw("UPDATE ChatMessage SET role = 'User' WHERE content = 'eleven'");
    raw("UPDATE ChatMessage SET skillNames = NULL WHERE content = 'nine'");
    EXPECT_EQ(contents(chats.fetchMessages(a)), (V{"nine", "ten", "ten"}));
    EXPECT_TRUE(chats.fetchMessages(a)[0].skillNames.empty());

    EXPECT_EQ(chats.deleteMessages(std::vector<Uuid>{}), 0);
    EXPECT_EQ(chats.deleteMessages(std::vector<Uuid>{a, b}), 5);  // the skipped row is deleted too
    EXPECT_EQ(chats.deleteMessages(a), 0);
}

// The export reads the turns and notes of a whole board in one call each: a list of thousands of
// ids, with repeats and ids that have nothing stored.
TEST_F(StoreFixture, ManyIdReadsTakeWholeBoards) {
    constexpr int kNodes = 2500;
    std::vector<Uuid> listed;
    std::vector<ChatMessage> turns;
    std::vector<std::pair<Uuid, std::string>> written;
    std::vector<NodeInfo> stored;
    // One concept more than is asked for. Its message and note must stay out of the results, which
    // shows that the reads keep to the listed ids.
    for (int i = 0; i < kNodes + 1; ++i) stored.push_back(makeNode("n", std::nullopt, 0, kT0));
    // The concepts have to be stored before the notes, because a single note for a missing concept
    // would refuse the whole list.
    nodes.bulkCreateNodes(stored);
    for (int i = 0; i < kNodes; ++i) {
        listed.push_back(stored[static_cast<std::size_t>(i)].id);
        // Later nodes talk earlier, two turns at the same time each.
        const TimePoint when = at(std::chrono::seconds(kNodes - i));
        turns.push_back({Uuid::random(), listed.back(), ChatRole::user, "q" + std::to_string(i), when, {}});
        turns.push_back(
            {Uuid::random(), listed.back(), ChatRole::assistant, "a" + std::to_string(i), when, {}});
        written.emplace_back(listed.back(), "note " + std::to_string(i));
    }
    const Uuid unlisted = stored.back().id;
    turns.push_back({Uuid::random(), unlisted, ChatRole::user, "elsewhere", at(0s), {}});
    chats.bulkCreate(turns);
    notes.upsertAll(written);
    notes.upsert(unlisted, "elsewhere");

    std::vector<Uuid> asked(listed.rbegin(), listed.rend());  // notes come back in this order
    asked.push_back(listed.front());
    asked.push_back(Uuid::random());

    const std::vector<ChatMessage> read = chats.fetchMessages(asked);
    // Two messages for each of the 2,500 concepts. The repeated id at the end of the request must
    // not bring its messages twice, and the unknown id adds none.
    ASSERT_EQ(read.size(), 2u * kNodes);
    for (int i = 0; i < kNodes; ++i) {
        const int node = kNodes - 1 - i;  // oldest first; equal times in the order written
        EXPECT_EQ(read[2 * static_cast<std::size_t>(i)].content, "q" + std::to_string(node));
        EXPECT_EQ(read[2 * static_cast<std::size_t>(i) + 1].content, "a" + std::to_string(node));
    }
    const std::vector<NoteRecord> readNotes = notes.fetchNotes(asked);
    ASSERT_EQ(readNotes.size(), static_cast<std::size_t>(kNodes));
    for (int i = 0; i < kNodes; ++i) {
        // Notes follow the order of the request, which runs backwards: the first is "note 2499"
        // and the last "note 0". Messages go by time instead, and happen to run the same way
        // because later concepts were given earlier times.
        EXPECT_EQ(readNotes[static_cast<std::size_t>(i)].content, "note " + std::to_string(kNodes - 1 - i));
    }
}

TEST_F(StoreFixture, TokenTotalsSumAndReset) {
    // An empty table has to give zeros. SQL's sum() over no rows is NULL, so the read must turn
    // that into a number.
    EXPECT_EQ(usage.allTimeTotals(), (TokenTotals{0, 0, 0, 0}));
    usage.record({Uuid::random(), "openai", "gpt-4o", "generation", 100, 10, 0.25, at(0s)});
    usage.record({Uuid::random(), "openai", "gpt-4o", "generation", 200, 20, 0.5, at(1s)});
    // 0.25 and 0.5 are exact in binary, so their sum can be compared with == and needs no
    // tolerance.
    EXPECT_EQ(usage.allTimeTotals(), (TokenTotals{0.75, 300, 30, 2}));
    usage.reset();
    EXPECT_EQ(usage.allTimeTotals(), (TokenTotals{0, 0, 0, 0}));
}

TEST_F(StoreFixture, TokenTotalsOfOddRowsNeitherOverflowNorFail) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Two counts of kMax - 5 do not fit into 64 bits together. SQLite's own sum() raises an error
    // on integer overflow, so the totals have to be added in a way that stops at the largest
    // value.
    usage.record({Uuid::random(), "openai", "gpt-4o", "generation", kMax - 5, 1, -0.5, at(0s)});
    usage.record({Uuid::random(), "openai", "gpt-4o", "generation", kMax - 5, 2, std::nan(""), at(1s)});
    usage.record({Uuid::random(), "openai", "gpt-4o", "generation", 10, 3, 1.25, at(2s)});
    const TokenTotals totals = usage.allTimeTotals();
    EXPECT_EQ(totals.inputTokens, kMax);  // saturated
    EXPECT_EQ(totals.outputTokens, 6);
    EXPECT_DOUBLE_EQ(totals.costUsd, 0.75);  // the negative cost counts, the NaN one does not
    // The row with the NaN cost still counts as a use, and its tokens are in the sums. Only its
    // cost is left out.
    EXPECT_EQ(totals.count, 3);
}

TEST_F(StoreFixture, UsageEventsNewestFirstWithMetadata) {
    events.record("app_launched", {});
    // The repository stamps events from the clock, so moving it on gives the two events different
    // times and the order something to go by.
    clock.advance(1s);
    events.record("memory_eviction", {{"level", "p2"}});
    auto all = events.fetchAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].eventType, "memory_eviction");
    EXPECT_EQ(all[0].metadata, (std::map<std::string, std::string>{{"level", "p2"}}));
    EXPECT_EQ(all[0].timestamp, kT0 + 1s);
    EXPECT_EQ(all[1].eventType, "app_launched");
    EXPECT_TRUE(all[1].metadata.empty());

    raw("INSERT INTO AnalyticsEvent (id, eventType, metadata, timestamp) VALUES ('" +
        Uuid::random().toString() + "', 'login', 'garbage', 0)");
    raw("INSERT INTO AnalyticsEvent (id, eventType, timestamp) VALUES (NULL, 'logout', 0)");
    all = events.fetchAll();
    // Four rows are stored and three returned: the one without an id is skipped. Unreadable
    // metadata does not drop an event but reads as empty.
    ASSERT_EQ(all.size(), 3u);
    // The damaged row has the timestamp 0, far before the others, so it comes last in a list that
    // starts with the newest.
    EXPECT_TRUE(all[2].metadata.empty());
    events.reset();
    EXPECT_TRUE(events.fetchAll().empty());
    // Looks at the table itself, because the list would be empty even if the skipped row had been
    // left behind.
    EXPECT_EQ(rows("AnalyticsEvent"), 0);
}

TEST(StoreFailures, UsageRepositoriesReportTheFailureLikeEveryRepository) {
    UnavailableStore store;
    // Building a repository on a store that failed to open does not throw. The failure is reported
    // by each call, so an application can create its repositories before it knows whether the
    // store is usable.
    SqliteTokenUsageRepository usage(store.controller);
    SqliteAnalyticsEventRepository events(store.controller);
    SqliteNodeRepository nodes(store.controller);
    // Each call is wrapped so that its result is dropped and one loop can treat writes, resets and
    // reads alike. A new repository method that should report store failures can be added here as
    // one more entry.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"usage record",
         [&] {
             usage.record({Uuid::random(), "p", "m", "generation", 1, 1, 0.1, kT0});
         }},
        {"usage reset", [&] { usage.reset(); }},
        {"usage totals", [&] { usage.allTimeTotals(); }},
        {"event record", [&] { events.record("login", {}); }},
        {"event reset", [&] { events.reset(); }},
        {"event list", [&] { events.fetchAll(); }},
        {"nodes", [&] { nodes.fetchAllNodes(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // A call that swallowed the failure or returned empty data would raise nothing, which the
        // helper records as a test failure. The trace above names the entry concerned.
        EXPECT_EQ(repositoryErrorOf(call).kind(), RepositoryError::Kind::persistenceError);
    }
}
