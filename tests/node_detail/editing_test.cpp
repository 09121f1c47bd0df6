/*
 * Checks how renaming, editing the explanation, toggling the flag and restoring a version change a
 * concept, both in the store and in the models that show it. A test adds concepts to the store,
 * usually loads one, issues an edit and calls settle() before reading results, because edits
 * finish on their own time. Time is simulated: clock.advance moves the clock alone, while
 * timers.advance also fires the timers that fall due. Hooks on nodes hold, fail or disturb an edit
 * while it runs, and some changes are made directly in the store so that the models do not know of
 * them.
 */
#include "shared/text.h"
#include "support/node_detail_fixture.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

class EditingTest : public NodeDetailFixture {
protected:
    // Newest first: [0] is the latest version, and the pruning test relies on that order when it
    // picks an index.
    std::vector<NodeVersionInfo> versionsOf(const NodeInfo& n) { return versionStore->fetchVersions(n.id); }
    // The fetch result is dereferenced unchecked, so the concept must still be in the store.
    std::string storedTitle(const NodeInfo& n) { return store->fetch(n.id)->title; }
    // The next fetch of the concept finds another field changed by someone else meanwhile.
    void changeContentBehindTheNextRead(const Uuid& id, std::string content) {
        // The flag is shared so that copies of the hook use up the same single shot. It is atomic
        // because the hook can run on another thread than the test's.
        auto armed = std::make_shared<std::atomic<bool>>(true);
        nodes->beforeFetch = [this, id, content, armed](const Uuid& fetched) {
            // The id is compared first, so a fetch of another concept does not use up the shot.
            // The exchange disarms the hook before the change is written.
            if (fetched == id && armed->exchange(false))
                store->modify(id, [&](NodeInfo& n) { n.content = content; });
        };
    }
};

