/*
 * Deletes, restores, adds, merges, duplicates and detaches concepts of a small tree through the
 * edits model, and checks the stores, the loaded selection and the signals a window would act on.
 * A deletion leaves one pending undo record with a 30 s window, during which the media files of
 * the deleted concepts are held aside. The window is measured by a clock and ended by a timer, and
 * tests move the clock alone where the two must disagree. Store faults are made with SQL, by a
 * trigger that refuses inserts or by renaming a table, and have to be put in place after the tree
 * is built.
 */
#include "support/node_detail_fixture.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

// Adds a ready-made tree and a recorder for the signals of the edits model to the shared fixture.
class StructureTest : public NodeDetailFixture {
protected:
    // root → topic → {a → a1, b}; the topic and a1 carry a chat turn, a note and a version.
    struct Board {
        // These are copies from the moment of creation. Their ids stay valid, but later changes
        // have to be read from the store.
        NodeInfo root, topic, a, a1, b;
    };
    // Parents are added before their children, which are given a pointer to the parent. Each call
    // builds another tree with new ids, so a test may call it repeatedly.
    Board board() {
        Board t;
        t.root = addNode("Physics");
        t.topic = addNode("Optics", &t.root, "Light.");
        t.a = addNode("Lenses", &t.topic);
        t.a1 = addNode("Focal length", &t.a);
        t.b = addNode("Mirrors", &t.topic);
        // The records sit at two depths, on the topic and on its grandchild. A deletion or an undo
        // that handled just the top concept, or just those below it, would be caught.
        for (const NodeInfo* n : {&t.topic, &t.a1}) {
            storeChat(*n, ChatRole::user, "about " + n->title, kT0 + 10s);
            noteStore->upsert(n->id, "note of " + n->title);
            versionStore->create(NodeVersionInfo{Uuid::random(), n->id, 1, n->title, "old",
                                                 ChangeReason::userEdit, false, kT0});
        }
        return t;
    }
    // Asks the store and not the panel, so it also answers for concepts that are not loaded.
    bool stored(const NodeInfo& n) { return store->fetch(n.id).has_value(); }

    std::vector<std::optional<Uuid>> selections;
    int boardReloads = 0;
    // Recording starts with this call, so tests make it after the loading or deleting they do not
    // want counted. Call it once in a test: a second call would connect again and record every
    // signal twice.
    void watch() {
        QObject::connect(edits.get(), &ConceptEditsModel::selectNodeRequested,
                         [this](std::optional<Uuid> id) { selections.push_back(id); });
        QObject::connect(edits.get(), &ConceptEditsModel::nodesChanged, [this] { ++boardReloads; });
    }
};

// The whole subtree goes, the panel is emptied, and the window is asked once to select the parent.
// The undo record carries the deleted concept, its parent and an end 30 s from now.
TEST_F(StructureTest, DeletingTheLoadedConceptEmptiesThePanelAndSelectsItsParent) {
    const Board t = board();
    loadAndSettle(t.topic.id);
    watch();

    edits->deleteNode(t.topic.id);
    settle();

    EXPECT_FALSE(stored(t.topic));
    EXPECT_FALSE(stored(t.a1));
    EXPECT_EQ(selection.nodeId(), std::nullopt);
    EXPECT_EQ(selections, (std::vector<std::optional<Uuid>>{t.root.id}));
    EXPECT_EQ(boardReloads, 1);
    ASSERT_TRUE(edits->pendingDeleteUndo());
    EXPECT_EQ(edits->pendingDeleteUndo()->restoredId, t.topic.id);
    EXPECT_EQ(edits->pendingDeleteUndo()->parentId, t.root.id);
    EXPECT_EQ(edits->pendingDeleteUndo()->expiresAt, clock.now() + 30s);
    EXPECT_EQ(events("node_deleted"), 1u);
}

// The loaded concept lies above the deleted one and survives, so no selection is asked for. The
// board still reloads and the undo is still offered, as neither depends on what is loaded.
TEST_F(StructureTest, DeletingAConceptUnderTheLoadedOneLeavesThePanelAlone) {
    const Board t = board();
    loadAndSettle(t.topic.id);
    watch();

    edits->deleteNode(t.a.id);
    settle();

    EXPECT_FALSE(stored(t.a1));
    EXPECT_EQ(selection.nodeId(), t.topic.id);
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(boardReloads, 1);
    EXPECT_TRUE(edits->pendingDeleteUndo());
}

