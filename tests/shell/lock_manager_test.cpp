/*
 * Drives the lock manager through locking, session unlocking and relocking, mostly on one board
 * and with a scripted owner check. The manager asks the owner, then writes through a repository
 * double into the SQLite store, and the tests read the outcome back from that store, past the
 * double. Results arrive by completion, so the waits run the Qt event loop. Time moves when a test
 * advances the clock or the timers, which makes the stored times and the 1,800 s idle limit exact.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/node_info.h"
#include "domain/usecases/board_library_use_case.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/viewmodels/shell/lock_manager.h"
#include "presentation/viewmodels/shell/sleep_signal_source.h"
#include "support/node_repository_double.h"
#include "support/shell_fakes.h"
#include "support/task_waits.h"

using namespace kelvra;
using namespace std::chrono_literals;
using Result = LockManager::Result;

namespace {

// A lock manager over a private in-memory store with one board "Cells", an owner check the test
// scripts, and a hand-driven clock and timers.
class LockManagerTest : public ::testing::Test {
protected:
    std::shared_ptr<PersistenceController> controller = std::make_shared<PersistenceController>(true);
    std::shared_ptr<SqliteGraphRepository> graphs = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<SqliteNodeRepository> storeNodes = std::make_shared<SqliteNodeRepository>(controller);
    // The manager writes through this double, which can be told to fail chosen operations, while
    // storedRoot reads from storeNodes directly. A scripted failure therefore leaves the reads of
    // the checks untouched.
    std::shared_ptr<test::NodeRepositoryDouble> nodes =
        std::make_shared<test::NodeRepositoryDouble>(storeNodes);
    std::shared_ptr<test::FakeAuthenticator> owner = std::make_shared<test::FakeAuthenticator>();
    ManualTimeSource clock;
    test::ManualTimers timers{&clock};
    ApplicationEvents events;
    SleepSignalSource sleep;
    LockManager locks{
        std::make_shared<const BoardLibraryUseCase>(graphs, nodes), owner, clock, events, sleep, timers};
    NodeInfo root = NodeInfo::makeNew("Cells", std::nullopt, 0, clock.now());
    Uuid board = Uuid::random();

    // The board record must name the stored root node, because the lock fields live on that node
    // and the manager reaches them through rootNodeId. A board whose root is missing gives the
    // not-found result instead.
    void SetUp() override {
        storeNodes->create(root);
        KnowledgeGraphInfo g;
        g.id = board;
        g.rootNodeId = root.id;
        g.title = "Cells";
        g.createdAt = g.updatedAt = clock.now();
        graphs->createGraph(g);
    }

    NodeInfo storedRoot() const { return *storeNodes->fetch(root.id); }

    // Starts a call and waits until its result is back on the GUI thread.
    Result finish(const std::function<void(LockManager::ResultCompletion)>& call) {
        // A superseded call gets no answer, so finish suits only calls that run to their end; for
        // a superseded one the wait would run out after 10 s.
        std::optional<Result> result;
        call([&](const Result& r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(Result{false, "no result"});
    }
    Result lock(bool locked, const Uuid& id) {
        return finish([&](auto done) { locks.setLocked(locked, id, "Cells", done); });
    }
    Result sessionUnlock(const Uuid& id) {
        return finish([&](auto done) { locks.requestSessionUnlock(id, "Cells", done); });
    }
};

}  // namespace

// Each of the first three steps moves the clock by 10 s, so the stored times can be told apart:
// from a start of T, the lock is set at T+10, the session unlock comes at T+20 and the removal at
// T+30. A field stamped by the wrong step would show a different time.
TEST_F(LockManagerTest, LockSessionUnlockAndUnlockAskTheirReasonsAndStoreTheirFields) {
    QSignalSpy sessionChanges(&locks, &LockManager::sessionUnlockedMapIdsChanged);
    QSignalSpy locksChanged(&locks, &BoardLockGate::locksChanged);

    clock.advance(10s);
    const TimePoint lockedAt = clock.now();
    EXPECT_EQ(lock(true, board), (Result{true, ""}));
    NodeInfo r = storedRoot();
    EXPECT_TRUE(r.isLocked);
    EXPECT_EQ(r.lockSetAt, lockedAt);
    EXPECT_EQ(r.lastUnlockedAt, std::nullopt);
    EXPECT_FALSE(locks.isSessionUnlocked(board));
    EXPECT_EQ(locks.lastActivityAt(), lockedAt);

    clock.advance(10s);
    const TimePoint openedAt = clock.now();
    EXPECT_EQ(sessionUnlock(board), (Result{true, ""}));
    r = storedRoot();
    EXPECT_TRUE(r.isLocked);
    EXPECT_EQ(r.lockSetAt, lockedAt);
    EXPECT_EQ(r.lastUnlockedAt, openedAt);
    EXPECT_TRUE(locks.isSessionUnlocked(board));

    clock.advance(10s);
    const TimePoint unlockedAt = clock.now();
    EXPECT_EQ(lock(false, board), (Result{true, ""}));
    r = storedRoot();
    EXPECT_FALSE(r.isLocked);
    EXPECT_EQ(r.lockSetAt, std::nullopt);
    EXPECT_EQ(r.lastUnlockedAt, unlockedAt);
    EXPECT_TRUE(locks.isSessionUnlocked(board));
    EXPECT_EQ(locks.lastActivityAt(), unlockedAt);

    // Locking again closes the board for the run.
    EXPECT_EQ(lock(true, board), (Result{true, ""}));
    EXPECT_FALSE(locks.isSessionUnlocked(board));

    EXPECT_EQ(owner->reasons(),
              (std::vector<std::string>{"Lock \u201CCells\u201D", "Unlock \u201CCells\u201D?",
                                        "Remove the lock from \u201CCells\u201D", "Lock \u201CCells\u201D"}));
    // Opened by the session unlock, closed by the second lock. The first lock found nothing open
    // and the removal found the board open already, so neither changed the set.
    EXPECT_EQ(sessionChanges.count(), 2);
    // The library hears once of each stored change or change of the session unlocks.
    EXPECT_EQ(locksChanged.count(), 4);
    // Only the root carries the lock; the board record is untouched.
    EXPECT_EQ(graphs->fetchGraph(board)->rootNodeId, root.id);
}

TEST_F(LockManagerTest, ARefusedOrFailingOwnerCheckChangesNothing) {
    // Start locked, with nothing unlocked for the run.
    ASSERT_TRUE(lock(true, board).done);
    const NodeInfo before = storedRoot();
    const TimePoint activity = locks.lastActivityAt();
    // Time has to move here, or a wrongly written time or activity would equal the old one and go
    // unnoticed.
    clock.advance(60s);

    struct Row {
        const char* name;
        std::function<void()> script;
        Result expected;
    };
    // Each script has to hold for three owner checks, as the loop makes three calls per row. A
    // refusal carries no message, a thrown error carries its text.
    const Row rows[] = {
        {"refused or cancelled", [&] { owner->setAnswer(false); }, Result{false, ""}},
        {"the check throws", [&] { owner->throwOnCall("PAM is not configured"); },
         Result{false, "The owner check failed: PAM is not configured"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.script();
        EXPECT_EQ(lock(false, board), row.expected);
        EXPECT_EQ(lock(true, board), row.expected);
        EXPECT_EQ(sessionUnlock(board), row.expected);
        EXPECT_EQ(storedRoot(), before);
        EXPECT_TRUE(locks.sessionUnlockedMapIds().empty());
        EXPECT_EQ(locks.lastActivityAt(), activity);
    }
}

TEST_F(LockManagerTest, AChangeThatWasNotStoredIsNotReportedAsDone) {
    // A board without root, and a board whose root node is gone.
    KnowledgeGraphInfo rootless = KnowledgeGraphInfo::makeNew(Uuid::random(), "Empty", clock.now());
    rootless.rootNodeId.reset();
    graphs->createGraph(rootless);
    KnowledgeGraphInfo orphan = KnowledgeGraphInfo::makeNew(Uuid::random(), "Orphan", clock.now());
    graphs->createGraph(orphan);

    struct Row {
        const char* name;
        Uuid board;
        bool failWrites;
        std::string message;
    };
    const std::string notFound = LockManager::kNotFoundMessage;
    const Row rows[] = {
        {"no such board", Uuid::random(), false, notFound},
        {"a board without root", rootless.id, false, notFound},
        {"a root node that is gone", orphan.id, false, notFound},
        {"the write fails", board, true, "The lock could not be saved: Storage error: update failed"},
    };
    QSignalSpy failures(&locks, &LockManager::lockChangeFailed);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only updates fail, so the manager still finds the board and its root, and the error
        // comes from the write. Each row replaces the condition of the row before.
        nodes->failWhen([&](const test::NodeRepositoryDouble::Call& call) {
            return row.failWrites && call.operation == "update";
        });
        const NodeInfo before = storedRoot();
        // Empties the spy so that the count below covers this row alone: entry 0 from the direct
        // call, entry 1 from the call through the gate.
        failures.clear();
        EXPECT_EQ(lock(true, row.board), (Result{false, row.message}));
        // Through the library's gate: false, and the reason is told.
        std::optional<bool> gateDone;
        // The cast selects the gate's setLocked, whose completion takes a plain bool. That has no
        // room for the message, which is why it has to arrive by lockChangeFailed.
        static_cast<BoardLockGate&>(locks).setLocked(false, row.board, "Cells",
                                                     [&](bool done) { gateDone = done; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return gateDone.has_value(); }, 10000));
        EXPECT_FALSE(*gateDone);
        ASSERT_EQ(failures.count(), 2);
        EXPECT_EQ(failures.at(1).at(0).toString().toStdString(), row.message);
        EXPECT_EQ(storedRoot(), before);
        // The owner was authenticated: the board is open for this run all the same.
        EXPECT_TRUE(locks.isSessionUnlocked(row.board));
        // A session unlock needs no stored change to open the board.
        EXPECT_EQ(sessionUnlock(row.board), (Result{true, ""}));
    }
}

// Two setLocked calls overlap on one board, and the later one decides, whichever owner check ends
// first. The rows share the board, so each starts from the state the row before left; the refused
// row starts locked and closed.
TEST_F(LockManagerTest, InterleavedCallsOnOneBoardEndInTheStateOfTheLastCall) {
    const std::string lockReason = LockManager::lockReason("Cells");
    const std::string unlockReason = LockManager::unlockReason("Cells");
    struct Row {
        const char* name;
        bool firstLocks;           // the first call locks and the second unlocks, or the other way round
        bool secondAnsweredFirst;  // whose owner check ends first
        bool secondRefused;
    };
    const Row rows[] = {
        {"lock, then unlock; the unlock is answered first", true, true, false},
        {"lock, then unlock; the lock is answered first", true, false, false},
        {"unlock, then lock; the lock is answered first", false, true, false},
        {"unlock, then lock; the unlock is answered first", false, false, false},
        {"lock, then a refused unlock", true, false, true},
    };
    // waitForCalls takes a running total over the whole test, so the rows wait for 2, 4, 6, 8 and
    // 10 checks.
    std::size_t calls = 0;
    // Held checks stay pending until released by their reason, which lets a row choose which of
    // the two ends first.
    owner->holdCalls();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const NodeInfo before = storedRoot();
        const bool openBefore = locks.isSessionUnlocked(board);
        const std::string firstReason = row.firstLocks ? lockReason : unlockReason;
        const std::string secondReason = row.firstLocks ? unlockReason : lockReason;
        owner->answerFor(secondReason, !row.secondRefused);
        std::optional<Result> first, second;
        locks.setLocked(row.firstLocks, board, "Cells", [&](const Result& r) { first = r; });
        locks.setLocked(!row.firstLocks, board, "Cells", [&](const Result& r) { second = r; });
        ASSERT_TRUE(owner->waitForCalls(calls + 2));
        calls += 2;
        owner->release(row.secondAnsweredFirst ? secondReason : firstReason);
        owner->release(row.secondAnsweredFirst ? firstReason : secondReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, 10000));
        // Waiting for the first answer would only time out. Settling gives a late one the chance
        // to arrive before its absence is checked.
        test::settle();

        // The first call was superseded: it stored nothing and is not answered.
        EXPECT_FALSE(first.has_value());
        if (row.secondRefused) {
            EXPECT_EQ(*second, (Result{false, ""}));
            EXPECT_EQ(storedRoot(), before);
            EXPECT_EQ(locks.isSessionUnlocked(board), openBefore);
        } else {
            EXPECT_EQ(*second, (Result{true, ""}));
            // A first call that locks means a second that unlocks: isLocked ends false and the
            // board is open. The other way round it ends locked and closed.
            EXPECT_EQ(storedRoot().isLocked, row.firstLocks ? false : true);
            EXPECT_EQ(locks.isSessionUnlocked(board), row.firstLocks);
        }
        owner->answerFor(secondReason, true);
    }
}

TEST_F(LockManagerTest, SessionUnlocksEndAtTheIdleLimitAndOnSleep) {
    locks.startAutoLock();
    locks.startAutoLock();  // one timer, one observer of each kind
    EXPECT_EQ(timers.madeCount(), 1);
    EXPECT_EQ(timers.runningIntervals(), std::vector<std::chrono::milliseconds>{60000ms});
    QSignalSpy sessionChanges(&locks, &LockManager::sessionUnlockedMapIdsChanged);

    ASSERT_TRUE(sessionUnlock(board).done);
    const TimePoint opened = locks.lastActivityAt();
    // 1,799 s idle: the ticks up to then leave the board open.
    timers.advance(1799s);
    // With ticks 60 s apart, 29 have run by now, the last at 1,740 s.
    EXPECT_TRUE(locks.isSessionUnlocked(board));
    EXPECT_FALSE(locks.relockDueToInactivity());
    // The tick at 1,800 s closes it.
    timers.advance(1s);
    // The limit is inclusive: exactly 1,800 s of idling is enough.
    EXPECT_FALSE(locks.isSessionUnlocked(board));
    EXPECT_EQ(clock.now() - opened, 1800s);
    // Nothing open: nothing to take back, and activity is not reset.
    EXPECT_FALSE(locks.relockDueToInactivity());
    EXPECT_EQ(locks.lastActivityAt(), opened);

    // Becoming active restarts the idle period.
    ASSERT_TRUE(sessionUnlock(board).done);
    timers.advance(1000s);
    emit events.didBecomeActive();
    EXPECT_EQ(locks.lastActivityAt(), clock.now());
    timers.advance(1799s);
    EXPECT_TRUE(locks.isSessionUnlocked(board));
    // Counted from the start of the timer, the last activity was at 2,800 s and the clock reads
    // 4,599 s. The latest tick, at 4,560 s, saw 1,760 s idle; the next, at 4,620 s, sees 1,820 s
    // and closes the board. A board can thus stay open for part of an interval past the limit.
    timers.advance(60s);
    EXPECT_FALSE(locks.isSessionUnlocked(board));

    // Sleep closes every board at once, and tells observers even when none was open.
    ASSERT_TRUE(sessionUnlock(board).done);
    const int before = sessionChanges.count();
    emit sleep.willSleep();
    EXPECT_TRUE(locks.sessionUnlockedMapIds().empty());
    EXPECT_EQ(sessionChanges.count(), before + 1);
    emit sleep.willSleep();
    EXPECT_EQ(sessionChanges.count(), before + 2);
}

TEST_F(LockManagerTest, NothingRelocksBeforeAutoLockStarts) {
    ASSERT_TRUE(sessionUnlock(board).done);
    // Twice the idle limit passes, yet no timer exists to notice it, and the sleep signal relocks
    // nothing either. Constructing the manager does not start the watch.
    timers.advance(3600s);
    emit sleep.willSleep();
    EXPECT_TRUE(locks.isSessionUnlocked(board));
    EXPECT_EQ(timers.madeCount(), 0);
}