TEST_F(EditingTest, RenameRulesAndTheStaleMarks) {
    struct Case {
        const char* name;
        std::string title;
        // No explanation and an empty one are different cases: after a large rename the empty one
        // is marked stale, the missing one is not.
        std::optional<std::string> content;
        bool withChildren;
        std::string typed;
        bool renamed;
        bool contentStale;
        bool childrenStale;
    };
    // The comparison behind the marks ignores letter case. Optics to OPTICS replaces five of six
    // letters, which would be about 0.17 and far below 0.6 if case counted, yet nothing is marked.
    const Case cases[] = {
        {"blank", "Optics", "Light.", true, " \n\t ", false, false, false},
        {"same with spaces", "Optics", "Light.", true, "  Optics \n", false, false, false},
        {"letter case only", "Optics", "Light.", true, "OPTICS", true, false, false},
        // Five characters, two replaced: exactly 0.6 marks nothing; three replaced: 0.4 marks.
        {"two of five changed", "abcde", "x", true, "abxye", true, false, false},
        {"three of five changed", "abcde", "x", true, "axyze", true, true, true},
        {"no explanation", "abcde", std::nullopt, true, "vwxyz", true, false, true},
        {"empty explanation", "abcde", "", false, "vwxyz", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeInfo root = addNode("Root");
        const NodeInfo n = addNode(c.title, &root, c.content);
        if (c.withChildren) addNode("Child", &n);
        loadAndSettle(n.id);

        edits->rename(n.id, c.typed);
        settle();

        EXPECT_EQ(storedTitle(n), c.renamed ? text::trimmed(c.typed) : c.title);
        // A version is kept only when the title really changes; a blank or equal title after
        // trimming writes nothing.
        EXPECT_EQ(versionsOf(n).size(), c.renamed ? 1u : 0u);
        EXPECT_EQ(edits->pendingRenameUndo().has_value(), c.renamed);
        EXPECT_EQ(selection.contentStale(), c.contentStale);
        EXPECT_EQ(selection.childrenStale(), c.childrenStale);
        if (c.renamed) {
            EXPECT_EQ(selection.node()->title, text::trimmed(c.typed));
            EXPECT_EQ(model->titleDraft(), text::trimmed(c.typed));
            ASSERT_FALSE(model->breadcrumb().empty());
            EXPECT_EQ(model->breadcrumb().back().title, text::trimmed(c.typed))
                << "the path ends in the new title";
            // The version holds the title from before the rename, not the one just typed.
            EXPECT_EQ(versionsOf(n)[0].title, c.title);
            EXPECT_EQ(versionsOf(n)[0].changeReason, ChangeReason::userEdit);
        }
        // Leaves no undo pending, so a row that expects none would pass wherever it stands in the
        // table.
        edits->undoRename();
        settle();
    }
}

// A rename and its undo hand the canvas the one stored record; the board is not read again.
TEST_F(EditingTest, ARenameTellsTheCanvasTheOneConceptNotTheBoard) {
    const NodeInfo n = addNode("Optics", nullptr, "Light.");
    loadAndSettle(n.id);
    int reloads = 0;
    std::vector<NodeInfo> updated;
    // Both slots write to locals of this test, so the last settle() has to come before the test
    // ends.
    QObject::connect(edits.get(), &ConceptEditsModel::nodesChanged, [&] { ++reloads; });
    QObject::connect(edits.get(), &ConceptEditsModel::nodeUpdated,
                     [&](const NodeInfo& node) { updated.push_back(node); });

    edits->rename(n.id, "Waves");
    settle();
    edits->undoRename();
    settle();

    EXPECT_EQ(reloads, 0);
    ASSERT_EQ(updated.size(), 2u);
    EXPECT_EQ(updated[0].title, "Waves");
    // The whole record is compared with the stored one, so a signal carrying just a patched title
    // or an outdated field would fail here.
    EXPECT_EQ(updated[1], *store->fetch(n.id));
    EXPECT_EQ(updated[1].title, "Optics");
}

TEST_F(EditingTest, TwoRenamesWithinTheWindowLeaveOnlyTheSecondToUndo) {
    const NodeInfo n = addNode("Optics", nullptr, "Light.");
    loadAndSettle(n.id);
    edits->rename(n.id, "Waves");
    settle();
    // The first rename at 0 s could be undone until 10 s. The second, at 6 s, runs until 16 s.
    timers.advance(6s);
    edits->rename(n.id, "Photons");
    settle();
    ASSERT_TRUE(selection.contentStale());

    // The first rename's ten seconds pass: the second record stays, its window runs from itself.
    timers.advance(5s);
    ASSERT_TRUE(edits->pendingRenameUndo());
    EXPECT_EQ(edits->pendingRenameUndo()->oldTitle, "Waves");
    // It is now 11 s, and 11 + 5 = 16: the first rename's timer at 10 s must not remove the second
    // rename's record.
    EXPECT_EQ(edits->pendingRenameUndo()->expiresAt, clock.now() + 5s);

    edits->undoRename();
    settle();
    // The undo goes back one step to Waves, not to Optics, since the second record replaced the
    // first.
    EXPECT_EQ(storedTitle(n), "Waves");
    EXPECT_EQ(selection.node()->title, "Waves");
    EXPECT_FALSE(selection.contentStale());
    EXPECT_FALSE(edits->pendingRenameUndo());
    EXPECT_EQ(versionsOf(n).size(), 2u) << "an undo keeps no version";

    edits->undoRename();  // nothing left to undo
    settle();
    EXPECT_EQ(storedTitle(n), "Waves");
}

TEST_F(EditingTest, TheRenameWindowEndsAtTenSeconds) {
    const NodeInfo n = addNode("Optics");
    edits->rename(n.id, "Waves");  // not loaded: stored and undoable all the same
    settle();
    ASSERT_TRUE(edits->pendingRenameUndo());

    // The undo compares the expiry with the clock itself, and exactly ten seconds already counts
    // as too late. The refused undo leaves the record in place; the timer removes it.
    clock.advance(10s);  // passed, its timer not fired yet
    edits->undoRename();
    settle();
    EXPECT_EQ(storedTitle(n), "Waves");
    EXPECT_TRUE(edits->pendingRenameUndo());

    timers.advance(10s);
    EXPECT_FALSE(edits->pendingRenameUndo());
}

TEST_F(EditingTest, UndoingTheRenameOfADeletedConceptClearsTheMarksAndTellsTheCanvas) {
    const NodeInfo root = addNode("Root");
    const NodeInfo n = addNode("abcde", &root, "x");
    loadAndSettle(n.id);
    edits->rename(n.id, "vwxyz");
    settle();
    ASSERT_TRUE(selection.contentStale());
    // Deleted directly in the store, so the selection still shows the concept when the undo runs.
    store->deleteNode(n.id);
    int reloads = 0;
    QObject::connect(edits.get(), &ConceptEditsModel::nodesChanged, [&] { ++reloads; });

    edits->undoRename();
    settle();
    EXPECT_FALSE(selection.contentStale());
    // There is no stored record left to hand over, so the canvas is told to read the board again.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(selection.errorMessage(), std::nullopt);
}

TEST_F(EditingTest, ARenameEndingOnAnotherConceptLeavesThatOneAlone) {
    const NodeInfo n = addNode("abcde", nullptr, "x");
    addNode("Child", &n);
    const NodeInfo other = addNode("Other", nullptr, "y");
    // Both concepts have an explanation and a child, so marks put on the wrong one would show up.
    addNode("Child", &other);
    loadAndSettle(n.id);
    Gate gate;
    nodes->beforeFetch = [&](const Uuid& id) {
        // Only the renamed concept's fetch is held, so the other one can load meanwhile.
        if (id == n.id) gate.passIgnoringStop();
    };
    edits->rename(n.id, "vwxyz");
    // Waits until the rename is really inside its fetch; otherwise the load could come first and
    // the overlap would not be tested.
    gate.awaitEntered();
    model->load(other.id);  // the user moves on while the rename is under way
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection.node() && selection.node()->id == other.id; }));
    gate.open();
    settle();

    EXPECT_EQ(storedTitle(n), "vwxyz");
    EXPECT_EQ(versionsOf(n).size(), 1u);
    EXPECT_TRUE(edits->pendingRenameUndo());
    EXPECT_FALSE(selection.contentStale());
    EXPECT_FALSE(selection.childrenStale());
    EXPECT_EQ(selection.node()->title, "Other");
}