// The loaded concept is two levels below the deleted one. The selection goes to the parent of the
// deleted topic, since the loaded concept's own parent is gone as well.
TEST_F(StructureTest, DeletingTheLoadedConceptsAncestorEmptiesThePanelToo) {
    const Board t = board();
    loadAndSettle(t.a1.id);
    watch();

    edits->deleteNode(t.topic.id);
    settle();

    EXPECT_EQ(selection.nodeId(), std::nullopt);
    EXPECT_EQ(selections, (std::vector<std::optional<Uuid>>{t.root.id}));
}

TEST_F(StructureTest, TheRootIsRefusedWithItsTextAndNoUndo) {
    const Board t = board();
    loadAndSettle(t.root.id);
    watch();

    edits->deleteNode(t.root.id);
    settle();

    EXPECT_EQ(selection.errorMessage(),
              "This is the main concept of the knowledge map and can't be deleted.");
    EXPECT_TRUE(stored(t.root));
    EXPECT_FALSE(edits->pendingDeleteUndo());
    EXPECT_EQ(selection.nodeId(), t.root.id);
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(boardReloads, 0);
    // The event counts deletions asked for: this one was refused and is counted all the same.
    EXPECT_EQ(events("node_deleted"), 1u);
}

// The concept's quizzes cannot be removed (their table is set aside, as a damaged one would be):
// the removals before it are undone, the whole subtree keeps every record, and the window that
// asked is told that the concept was kept, not the concept's chat.
TEST_F(StructureTest, AConceptWhoseQuizzesCannotBeRemovedIsKeptWhole) {
    const Board t = board();
    // The quiz belongs to a grandchild of the deleted concept, so the failure comes from deep in
    // the subtree and still has to protect all of it.
    quizzes->upsert(t.a1.id, {QuizQuestion{"Q?", {"a", "b"}, 0, "x"}}, "quiz-v1");
    loadAndSettle(t.topic.id);
    watch();
    std::vector<QString> refusals;
    QObject::connect(edits.get(), &ConceptEditsModel::deletionRefused,
                     [&](const Uuid&, const QString& message) { refusals.push_back(message); });
    // With the table renamed, a statement on Quiz fails. This comes after the quiz is stored and
    // the concept loaded, which both need the table.
    controller->runUnitOfWork([](StoreContext& ctx) { ctx.execute("ALTER TABLE Quiz RENAME TO QuizAside"); });

    edits->deleteNode(t.topic.id);
    settle();

    EXPECT_EQ(refusals,
              (std::vector<QString>{QStringLiteral(
                  "This concept was not deleted: its quizzes could not be removed, so everything was "
                  "kept. Details are in Help \u203A Diagnostics.")}));
    EXPECT_EQ(selection.errorMessage(), std::nullopt) << "told in the concept's chat";
    EXPECT_EQ(selection.nodeId(), t.topic.id);
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(boardReloads, 0);
    EXPECT_FALSE(edits->pendingDeleteUndo());
    // The table gets its name back before the checks, because fetchQuiz() below reads it.
    controller->runUnitOfWork([](StoreContext& ctx) { ctx.execute("ALTER TABLE QuizAside RENAME TO Quiz"); });
    for (const NodeInfo* n : {&t.topic, &t.a, &t.a1, &t.b}) EXPECT_TRUE(stored(*n)) << n->title;
    for (const NodeInfo* n : {&t.topic, &t.a1}) {
        EXPECT_EQ(chats->fetchMessages(n->id).size(), 1u) << n->title;
        EXPECT_EQ(noteStore->fetchNote(n->id), "note of " + n->title);
        EXPECT_EQ(versionStore->fetchVersions(n->id).size(), 1u) << n->title;
    }
    EXPECT_TRUE(quizzes->fetchQuiz(t.a1.id));
}

