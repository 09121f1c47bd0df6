/*
 * Checks how WorkspaceManager keeps the open boards and the active one, how it writes both to the
 * preferences, and how it makes new boards. Most tests drive a manager directly, then compare its
 * in-memory state, its signals and the raw stored text. Restore tests write or corrupt the stored
 * text first and then build a second manager that reads it back. The new-board tests are
 * asynchronous: openNew returns before the library has answered, so they wait on the event loop
 * before judging the outcome, including the order in which callback and signals arrive.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <fstream>
#include <nlohmann/json.hpp>

#include "data/services/secrets/user_defaults.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "support/library_fixture.h"
#include "support/recording_log.h"

namespace kelvra {
namespace {

using test::library::LibraryFixture;

// Shares one manager, its clock and three ids between the tests. The ids are random and no boards
// are stored for them, so these tests rely on the manager opening and restoring ids without
// looking them up in the library.
class WorkspaceManagerTest : public LibraryFixture {
protected:
    std::shared_ptr<ManualTimeSource> managerClock = std::make_shared<ManualTimeSource>(test::library::kT0);
    // Members are built in declaration order, so managerClock has to stay above this line;
    // otherwise the manager would be handed a pointer that is not yet constructed.
    WorkspaceManager manager{boards, preferences, managerClock};
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();

    // Returns the raw text, so a test can tell a missing key (nullopt) from a key holding empty
    // text.
    std::optional<std::string> stored(const char* key) { return preferences->string(key); }

    // A fresh manager over the same preference file, as at the next launch.
    std::unique_ptr<WorkspaceManager> relaunched() {
        // The new manager gets its own store object instead of the fixture's, so whatever it
        // restores must have come through the saved preferences and not from memory shared with
        // the first manager.
        auto next =
            std::make_unique<WorkspaceManager>(boards, std::make_shared<UserDefaultsPreferenceStore>());
        next->bootstrap();
        return next;
    }
};

TEST_F(WorkspaceManagerTest, ClosingChoosesTheNeighbourAndAlwaysStores) {
    struct Case {
        const char* name;
        int active, closed;  // indexes into a, b, c
        std::vector<int> open;
        int nowActive;  // -1: none
    };
    // First row traced: a, b and c are open with b (1) active; closing b leaves a and c, and c (2)
    // comes to the front. The numbers in open and nowActive index ids, not the shortened list,
    // where c would now be at position 1.
    const std::vector<Case> cases = {
        {"the middle tab, active: its right-hand neighbour", 1, 1, {0, 2}, 2},
        {"the rightmost tab, active: its left-hand neighbour", 2, 2, {0, 1}, 1},
        {"an inactive tab: the active one stays", 1, 0, {1, 2}, 1},
        {"a board that is not open: nothing changes", 1, 3, {0, 1, 2}, 1},
    };
    // The fourth id is never opened; the row that closes index 3 uses it to stand for an unknown
    // board.
    const std::vector<Uuid> ids = {a, b, c, Uuid::random()};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // All rows share one manager, so the tabs left by the previous row have to go before a, b
        // and c are opened afresh.
        manager.reset();
        for (const Uuid& id : {a, b, c}) manager.open(id);
        manager.activate(ids[static_cast<std::size_t>(k.active)]);
        preferences->remove(WorkspaceManager::kOpenBoardsKey);  // so the write is seen

        // Created after the three opens, so the count covers the close alone. Even the row closing
        // an unknown board expects one signal and a rewritten list.
        QSignalSpy openChanged(&manager, &WorkspaceManager::openBoardIdsChanged);
        manager.close(ids[static_cast<std::size_t>(k.closed)]);

        std::vector<Uuid> expected;
        for (int i : k.open) expected.push_back(ids[static_cast<std::size_t>(i)]);
        EXPECT_EQ(manager.openBoardIds(), expected);
        EXPECT_EQ(manager.activeBoardId(), ids[static_cast<std::size_t>(k.nowActive)]);
        EXPECT_EQ(openChanged.count(), 1);  // a close always tells the tab strip
        // Builds the expected JSON by hand: a size above 1 means an id already follows the
        // bracket, so a comma is due. For a and c the result is ["a's id","c's id"] without
        // spaces.
        std::string text = "[";
        for (const Uuid& id : expected) text += (text.size() > 1 ? ",\"" : "\"") + id.toString() + "\"";
        EXPECT_EQ(stored(WorkspaceManager::kOpenBoardsKey), text + "]");
        EXPECT_EQ(stored(WorkspaceManager::kActiveBoardKey),
                  ids[static_cast<std::size_t>(k.nowActive)].toString());
    }
}

// An empty list is stored as "[]" while the active key disappears. That differs from reset, which
// leaves empty text under both keys.
TEST_F(WorkspaceManagerTest, ClosingTheLastTabLeavesNoBoardActive) {
    manager.open(a);
    manager.close(a);
    EXPECT_TRUE(manager.openBoardIds().empty());
    EXPECT_FALSE(manager.activeBoardId());
    EXPECT_EQ(stored(WorkspaceManager::kOpenBoardsKey), "[]");
    EXPECT_FALSE(stored(WorkspaceManager::kActiveBoardKey));  // the key is removed
}

// Opening a new board changes both the list and the active board, hence three signals of each
// kind. Reopening a adds a fourth active change but no list change, and a keeps its first place.
TEST_F(WorkspaceManagerTest, OpeningKeepsTheOrderAndNotifiesOnlyChanges) {
    QSignalSpy openChanged(&manager, &WorkspaceManager::openBoardIdsChanged);
    QSignalSpy activeChanged(&manager, &WorkspaceManager::activeBoardIdChanged);
    manager.open(a);
    manager.open(b);
    manager.open(c);
    EXPECT_EQ(openChanged.count(), 3);
    EXPECT_EQ(activeChanged.count(), 3);

    manager.open(a);  // already open: only brought to the front
    EXPECT_EQ(manager.openBoardIds(), (std::vector<Uuid>{a, b, c}));
    EXPECT_EQ(manager.activeBoardId(), a);
    EXPECT_EQ(openChanged.count(), 3);
    EXPECT_EQ(activeChanged.count(), 4);

    manager.activate(a);               // no change: nobody is told
    manager.activate(Uuid::random());  // not open: nothing happens
    EXPECT_EQ(activeChanged.count(), 4);
    EXPECT_EQ(manager.activeBoardId(), a);
    EXPECT_EQ(stored(WorkspaceManager::kActiveBoardKey), a.toString());
}

// The stored text is a compact JSON array of canonical upper-case ids, and the next launch shows
// the same tabs with the same board in front.
TEST_F(WorkspaceManagerTest, StoredFormAndRestart) {
    manager.open(a);
    manager.open(b);
    manager.open(c);
    // After the opens c is in front, and a restore that lost the active id would fall back to a,
    // the first. Choosing b, which is neither, shows that the stored active id is what gets
    // restored.
    manager.activate(b);
    const std::string expected =
        "[\"" + a.toString() + "\",\"" + b.toString() + "\",\"" + c.toString() + "\"]";
    EXPECT_EQ(stored(WorkspaceManager::kOpenBoardsKey), expected);
    EXPECT_EQ(stored(WorkspaceManager::kOpenBoardsKey)->find_first_of("abcdef"), std::string::npos);
    // What is on disk, read without the store's help.
    const Json file = *UserDefaults::standard().value(WorkspaceManager::kOpenBoardsKey);
    // The value in the file is a JSON string whose content is itself the array's text, not a
    // nested array, so it is read as a string.
    EXPECT_EQ(file.get<std::string>(), expected);

    auto next = relaunched();
    EXPECT_EQ(next->openBoardIds(), (std::vector<Uuid>{a, b, c}));
    EXPECT_EQ(next->activeBoardId(), b);

    // The reset goes through the second manager's store, yet is checked through the fixture's;
    // both must see the same saved values.
    next->reset();
    EXPECT_EQ(stored(WorkspaceManager::kOpenBoardsKey), "");
    EXPECT_EQ(stored(WorkspaceManager::kActiveBoardKey), "");
    auto afterReset = relaunched();
    EXPECT_TRUE(afterReset->openBoardIds().empty());
    EXPECT_FALSE(afterReset->activeBoardId());
}

TEST_F(WorkspaceManagerTest, RestoreToleratesWhateverTheFileHolds) {
    const std::string A = a.toString(), B = b.toString();
    std::string lowerB = B;
    // The cast to unsigned char comes first because std::tolower is undefined for negative values
    // other than EOF.
    for (char& ch : lowerB) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    struct Case {
        const char* name;
        std::optional<std::string> open, active;
        std::vector<Uuid> expectedOpen;
        std::optional<Uuid> expectedActive;
    };
    // Two kinds of bad entry differ. A string that is no id is skipped and its neighbours survive,
    // so A, "not-an-id", B gives a and b. An entry that is no string discards the whole list, so
    // A, 7 gives nothing. With no open boards, a valid active id is ignored too.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, {}, std::nullopt},
        {"the active board among the open ones", "[\"" + A + "\",\"" + B + "\"]", B, {a, b}, b},
        {"an active board not among them: the first",
         "[\"" + A + "\",\"" + B + "\"]",
         c.toString(),
         {a, b},
         a},
        {"a malformed active id: the first", "[\"" + A + "\",\"" + B + "\"]", "B-ish", {a, b}, a},
        {"a malformed entry between two ids", "[\"" + A + "\",\"not-an-id\",\"" + B + "\"]", B, {a, b}, b},
        {"lower-case ids", "[\"" + lowerB + "\"]", lowerB, {b}, b},
        {"a repeated id keeps its first place", "[\"" + A + "\",\"" + B + "\",\"" + A + "\"]", A, {a, b}, a},
        {"not JSON", "[\"" + A + "\"", A, {}, std::nullopt},
        {"a JSON object", "{\"ids\":[\"" + A + "\"]}", A, {}, std::nullopt},
        {"a number among the strings", "[\"" + A + "\",7]", A, {}, std::nullopt},
        {"the empty text a reset leaves", "", "", {}, std::nullopt},
        {"spaces and line breaks", " \n\t ", std::nullopt, {}, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Both keys are set in every row, also with nullopt, so no value from the row before can
        // leak into this one.
        preferences->set(k.open, WorkspaceManager::kOpenBoardsKey);
        preferences->set(k.active, WorkspaceManager::kActiveBoardKey);
        auto next = relaunched();
        EXPECT_EQ(next->openBoardIds(), k.expectedOpen);
        EXPECT_EQ(next->activeBoardId(), k.expectedActive);
        // Bootstrap writes nothing back.
        EXPECT_EQ(stored(WorkspaceManager::kOpenBoardsKey), k.open);
    }
}

TEST_F(WorkspaceManagerTest, ACorruptPreferenceFileOpensNoTabs) {
    const auto file = UserDefaults::standardFile();
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the relaunch reads it. Neither the array nor the object is closed, which makes the whole
    // file invalid JSON.
    std::ofstream(file) << "{\"workspace.openBoardIds\": [\"" << a.toString() << "\"";  // cut off
    auto next = relaunched();
    EXPECT_TRUE(next->openBoardIds().empty());
    EXPECT_FALSE(next->activeBoardId());
    next->open(b);  // and the next change writes a sound file
    EXPECT_EQ(relaunched()->openBoardIds(), std::vector<Uuid>{b});
}

TEST_F(WorkspaceManagerTest, OpenNewStoresAnEmptyBoardThenOpensIt) {
    manager.open(a);
    std::optional<Uuid> created;
    manager.openNew([&](const std::optional<Uuid>& id, const std::string& failure) {
        created = id;
        EXPECT_EQ(failure, "");
    });
    // Checked before the event loop runs again: the call itself must not add a tab.
    EXPECT_EQ(manager.openBoardIds(), std::vector<Uuid>{a});  // not before the store has it
    ASSERT_TRUE(QTest::qWaitFor([&] { return created.has_value(); }));
    EXPECT_EQ(manager.openBoardIds(), (std::vector<Uuid>{a, *created}));
    EXPECT_EQ(manager.activeBoardId(), created);
    const auto board = storeGraphs->fetchGraph(*created);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->title, "New Board");
    EXPECT_FALSE(board->rootNodeId);
    EXPECT_FALSE(board->boardConfig);
    EXPECT_FALSE(board->isPurchasedCourse);
    // Exact equality works because the manual clock is the manager's time source and the test does
    // not advance it.
    EXPECT_EQ(board->createdAt, managerClock->now());
    EXPECT_EQ(board->updatedAt, board->createdAt);
}

// A board the store refuses opens nothing, is logged with the store's own words and is told with
// the store's reason (for a library that could not be opened, the reason its bar gives).
TEST_F(WorkspaceManagerTest, OpenNewThatCannotStoreOpensNothingAndSaysSo) {
    test::TempDir dir;
    // A plain file takes the name the library's folder would need, so the path below it cannot be
    // created and the controller reports a load failure.
    std::ofstream(dir / "blocked") << "a file where the library's folder should be";
    const auto unopened = std::make_shared<PersistenceController>(dir / "blocked" / "Kelvra.sqlite");
    ASSERT_EQ(unopened->loadFailure(),
              "The library could not be opened: a file stands where its folder should be.");
    // The first row breaks the fixture's own library with a trigger that aborts each insert into
    // KnowledgeGraph; the trigger's text becomes the error. The second is built on the unopened
    // library, so it has nothing left to spoil. The reasons are given as they read after a colon:
    // the load failure's "The" becomes "the", and the disk error gains a full stop.
    const struct {
        const char* name;
        std::shared_ptr<const BoardLibraryUseCase> boards;
        std::function<void()> spoil;
        const char* reason;
    } rows[] = {
        {"a full disk", boards,
         [&] {
             controller->runUnitOfWork([](StoreContext& store) {
                 store.execute(
                     "CREATE TRIGGER full_disk BEFORE INSERT ON KnowledgeGraph BEGIN "
                     "SELECT RAISE(ABORT, 'database or disk is full'); END");
             });
         },
         "database or disk is full."},
        {"a library that could not be opened",
         std::make_shared<const BoardLibraryUseCase>(std::make_shared<SqliteGraphRepository>(unopened),
                                                     std::make_shared<SqliteNodeRepository>(unopened)),
         [] {}, "the library could not be opened: a file stands where its folder should be."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.spoil();
        WorkspaceManager refused{row.boards, preferences, managerClock};
        auto log = std::make_shared<test::RecordingLog>();
        refused.reportFailuresTo(log);
        // Gives the manager a tab that has to remain open and active when the new board fails.
        refused.open(a);
        QSignalSpy asked(&refused, &WorkspaceManager::newBoardAsked);
        QSignalSpy told(&refused, &WorkspaceManager::boardNotCreated);
        QSignalSpy ended(&refused, &WorkspaceManager::newBoardEnded);
        std::optional<std::string> failure;
        // Fixes the order on failure: the callback runs first, and newBoardEnded may be emitted
        // only afterwards.
        refused.openNew([&](const std::optional<Uuid>& id, const std::string& text) {
            EXPECT_FALSE(id);
            EXPECT_EQ(ended.count(), 0) << "ended before it was told";
            failure = text;
        });
        ASSERT_EQ(asked.count(), 1) << "not said at once that a board is being made";
        // The id is announced before the store has answered, and the failure and end signals must
        // carry the same one, so a listener can match them to its request.
        const Uuid id = asked.front().front().value<Uuid>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return failure.has_value(); }));
        EXPECT_FALSE(failure->empty());
        EXPECT_EQ(refused.openBoardIds(), std::vector<Uuid>{a});
        EXPECT_EQ(refused.activeBoardId(), a);
        EXPECT_EQ(storeGraphs->countGraphs(), 0);
        ASSERT_EQ(told.count(), 1);
        EXPECT_EQ(told.front().at(0).value<Uuid>(), id);
        // The user's message carries the reworded reason, whereas the log details checked below
        // must contain the text handed to the callback.
        EXPECT_EQ(told.front().at(1).toString().toStdString(),
                  std::string("The new board was not created: ") + row.reason +
                      " Details are in Help \u203A Diagnostics.");
        ASSERT_EQ(ended.count(), 1);
        EXPECT_EQ(ended.front().front().value<Uuid>(), id);
        const auto lines = log->withMessage("Board not created: it could not be saved");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.front().level, LogLevel::error);
        EXPECT_EQ(lines.front().category, LogCategory::persistence);
        ASSERT_TRUE(lines.front().details);
        EXPECT_NE(lines.front().details->find(*failure), std::string::npos) << *lines.front().details;
    }
}

// Every board asked for ends, also one the store takes: whoever waits for it can let go.
TEST_F(WorkspaceManagerTest, OpenNewSaysWhichBoardItMakesAndWhenItEnds) {
    QSignalSpy asked(&manager, &WorkspaceManager::newBoardAsked);
    QSignalSpy ended(&manager, &WorkspaceManager::newBoardEnded);
    std::optional<Uuid> created;
    manager.openNew([&](const std::optional<Uuid>& id, const std::string&) { created = id; });
    ASSERT_EQ(asked.count(), 1);
    // Waits for the end signal instead of the callback, so the checks after it show that the
    // callback had run and the tab was open by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }));
    ASSERT_TRUE(created);
    EXPECT_EQ(asked.front().front().value<Uuid>(), *created);
    EXPECT_EQ(ended.front().front().value<Uuid>(), *created);
    EXPECT_EQ(manager.activeBoardId(), created) << "ended before its tab opened";
}

// The second call starts before the first has been answered. No finishing order is assumed: the
// active board is compared with the last tab, whichever call that came from.
TEST_F(WorkspaceManagerTest, OverlappingOpenNewCallsEachOpenTheirOwnBoard) {
    int done = 0;
    manager.openNew([&](const std::optional<Uuid>&, const std::string&) { ++done; });
    manager.openNew([&](const std::optional<Uuid>&, const std::string&) { ++done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 2; }));
    EXPECT_EQ(manager.openBoardIds().size(), 2u);
    EXPECT_EQ(storeGraphs->countGraphs(), 2);
    EXPECT_EQ(manager.activeBoardId(), manager.openBoardIds().back());
}

}  // namespace
}  // namespace kelvra