// A write the store refuses is not shown as saved. A new title says the store's words in the
// banner; every refused edit writes a Diagnostics line with the concept, what was being saved and
// those words.
TEST_F(EditingTest, AFailedWriteIsNotShownAsSaved) {
    const NodeInfo n = addNode("abcde", nullptr, "Old text.");
    addNode("Child", &n);
    loadAndSettle(n.id);
    model->setTitleDraft("vwxyz");
    // Stays set for the three edits below, so each of them is refused.
    nodes->failUpdate = true;

    edits->rename(n.id, "vwxyz");
    settle();
    EXPECT_EQ(selection.errorMessage(), "The new title was not saved: modify failed.");
    EXPECT_FALSE(edits->pendingRenameUndo());
    EXPECT_FALSE(selection.contentStale());
    EXPECT_FALSE(selection.childrenStale());
    EXPECT_EQ(selection.node()->title, "abcde");
    EXPECT_EQ(model->titleDraft(), "vwxyz") << "the typed title stays for another try";

    edits->updateContent("New text.");
    settle();
    EXPECT_EQ(selection.content(), "Old text.");

    edits->toggleFlag(n.id);
    settle();
    EXPECT_EQ(selection.node()->state, NodeState::preview);
    EXPECT_EQ(store->fetch(n.id)->title, "abcde");

    std::vector<std::string> logged;
    for (const DiagnosticLogEntry& e : logger->entries(LogCategory::persistence)) {
        EXPECT_EQ(e.level, LogLevel::error);
        EXPECT_EQ(e.message, kRefusedEditLogMessage);
        logged.insert(logged.begin(), e.details.value_or(""));  // newest first: put back in order
    }
    const std::string of = "Concept " + n.id.toString();
    // Comparing the full list also proves that each refused edit logs exactly one line, in the
    // order the edits were made.
    EXPECT_EQ(logged, (std::vector<std::string>{of + ", saving its new title: modify failed.",
                                                of + ", saving its new explanation: modify failed.",
                                                of + ", saving its flag: modify failed."}));
}

TEST_F(EditingTest, AnEditWritesOnlyItsOwnField) {
    const NodeInfo n = addNode("Optics", nullptr, "Light.");
    loadAndSettle(n.id);

    // The explanation changes around the rename's own read. Writing back a whole record read
    // earlier would return it to "Light." and lose the other change.
    changeContentBehindTheNextRead(n.id, "Written by a generation meanwhile.");
    edits->rename(n.id, "Waves");
    settle();
    EXPECT_EQ(store->fetch(n.id)->title, "Waves");
    EXPECT_EQ(store->fetch(n.id)->content, "Written by a generation meanwhile.");

    // The hook fires once, so it is armed again, with a different text to tell this change from
    // the first.
    changeContentBehindTheNextRead(n.id, "Again meanwhile.");
    edits->toggleFlag(n.id);
    settle();
    EXPECT_EQ(store->fetch(n.id)->state, NodeState::flagged);
    EXPECT_EQ(store->fetch(n.id)->content, "Again meanwhile.");
}