TEST_F(StructureTest, UndoWithinTheWindowBringsBackTheWholeSubtreeWithItsRecords) {
    const Board t = board();
    // A real file with known content stands for the grandchild's video, so that its removal and
    // its return can be seen on disk.
    const std::string video = (mediaFolder.path() / "a1.mp4").string();
    std::ofstream(video) << "frames";
    ASSERT_TRUE(store->modify(t.a1.id, [&](NodeInfo& n) { n.videoTutorialURL = "file://" + video; }));
    quizzes->upsert(t.a1.id, {QuizQuestion{"Q?", {"a", "b"}, 0, "x"}}, "quiz-v1");
    // Taken after the video URL is set: the restored concept is compared as a whole with this
    // copy, every field included.
    const NodeInfo a1Before = *store->fetch(t.a1.id);
    loadAndSettle(t.topic.id);
    edits->deleteNode(t.topic.id);
    settle();
    // The file leaves its path as soon as the deletion is done, not when the window ends. The undo
    // therefore has to put it back.
    ASSERT_FALSE(std::filesystem::exists(video));
    // Watching from here leaves out the deletion's own signals, so the single reload and selection
    // below belong to the undo.
    watch();

    // One second of the window is left, which is enough for an undo.
    timers.advance(29s);
    edits->undoDelete();
    settle();

    EXPECT_EQ(store->fetch(t.a1.id), a1Before);
    for (const NodeInfo* n : {&t.topic, &t.a, &t.a1, &t.b}) EXPECT_TRUE(stored(*n)) << n->title;
    EXPECT_EQ(chats->fetchMessages(t.a1.id).size(), 1u);
    EXPECT_EQ(noteStore->fetchNote(t.a1.id), "note of Focal length");
    EXPECT_EQ(versionStore->fetchVersions(t.topic.id).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(video)) << "the held media file comes back with its concept";
    EXPECT_EQ(quizzes->fetchQuiz(t.a1.id), std::nullopt) << "quizzes do not come back";
    EXPECT_EQ(selections, (std::vector<std::optional<Uuid>>{t.topic.id}));
    EXPECT_EQ(boardReloads, 1);
    EXPECT_FALSE(edits->pendingDeleteUndo());

    // A second undo finds nothing: nothing is written twice.
    edits->undoDelete();
    settle();
    EXPECT_EQ(selections.size(), 1u);
    EXPECT_EQ(selection.errorMessage(), std::nullopt);
}

TEST_F(StructureTest, TheWindowClosesAtThirtySeconds) {
    const Board t = board();
    edits->deleteNode(t.a.id);
    settle();

    // The window has passed, though its timer has not fired yet: nothing is undone.
    clock.advance(30s);
    // The clock now stands exactly at expiresAt, and that already counts as expired. The record is
    // still there because moving the clock alone fires no timer, so undoDelete() has to check the
    // time itself.
    ASSERT_TRUE(edits->pendingDeleteUndo());
    edits->undoDelete();
    settle();
    EXPECT_FALSE(stored(t.a));
    EXPECT_TRUE(edits->pendingDeleteUndo()) << "the record stays until its timer ends it";

    // Now the timer fires and removes the record.
    timers.advance(30s);
    EXPECT_FALSE(edits->pendingDeleteUndo());
}

// There is one undo record at a time. Counted from the first deletion, the second comes at 20 s
// and its window runs to 50 s.
TEST_F(StructureTest, ANewerDeletionReplacesTheFirstAndKeepsItsOwnWindow) {
    const Board t = board();
    edits->deleteNode(t.a.id);
    settle();
    timers.advance(20s);
    edits->deleteNode(t.b.id);
    settle();

    // The first deletion's thirty seconds pass: the newer record is not ended by its timer.
    timers.advance(15s);
    // At 35 s the first deletion's timer is past its time. It must not end a record that belongs
    // to another deletion.
    ASSERT_TRUE(edits->pendingDeleteUndo());
    EXPECT_EQ(edits->pendingDeleteUndo()->restoredId, t.b.id);
    timers.advance(14s);  // 29 s after the newer deletion
    ASSERT_TRUE(edits->pendingDeleteUndo());

    // At 49 s the newer window has a second to run, so its concept comes back, while the first one
    // stays deleted.
    edits->undoDelete();
    settle();
    EXPECT_TRUE(stored(t.b));
    EXPECT_FALSE(stored(t.a)) << "only the latest deletion can be undone";
}

