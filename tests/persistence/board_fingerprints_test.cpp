/*
 * Checks that a board's fingerprint differs after work on that board and stays equal after
 * anything else. Each table row builds a fresh in-memory store with two boards, takes the
 * fingerprint, runs one repository call and takes it again. The repositories share one controller,
 * so what one of them writes is what the fingerprint reads. A second test covers ids without a
 * board and a board without a root concept.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/persistence/sqlite_board_fingerprints.h"
#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"

using namespace kelvra;

namespace {

// Two boards of a few concepts each over one in-memory store.
struct TwoBoards {
    // Members are initialised in the order they are declared, so the controller and the clock must
    // stay above the repositories built from them.
    std::shared_ptr<PersistenceController> controller = std::make_shared<PersistenceController>(true);
    // No test moves this clock, so a change has to show in the fingerprint without the time having
    // advanced.
    ManualTimeSource clock{fromReferenceSeconds(800000000.0)};
    SqliteNodeRepository nodes{controller};
    SqliteGraphRepository graphs{controller};
    SqliteNoteRepository notes{controller, clock};
    SqliteChatRepository chats{controller};
    SqliteNodeVersionRepository versions{controller};
    SqliteQuizRepository quizzes{controller, clock};
    SqliteBoardFingerprints prints{controller};
    KnowledgeGraphInfo board, other;
    NodeInfo root, child, grandchild, otherRoot;

    // Builds the chain root, child, grandchild at depths 0, 1 and 2 for the first board, and a
    // lone root for the second. The graphs are made from the ids of the stored roots.
    TwoBoards() {
        const TimePoint t = clock.now();
        root = NodeInfo::makeNew("Cells", std::nullopt, 0, t);
        child = NodeInfo::makeNew("Membrane", root.id, 1, t);
        grandchild = NodeInfo::makeNew("Lipids", child.id, 2, t);
        otherRoot = NodeInfo::makeNew("Stars", std::nullopt, 0, t);
        nodes.bulkCreateNodes({root, child, grandchild, otherRoot});
        board = KnowledgeGraphInfo::makeNew(root.id, "Cells", t);
        other = KnowledgeGraphInfo::makeNew(otherRoot.id, "Stars", t);
        graphs.createGraph(board);
        graphs.createGraph(other);
        // Gives the note rows something to edit or delete, two levels below the root, so noticing
        // them takes more than looking at the root concept.
        notes.upsert(grandchild.id, "remember");
    }
};

}  // namespace

// Every kind of later work on a board changes its fingerprint; reading, work on another board and
// moving the canvas do not.
TEST(BoardFingerprints, ChangeWhenAnythingOfTheBoardChanges) {
    // The last field is the expected outcome: true when the fingerprint must differ afterwards.
    // Most of the true rows leave the number of concepts at 3, so a count alone would not pass.
    const struct {
        const char* name;
        std::function<void(TwoBoards&)> change;
        bool changes;
    } rows[] = {
        {"nothing", [](TwoBoards&) {}, false},
        {"reads",
         [](TwoBoards& s) { (void)s.nodes.fetchAllNodes(), (void)s.notes.fetchNote(s.grandchild.id); },
         false},
        {"another board", [](TwoBoards& s) { s.notes.upsert(s.otherRoot.id, "elsewhere"); }, false},
        {"the canvas moved",
         [](TwoBoards& s) {
             // A viewport is saved under this board's own id, yet it must not count as work on the
             // board.
             s.graphs.saveViewportState({std::nullopt, s.board.id, 10, 20, 300});
         },
         false},
        {"board renamed", [](TwoBoards& s) { s.graphs.updateGraphTitle(s.board.id, "Biology"); }, true},
        {"concept renamed",
         [](TwoBoards& s) { s.nodes.modify(s.grandchild.id, [](NodeInfo& n) { n.title = "Fats"; }); }, true},
        {"explanation kept, lock set",
         [](TwoBoards& s) { s.nodes.modify(s.child.id, [](NodeInfo& n) { n.isLocked = true; }); }, true},
        {"concept added",
         [](TwoBoards& s) { s.nodes.create(NodeInfo::makeNew("Copy", s.child.id, 2, s.clock.now())); }, true},
        {"concept deleted", [](TwoBoards& s) { s.nodes.deleteNode(s.grandchild.id); }, true},
        {"note written", [](TwoBoards& s) { s.notes.upsert(s.child.id, "new"); }, true},
        {"note edited", [](TwoBoards& s) { s.notes.upsert(s.grandchild.id, "changed"); }, true},
        {"note deleted", [](TwoBoards& s) { s.notes.deleteNote(s.grandchild.id); }, true},
        {"chat turn",
         [](TwoBoards& s) {
             // The turn hangs on the child, so messages below the root have to count too.
             s.chats.create({Uuid::random(), s.child.id, ChatRole::user, "why?", s.clock.now(), {}});
         },
         true},
        {"version saved",
         [](TwoBoards& s) {
             s.versions.create({Uuid::random(), s.root.id, 1, "Cells", "text", ChangeReason::userEdit, false,
                                s.clock.now()});
         },
         true},
        {"quiz made",
         [](TwoBoards& s) {
             s.quizzes.upsert(s.root.id, {{"Q?", {"a", "b"}, 0, "because"}}, "1");
         },
         true},
    };
    for (const auto& row : rows) {
        // A new fixture for every row keeps one change from carrying over into the next
        // comparison.
        TwoBoards s;
        const auto before = s.prints.fingerprint(s.board.id);
        ASSERT_TRUE(before) << row.name;
        // Root, child and grandchild make 3; the other board's root is in the same store but must
        // not be counted.
        EXPECT_EQ(before->concepts, 3) << row.name;
        EXPECT_EQ(before->rootTitle, "Cells") << row.name;
        row.change(s);
        const auto after = s.prints.fingerprint(s.board.id);
        ASSERT_TRUE(after) << row.name;
        // Checks both directions: a missed change fails the true rows, and a needless difference
        // fails the false ones.
        EXPECT_EQ(*after != *before, row.changes) << row.name;
    }
}

// Tells a missing board, which gives no fingerprint at all, from a board without a root, which
// gives one holding only its own record.
TEST(BoardFingerprints, NoneForABoardThatIsGoneAndTheRecordAloneWithoutARoot) {
    TwoBoards s;
    EXPECT_FALSE(s.prints.fingerprint(Uuid::random()));
    // This id had a board until now, unlike the random one above.
    s.graphs.deleteGraph(s.other.id);
    EXPECT_FALSE(s.prints.fingerprint(s.other.id));
    KnowledgeGraphInfo empty = s.board;
    // The copy needs its own id because the first board is still stored; clearing the root leaves
    // it no concepts to reach.
    empty.id = Uuid::random();
    empty.rootNodeId = std::nullopt;
    empty.title = "Empty";
    s.graphs.createGraph(empty);
    const auto print = s.prints.fingerprint(empty.id);
    ASSERT_TRUE(print);
    EXPECT_EQ(print->title, "Empty");
    EXPECT_EQ(print->concepts, 0);
    EXPECT_FALSE(print->rootTitle);
}