TEST_F(EditingTest, ContentEdits) {
    const NodeInfo n = addNode("Optics", nullptr, "Light.");
    edits->updateContent("Nothing loaded.");
    settle();
    loadAndSettle(n.id);
    int reloads = 0;
    QObject::connect(edits.get(), &ConceptEditsModel::nodesChanged, [&] { ++reloads; });

    // Text that equals the stored explanation once trimmed, or is blank, is ignored; an
    // explanation cannot be emptied this way.
    for (const char* ignored : {"  Light. \n", "", " \n "}) edits->updateContent(ignored);
    settle();
    // Also covers the call made before loading: updateContent takes no id and works on the loaded
    // concept, so that call had nothing to change.
    EXPECT_EQ(versionsOf(n).size(), 0u);
    EXPECT_EQ(reloads, 0);

    edits->updateContent("\n  Light bends.  ");
    settle();
    EXPECT_EQ(store->fetch(n.id)->content, "Light bends.");
    EXPECT_EQ(store->fetch(n.id)->updatedAt, clock.now());
    EXPECT_EQ(selection.content(), "Light bends.");
    EXPECT_EQ(reloads, 1);
    ASSERT_EQ(versionsOf(n).size(), 1u);
    EXPECT_EQ(versionsOf(n)[0].content, "Light.");
    EXPECT_FALSE(selection.contentStale());
}

TEST_F(EditingTest, TheFlagCycle) {
    const NodeInfo n = addNode("Optics");
    const NodeInfo busy = addNode("Busy");
    ASSERT_TRUE(store->modify(busy.id, [](NodeInfo& x) { x.state = NodeState::generating; }));
    loadAndSettle(n.id);

    // Taking the flag off leads to expanded, and the next toggle flags the concept again from
    // there.
    const NodeState expected[] = {NodeState::flagged, NodeState::expanded, NodeState::flagged};
    for (NodeState state : expected) {
        edits->toggleFlag(n.id);
        settle();
        EXPECT_EQ(store->fetch(n.id)->state, state);
        EXPECT_EQ(selection.node()->state, state);
    }
    // This concept is not the loaded one: the toggle goes by id, and a generating concept becomes
    // flagged as well.
    edits->toggleFlag(busy.id);
    settle();
    EXPECT_EQ(store->fetch(busy.id)->state, NodeState::flagged);
    EXPECT_EQ(versionsOf(n).size(), 0u);
}

TEST_F(EditingTest, VersionsAreNumberedPrunedAroundPinsPinnedAndRestored) {
    const NodeInfo n = addNode("Title 0", nullptr, "Text 0");
    loadAndSettle(n.id);
    // Rename i keeps version i with the title before it, so version 2 holds "Title 1".
    for (int i = 1; i <= 3; ++i) {
        edits->rename(n.id, "Title " + std::to_string(i));
        settle();
    }
    ASSERT_EQ(notes->versions().size(), 3u);
    EXPECT_EQ(notes->versions()[0].versionNumber, 3);
    notes->setVersionPinned(notes->versions()[1], true);  // version 2
    settle();
    ASSERT_TRUE(notes->versions()[1].isPinned);

    // Twenty-two more edits bring the numbering to 25, five more than are kept, so versions 3 to 7
    // go.
    for (int i = 4; i <= 25; ++i) {
        edits->updateContent("Text " + std::to_string(i));
        settle();
    }
    std::vector<std::int64_t> kept;
    for (const auto& v : versionsOf(n)) kept.push_back(v.versionNumber);
    // Twenty stay: the first, the pinned second and the newest eighteen.
    std::vector<std::int64_t> expected;
    for (std::int64_t v = 25; v >= 8; --v) expected.push_back(v);
    expected.push_back(2);
    expected.push_back(1);
    EXPECT_EQ(kept, expected);

    // Versions 25 to 8 fill indexes 0 to 17, so index 18 is the pinned version 2.
    const NodeVersionInfo second = versionsOf(n)[18];
    notes->restoreVersion(second);
    settle();
    EXPECT_EQ(selection.node()->title, "Title 1");
    // Restoring keeps a version of its own, which is now first in the list.
    EXPECT_EQ(notes->versions()[0].changeReason, ChangeReason::restore);

    // A version that is gone: no message, the list read again.
    versionStore->deleteVersion(second.id);
    notes->setVersionPinned(second, false);
    settle();
    EXPECT_EQ(notes->versions(), versionsOf(n));
    EXPECT_EQ(selection.errorMessage(), std::nullopt);
}

}  // namespace
}  // namespace kelvra::test