// An undo whose write-back fails (the note table refuses inserts) puts nothing back, keeps the
// held media file and the Undo on offer with its window running, and is told to whoever shows the
// asking window, not in a concept's chat. Once the fault is gone, Undo brings everything back with
// its file. A failed undo whose window then ends lets the held file go.
TEST_F(StructureTest, AnUndoThatCannotWriteEverythingPutsNothingBackAndCanBeTriedAgain) {
    const Board t = board();
    const std::string video = (mediaFolder.path() / "a1.mp4").string();
    std::ofstream(video) << "frames";
    ASSERT_TRUE(store->modify(t.a1.id, [&](NodeInfo& n) { n.videoTutorialURL = "file://" + video; }));
    loadAndSettle(t.root.id);
    edits->deleteNode(t.topic.id);
    settle();
    ASSERT_TRUE(edits->pendingDeleteUndo());
    // Kept to compare after the failed attempt: a failure must neither lengthen nor restart the
    // window.
    const TimePoint expiresAt = edits->pendingDeleteUndo()->expiresAt;
    watch();
    std::vector<std::pair<Uuid, QString>> failures;
    QObject::connect(edits.get(), &ConceptEditsModel::deletionUndoFailed,
                     [&](const Uuid& id, const QString& message) { failures.emplace_back(id, message); });
    const auto storeDo = [&](const std::string& sql) {
        controller->runUnitOfWork([&](StoreContext& ctx) { ctx.execute(sql); });
    };
    // The abort fails the insert of a note and leaves the other tables working. Concepts or
    // messages written earlier in the same undo must then be rolled back, which the checks for
    // missing concepts and an empty chat look for.
    const auto refuseNotes = [&] {
        storeDo("CREATE TRIGGER fault_note BEFORE INSERT ON Note BEGIN SELECT RAISE(ABORT, 'refused'); END");
    };

    refuseNotes();
    timers.advance(10s);
    edits->undoDelete();
    settle();

    for (const NodeInfo* n : {&t.topic, &t.a, &t.a1, &t.b}) EXPECT_FALSE(stored(*n)) << n->title;
    EXPECT_TRUE(chats->fetchMessages(t.topic.id).empty());
    // The held file must not return to its path either, as its concept is still deleted.
    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_EQ(failures,
              (std::vector<std::pair<Uuid, QString>>{
                  {t.topic.id, QStringLiteral("This concept could not be brought back: its note could not "
                                              "be saved again. Try Undo again while it is offered. "
                                              "Details are in Help \u203A Diagnostics.")}}));
    EXPECT_EQ(selection.errorMessage(), std::nullopt) << "told in the concept's chat";
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(boardReloads, 0);
    ASSERT_TRUE(edits->pendingDeleteUndo()) << "Undo is offered again";
    EXPECT_EQ(edits->pendingDeleteUndo()->expiresAt, expiresAt) << "its window runs on";

    storeDo("DROP TRIGGER fault_note");
    // This is 20 s after the deletion, inside the original 30 s window, so the second attempt is
    // still allowed.
    timers.advance(10s);
    edits->undoDelete();
    settle();
    for (const NodeInfo* n : {&t.topic, &t.a, &t.a1, &t.b}) EXPECT_TRUE(stored(*n)) << n->title;
    EXPECT_EQ(noteStore->fetchNote(t.a1.id), "note of Focal length");
    EXPECT_EQ(chats->fetchMessages(t.topic.id).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(video)) << "the held file comes back";
    EXPECT_EQ(selections, (std::vector<std::optional<Uuid>>{t.topic.id}));
    EXPECT_FALSE(edits->pendingDeleteUndo());
    EXPECT_EQ(failures.size(), 1u);

    // Deleted again, its undo fails, and its window ends: the file goes for good.
    edits->deleteNode(t.topic.id);
    settle();
    ASSERT_FALSE(std::filesystem::exists(video));
    // The restored tree is deleted a second time and gets a fresh window, so this failure is
    // followed by a full 30 s in which the file is held.
    refuseNotes();
    edits->undoDelete();
    settle();
    storeDo("DROP TRIGGER fault_note");
    EXPECT_EQ(failures.size(), 2u);
    ASSERT_TRUE(edits->pendingDeleteUndo());
    timers.advance(30s);
    settle();
    EXPECT_FALSE(edits->pendingDeleteUndo());
    // The entire media folder is searched by content, so the check does not depend on where a held
    // copy is kept or what it is called.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mediaFolder.path())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path());
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(content, "frames") << "a held copy stays at " << entry.path();
    }
}

// An undo that fails with at least ten seconds of its window left is offered again and says so:
// the Undo offered can still be pressed once the failure has been read. One whose failure comes
// with less left, or once no Undo is left for it (its window's timer fired meanwhile, or its 30 s
// passed before the timer came round), says that the deletion can no longer be undone, and its
// held file goes.
TEST_F(StructureTest, AnUndoThatFailsAsItsWindowEndsSaysItCanNoLongerBeUndone) {
    const auto storeDo = [&](const std::string& sql) {
        controller->runUnitOfWork([&](StoreContext& ctx) { ctx.execute(sql); });
    };
    const QString tryAgain = QStringLiteral(
        "This concept could not be brought back: its note could not be saved again. Try Undo again while it "
        "is offered. Details are in Help \u203A Diagnostics.");
    const QString noUndoLeft = QStringLiteral(
        "This concept could not be brought back: its note could not be saved again, and its deletion can "
        "no longer be undone. Details are in Help \u203A Diagnostics.");
    // The limit is ten seconds left: failing at 20 s leaves exactly 10 s and is offered again, at
    // 20001 ms it leaves 9.999 s and is not. The third row leaves 0.4 s. The last two both reach
    // 30 s, one with the timer firing and one with only the clock moved, and must end alike.
    const struct {
        const char* name;
        std::chrono::milliseconds undoneAfter;  // since the deletion
        std::function<void()> whileItRuns;
        QString said;
        bool offeredAgain;
    } rows[] = {
        {"ten seconds of the window left", 20s, [] {}, tryAgain, true},
        {"under ten seconds left", 20001ms, [] {}, noUndoLeft, false},
        {"under a second left as it comes back", 29s, [&] { clock.advance(600ms); }, noUndoLeft, false},
        {"its timer ends the window meanwhile", 29s, [&] { timers.advance(1s); }, noUndoLeft, false},
        {"its time runs out before its timer fires", 29s, [&] { clock.advance(1s); }, noUndoLeft, false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        const Board t = board();
        // The row's index in the path and its name as the content keep the files of different rows
        // apart.
        const std::string video = (mediaFolder.path() / ("row" + std::to_string(i) + ".mp4")).string();
        std::ofstream(video) << row.name;
        ASSERT_TRUE(store->modify(t.a1.id, [&](NodeInfo& n) { n.videoTutorialURL = "file://" + video; }));
        edits->deleteNode(t.topic.id);
        settle();
        ASSERT_TRUE(edits->pendingDeleteUndo());
        std::vector<QString> said;
        // The connection is kept so that it can be cut at the end of the row. The handler refers
        // to this row's list, which is gone when the next row emits.
        const QMetaObject::Connection told =
            QObject::connect(edits.get(), &ConceptEditsModel::deletionUndoFailed,
                             [&](const Uuid&, const QString& message) { said.push_back(message); });
        // Set after the deletion and dropped before the next row, whose board() has to store notes
        // again.
        storeDo("CREATE TRIGGER fault_note BEFORE INSERT ON Note BEGIN SELECT RAISE(ABORT, 'refused'); END");

        timers.advance(row.undoneAfter);
        edits->undoDelete();
        // Runs after the undo is asked for and before settle() delivers its outcome. The time left
        // is therefore judged when the failure comes back, not when Undo was pressed.
        row.whileItRuns();
        settle();
        storeDo("DROP TRIGGER fault_note");
        QObject::disconnect(told);

        EXPECT_EQ(said, std::vector<QString>{row.said});
        EXPECT_FALSE(stored(t.topic));
        EXPECT_EQ(edits->pendingDeleteUndo().has_value(), row.offeredAgain);
        // The held file is kept while Undo is offered, and goes once it no longer can be.
        bool held = false;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mediaFolder.path())) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            held = held || content == row.name;
        }
        // The file and the offer go together: an offer without the file could not restore the
        // video, and a file without an offer would stay on disk for good.
        EXPECT_EQ(held, row.offeredAgain);
        // Where the undo is offered again it also has to work, with the trigger gone.
        if (row.offeredAgain) {
            edits->undoDelete();
            settle();
            EXPECT_TRUE(stored(t.topic)) << "the undo offered again brings it back";
            EXPECT_TRUE(std::filesystem::exists(video));
        }
    }
}

TEST_F(StructureTest, AddingAChildByHand) {
    const Board t = board();
    // Mirrors starts with 19 children, one short of the limit, so a single accepted child fills
    // it.
    for (int i = 0; i < 19; ++i) addNode("Filler " + std::to_string(i), &t.b);
    loadAndSettle(t.topic.id);

    struct Case {
        const char* name;
        Uuid parent;
        std::string title;
        std::optional<std::string> refusal;
    };
    // The order counts: the twentieth child must be accepted before the twenty-first can be
    // refused. 121 characters is the first length over the limit. The sibling check ignores case
    // and outer spaces, so \" lenses \" clashes with \"Lenses\", and the message quotes the
    // trimmed title.
    const Case cases[] = {
        {"blank", t.topic.id, "  \n ", "Please enter a concept title."},
        {"too long", t.topic.id, std::string(121, 'x'), "Title must be 120 characters or fewer."},
        {"sibling of the same title", t.topic.id, " lenses ",
         "A concept named \"lenses\" already exists at this level."},
        {"missing parent", Uuid::random(), "Prisms", "This concept could not be found."},
        {"accepted", t.topic.id, "Prisms", std::nullopt},
        {"twentieth child", t.b.id, "One more", std::nullopt},
        {"twenty-first child", t.b.id, "Too many",
         "This concept already has 20 sub-concepts (maximum reached)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outer optional tells whether the callback ran at all, the inner one holds the
        // refusal. An accepted child is a set outer value with an empty inner one.
        std::optional<std::optional<std::string>> outcome;
        edits->addManualChild(c.parent, c.title, [&](std::optional<std::string> r) { outcome = r; });
        settle();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, c.refusal);
    }
    // The loaded concept shows the child added under it.
    EXPECT_TRUE(std::any_of(selection.children().begin(), selection.children().end(),
                            [](const NodeInfo& n) { return n.title == "Prisms"; }));
    EXPECT_EQ(selection.errorMessage(), std::nullopt);
}

// A child the store refuses to write is told in the store's words where it was asked for (the
// Add Child sheet's answer, the More tab's line) and logged under its parent; nothing is added.
TEST_F(StructureTest, AChildTheStoreRefusesIsToldInItsWordsAndLogged) {
    const Board t = board();
    loadAndSettle(t.topic.id);
    // Installed after board(), which itself inserts nodes and would be refused.
    controller->runUnitOfWork([](StoreContext& ctx) {
        ctx.execute(
            "CREATE TRIGGER full_disk BEFORE INSERT ON Node BEGIN "
            "SELECT RAISE(ABORT, 'database or disk is full'); END");
    });
    const std::string said = "The concept was not added: database or disk is full.";

    std::optional<std::optional<std::string>> outcome;
    edits->addManualChild(t.topic.id, "Prisms", [&](std::optional<std::string> r) { outcome = r; });
    settle();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, said);
    // The same refusal by the other route: this form adds under the loaded concept and leaves its
    // answer in manualChildError() instead of passing it to a callback.
    edits->addManualChild("Prisms");
    settle();
    EXPECT_EQ(edits->manualChildError(), said);
    EXPECT_EQ(selection.errorMessage(), std::nullopt);
    EXPECT_EQ(childTitles(t.topic.id), (std::vector<std::string>{"Lenses", "Mirrors"}));

    const auto logged = logger->entries(LogCategory::persistence);
    // Both routes log, and both entries name the parent, since the child was never stored and has
    // no record to point to.
    ASSERT_EQ(logged.size(), 2u);
    for (const DiagnosticLogEntry& e : logged) {
        EXPECT_EQ(e.level, LogLevel::error);
        EXPECT_EQ(e.message, kRefusedEditLogMessage);
        EXPECT_EQ(e.details, "Concept " + t.topic.id.toString() +
                                 ", adding a sub-concept under it: database or disk is full.");
    }
}

TEST_F(StructureTest, AddingUnderTheLoadedConceptKeepsItsRefusal) {
    const Board t = board();
    edits->addManualChild("Prisms");  // nothing loaded: nothing happens
    settle();
    EXPECT_EQ(store->fetchChildren(t.topic.id).size(), 2u);

    loadAndSettle(t.topic.id);
    // The refusal stays readable until the next attempt; the accepted one below clears it.
    edits->addManualChild("");
    settle();
    EXPECT_EQ(edits->manualChildError(), "Please enter a concept title.");
    edits->addManualChild("Prisms");
    settle();
    EXPECT_EQ(edits->manualChildError(), std::nullopt);
    EXPECT_EQ(store->fetchChildren(t.topic.id).size(), 3u);
}

TEST_F(StructureTest, MergeDuplicateDetachAndTheCourseSwitch) {
    const Board t = board();
    addBoard(t.root);
    loadAndSettle(t.a.id);
    watch();

    edits->duplicate(t.a.id);
    settle();
    // The copy is placed after its siblings and its title is marked, which keeps titles at one
    // level distinct.
    EXPECT_EQ(childTitles(t.topic.id), (std::vector<std::string>{"Lenses", "Mirrors", "Lenses (Copy)"}));
    EXPECT_TRUE(selections.empty()) << "a duplicate never changes the selection";

    // The first concept is merged into the second and disappears. Losing one that is not loaded
    // leaves the selection as it is.
    edits->merge(t.b.id, t.topic.id);  // neither is loaded
    settle();
    EXPECT_TRUE(selections.empty());
    edits->merge(t.a.id, t.topic.id);  // the loaded one goes
    settle();
    EXPECT_EQ(selections, (std::vector<std::optional<Uuid>>{t.topic.id}));
    // The child of the merged concept is not lost with it: it moves up to the concept that took
    // the merge.
    EXPECT_EQ(store->fetch(t.a1.id)->parentId, t.topic.id);

    edits->merge(t.topic.id, t.topic.id);
    settle();
    EXPECT_EQ(selection.errorMessage(), "A concept can't be merged with itself.");

    std::vector<Uuid> opened;
    QObject::connect(edits.get(), &ConceptEditsModel::openBoardRequested,
                     [&](Uuid id) { opened.push_back(id); });
    edits->detach(t.root.id);
    settle();
    EXPECT_EQ(selection.errorMessage(), "This concept is already the root of its own knowledge map.");
    EXPECT_TRUE(opened.empty());
    // The detached concept becomes the root of a new board, and the window is asked both to open
    // that board and to select the concept.
    edits->detach(t.a1.id);
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(boards->fetchGraph(opened[0])->rootNodeId, t.a1.id);
    EXPECT_EQ(selections.back(), t.a1.id);

    const bool before = store->fetch(t.topic.id)->includeInCourse;
    // The edits above have already caused reloads, so only the difference from this count says
    // something about the switch.
    const int reloads = boardReloads;
    edits->toggleIncludeInCourse(t.topic.id);
    settle();
    EXPECT_EQ(store->fetch(t.topic.id)->includeInCourse, !before);
    // The switch counts as a change of the concept and stamps it with the current time.
    EXPECT_EQ(store->fetch(t.topic.id)->updatedAt, clock.now());
    edits->toggleIncludeInCourse(t.topic.id);
    edits->toggleIncludeInCourse(Uuid::random());  // silent, and no reload
    settle();
    EXPECT_EQ(store->fetch(t.topic.id)->includeInCourse, before);
    // Two switches of a stored concept give two reloads and restore the first value; the unknown
    // id adds none.
    EXPECT_EQ(boardReloads, reloads + 2);
}

}  // namespace
}  // namespace kelvra::test
