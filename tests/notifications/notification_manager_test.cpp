// The notification store over the backend service and the fake backend: polling over a
// hand-driven timer, the loads, the account switch and the local rules of the three actions.

#include <gtest/gtest.h>

// Before any Qt header: the fixture has a member named like Qt's "slots" keyword.
#include "support/backend_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/backend/backend_notification_service.h"
#include "presentation/viewmodels/community/notification_manager.h"
#include "support/backend_users.h"
#include "support/manual_timers.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

// Random ids make every record distinct, so a test can address one by its id and a comparison of
// lists notices a swap. Fields not set here keep the defaults of NotificationItem.
NotificationItem item(bool read, std::string title = "Post") {
    NotificationItem n;
    n.id = Uuid::random();
    n.postId = Uuid::random();
    n.postTitle = std::move(title);
    n.isRead = read;
    return n;
}

// BackendEnv is a base, so the client and the fake backend exist before the members below and
// outlive them. The manager is built during member initialisation, and Ann signs in afterwards in
// the constructor body.
class NotificationManagerTest : public ::testing::Test, public BackendEnv {
protected:
    NotificationManagerTest() { signIn(kAnn); }
    // The order matters: the store goes first so that it starts no further rounds, then the
    // backend lets go of held requests, and only then is the pool drained. Work left in the pool
    // would otherwise outlive the members and the client it uses.
    ~NotificationManagerTest() override {
        manager.reset();
        backend.stop();  // ends any answer still held
        test::settle(pool);
    }

    std::unique_ptr<NotificationManager> makeManager() {
        // The empty deleter makes this a non-owning handle: the fixture keeps the client, and
        // dropping the last copy must not delete it. Hence the client has to outlive each service
        // built here.
        auto shared = std::shared_ptr<BackendAPIClient>(client.get(), [](BackendAPIClient*) {});
        // The sign-in check is a closure that reads the flag at the moment of the call, so a test
        // can sign out a running store by flipping signedIn, without touching the client's tokens.
        return std::make_unique<NotificationManager>(NotificationManager::Dependencies{
            .service = std::make_shared<BackendNotificationService>(shared),
            .isLoggedIn = [this] { return signedIn; },
            .timers = timers,
            .pool = &pool,
        });
    }

    // Runs one operation of the store and waits until it has finished.
    void await(const std::function<void(NotificationManager::Done)>& operation) {
        // The callback writes to this local by reference. An operation that has nothing to do must
        // still call done, and one that calls it at once passes too, because qWaitFor tests its
        // condition before it waits.
        bool finished = false;
        operation([&] { finished = true; });
        // qWaitFor keeps processing events while it waits, so results posted to this thread can be
        // delivered. A plain blocking wait would keep them from arriving.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
    }

    // Counts requests from the start of the test, including those still waiting for their answer:
    // the polling test sees 2 while the second one is held.
    std::size_t fetches() const { return backend.requests("GET", "/api/notifications").size(); }
    // Waits until the polling round under way has ended and the next period runs.
    bool nextPeriodRuns() {
        // No interval runs during a round, so exactly one running interval means that the round
        // ended and armed the next period. Call it after the advance that starts the round; before
        // that, the old period would satisfy it at once.
        return QTest::qWaitFor([&] { return timers.runningIntervals().size() == 1; });
    }
    // Keeps the order of the list, so that a comparison also checks that the newest record comes
    // first.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& n : manager->items()) out.push_back(n.postTitle);
        return out;
    }
    // Ben, with one notification "ben's", becomes the active account, and the store is reset for
    // him as the container does it.
    TokenPair switchToBen() {
        FakeAccount ben;
        ben.email = kBen;
        backend.addAccount(ben);
        addNotification(kBen, "ben's");
        const TokenPair tokens = backend.issueTokens(kBen);
        client->setActiveAccount(kBen);
        client->setTokens(tokens.access, tokens.refresh);
        // The list and the count are emptied before the refresh, because the refresh alone does
        // not promise to clear them: while signed out it leaves the old list on show.
        manager->setItems({});
        manager->setUnreadCount(0);
        await([&](auto done) { manager->refreshForAccountSwitch(done); });
        // The caller can compare these tokens with the Authorization header of a recorded request
        // and so tell whose request it was.
        return tokens;
    }
    // A record is unread unless told otherwise, and unread ones make up the count the fake backend
    // sends: one unread and one read record give a count of 1.
    void addNotification(const char* email, std::string title, bool read = false) {
        FakeNotification n;
        n.postTitle = std::move(title);
        n.read = read;
        backend.addNotification(email, n);
    }

    // These three stand above the manager because makeManager() reads them while the members are
    // initialised in declaration order. Moved below it, they would be used before they exist.
    TaskPool pool;
    ManualTimers timers;
    // Stands for the application's sign-in state as the store sees it. It is independent of the
    // client's tokens, so requests still carry valid credentials while it is false.
    bool signedIn = true;
    std::unique_ptr<NotificationManager> manager = makeManager();
};

// One period is armed, its end starts a fetch, and the end of that fetch arms the next period. The
// test walks this chain with the manual timers, so the 30-second periods cost no real time.
TEST_F(NotificationManagerTest, PollingIsOneChainedLoopThatWaitsForEachRound) {
    addNotification(kAnn, "first");
    signedIn = false;
    manager->startPolling();
    EXPECT_FALSE(
        manager->isPolling());  // nobody signed in: nothing starts, and signing in later needs a call
    signedIn = true;
    EXPECT_FALSE(manager->isPolling());

    manager->startPolling();
    manager->startPolling();
    // A second start while polling must not add a second loop, which would show here as two
    // intervals of 30 seconds.
    EXPECT_EQ(timers.runningIntervals(), std::vector{std::chrono::milliseconds(30s)});
    // Stopping one millisecond short and then adding it pins the period to exactly 30 seconds from
    // the start.
    timers.advance(30s - 1ms);
    EXPECT_EQ(fetches(), 0u);  // the first reload comes one whole period after the start

    timers.advance(1ms);
    ASSERT_TRUE(nextPeriodRuns());
    const auto sent = backend.requests("GET", "/api/notifications");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rawQuery, "page=1&limit=30");
    EXPECT_EQ(titles(), std::vector<std::string>{"first"});
    EXPECT_EQ(manager->unreadCount(), 1);

    // A slow round: no period runs while its fetch is under way, however long that takes.
    backend.script("GET", "/api/notifications", Answer::stalled());
    // The scripted stall answers just the next request to this route; later rounds get the normal
    // page again.
    timers.advance(30s);
    ASSERT_TRUE(backend.waitForHeld(1));
    // Four whole periods pass while the answer is held. A repeating timer would have sent four
    // more requests by now, but the count stays at 2.
    timers.advance(120s);
    EXPECT_TRUE(timers.runningIntervals().empty());
    EXPECT_EQ(fetches(), 2u);
    // Added after the request arrived, yet the same round shows it, since the held answer is
    // composed on release. The fetch count is still 2 when both titles are checked.
    addNotification(kAnn, "second");
    backend.release();
    ASSERT_TRUE(nextPeriodRuns());
    EXPECT_EQ(titles(), (std::vector<std::string>{"second", "first"}));
    timers.advance(30s - 1ms);
    EXPECT_EQ(fetches(), 2u);  // the period counts from the end of the slow round
    timers.advance(1ms);
    ASSERT_TRUE(nextPeriodRuns());
    EXPECT_EQ(fetches(), 3u);

    // Signed out: the next round ends the loop without a request.
    signedIn = false;
    timers.advance(30s);
    // Checked straight after the advance, with no wait: the sign-in check happens as the period
    // ends, before any work goes to the pool.
    EXPECT_FALSE(manager->isPolling());
    EXPECT_TRUE(timers.runningIntervals().empty());
    // Draining the pool gives a request sent by mistake the time to reach the backend before the
    // count is checked.
    test::settle(pool);
    EXPECT_EQ(fetches(), 3u);
}

// Covers two moments of ending: during a fetch, when no timer is left to cancel and the finishing
// round must not arm a new one, and during a waiting period, when the timer itself has to go.
TEST_F(NotificationManagerTest, StoppingOrDestroyingTheStoreEndsTheLoop) {
    manager->startPolling();
    backend.script("GET", "/api/notifications", Answer::stalled());
    timers.advance(30s);
    ASSERT_TRUE(backend.waitForHeld(1));
    manager->stopPolling();
    EXPECT_FALSE(manager->isPolling());
    backend.release();  // the round that had begun finishes, and nothing follows it
    test::settle(pool);
    // Three periods' worth of time: a period armed by the finished round would have fired and
    // raised the count above 1.
    timers.advance(90s);
    EXPECT_EQ(fetches(), 1u);

    // Stopping is not final; a later start arms exactly one period again.
    manager->startPolling();
    EXPECT_EQ(timers.runningIntervals().size(), 1u);
    manager.reset();
    EXPECT_TRUE(timers.runningIntervals().empty());
    // A timer that survived the store would now call into a destroyed object, so the advance
    // checks more than the empty interval list.
    timers.advance(60s);
    EXPECT_EQ(fetches(), 1u);
}

TEST_F(NotificationManagerTest, LoadRaisesTheLoadingFlagOnlyOverAnEmptyList) {
    addNotification(kAnn, "first");
    QSignalSpy loading(manager.get(), &NotificationManager::loadingChanged);
    std::vector<bool> seen;
    // The value is read inside the signal, so the list records each state as an observer sees it.
    // Looking only after the load would miss the short time in which the flag was true.
    QObject::connect(manager.get(), &NotificationManager::loadingChanged,
                     [&] { seen.push_back(manager->isLoading()); });
    signedIn = false;  // load does not ask
    await([&](auto done) { manager->load(done); });
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(titles(), std::vector<std::string>{"first"});

    seen.clear();
    addNotification(kAnn, "second");
    await([&](auto done) { manager->load(done); });
    EXPECT_TRUE(seen.empty());  // a list on screen is reloaded without a loading state
    EXPECT_EQ(titles(), (std::vector<std::string>{"second", "first"}));

    // A failed load over an empty list ends the loading state and changes nothing.
    manager->setItems({});
    // The count of 5 differs from the 2 unread records the backend holds and from 0, so both a
    // page taken by mistake and a reset on failure would show.
    manager->setUnreadCount(5);
    backend.script("GET", "/api/notifications", Answer::error(500, "Database down"));
    await([&](auto done) { manager->load(done); });
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_TRUE(manager->items().empty());
    EXPECT_EQ(manager->unreadCount(), 5);
}

// Both refreshes ask the sign-in check first and still call done when they send nothing; otherwise
// the first two waits would time out.
TEST_F(NotificationManagerTest, RefreshesNeedSomebodySignedIn) {
    addNotification(kAnn, "first");
    signedIn = false;
    await([&](auto done) { manager->refresh(done); });
    await([&](auto done) { manager->refreshOnActivation(done); });
    EXPECT_EQ(fetches(), 0u);
    signedIn = true;
    await([&](auto done) { manager->refreshOnActivation(done); });
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(titles(), std::vector<std::string>{"first"});
    EXPECT_FALSE(manager->isLoading());
}

// A page is taken whole or not at all: one bad field in one record rejects all of it, and the list
// and the count stay as they were.
TEST_F(NotificationManagerTest, AMalformedOrFailedPageLeavesTheShownStateAsItWas) {
    addNotification(kAnn, "first");
    addNotification(kAnn, "second", true);
    await([&](auto done) { manager->refresh(done); });
    // A copy of the complete records. Comparing with it catches a changed field that a comparison
    // of titles would miss.
    const auto shown = manager->items();
    ASSERT_EQ(shown.size(), 2u);
    QSignalSpy itemsChanged(manager.get(), &NotificationManager::itemsChanged);
    QSignalSpy countChanged(manager.get(), &NotificationManager::unreadCountChanged);

    // One well-formed record, placed inside pages that are wrong elsewhere, so that their
    // rejection cannot come from the record itself.
    const std::string good =
        R"({"id":"0b5e8c1e-77aa-4d2c-9f00-1c2d3e4f5a6b","type":"like_post","actorName":"A","actorInitials":"A",)"
        R"("postId":"c0ffee00-1234-4abc-8def-0123456789ab","postTitle":"T","read":false,)"
        R"("createdAt":"2025-01-01T12:00:00Z"})";
    // The first two rows each spoil a single field: the type differs only in letter case, and the
    // id lacks its last group. The count row exceeds even the unsigned 64-bit maximum of about
    // 1.8e19, since its value is just under 1e20.
    const std::vector<std::pair<const char*, Answer>> rows = {
        {"a type in another letter case",
         Answer::json(
             200, R"({"items":[{"id":"0b5e8c1e-77aa-4d2c-9f00-1c2d3e4f5a6b","type":"Like_Post",)"
                  R"("actorName":"A","actorInitials":"A","postId":"c0ffee00-1234-4abc-8def-0123456789ab",)"
                  R"("postTitle":"T","read":false,"createdAt":"2025-01-01T12:00:00Z"}],)"
                  R"("unreadCount":1,"hasMore":false})")},
        {"a malformed UUID",
         Answer::json(
             200, R"({"items":[{"id":"0b5e8c1e-77aa-4d2c-9f00","type":"like_post",)"
                  R"("actorName":"A","actorInitials":"A","postId":"c0ffee00-1234-4abc-8def-0123456789ab",)"
                  R"("postTitle":"T","read":false,"createdAt":"2025-01-01T12:00:00Z"}],)"
                  R"("unreadCount":1,"hasMore":false})")},
        {"an unread count beyond 64 bits",
         Answer::json(200,
                      R"({"items":[)" + good + R"(],"unreadCount":99999999999999999999,"hasMore":false})")},
        {"a body cut off mid-way",
         Answer::closedMidBody(200, R"({"items":[)" + good + R"(],"unreadCount":1,"hasMore":false})", 60)},
        {"a body that is no JSON", Answer::notJson()},
        {"a refusal", Answer::rateLimited("Slow down")},
    };
    for (const auto& [name, answer] : rows) {
        SCOPED_TRACE(name);
        backend.script("GET", "/api/notifications", answer);
        await([&](auto done) { manager->refresh(done); });
        EXPECT_EQ(manager->items(), shown);
        EXPECT_EQ(manager->unreadCount(), 1);
    }
    // The spies span all the rows, so a signal is caught even if a value changed for a moment and
    // was put back.
    EXPECT_EQ(itemsChanged.count(), 0);
    EXPECT_EQ(countChanged.count(), 0);

    // The same page again notifies nobody either.
    await([&](auto done) { manager->refresh(done); });
    EXPECT_EQ(itemsChanged.count(), 0);
    EXPECT_EQ(countChanged.count(), 0);
}

// The page size is a request, not a limit on the answer, and the count is the server's figure
// rather than one derived from the list. With 45 unread records the list holds 30 and the count
// says 45.
TEST_F(NotificationManagerTest, PagesAreTakenAsSentWhateverTheirSizeOrCount) {
    for (int i = 0; i < 45; ++i) addNotification(kAnn, "n" + std::to_string(i));
    await([&](auto done) { manager->refresh(done); });
    EXPECT_EQ(manager->items().size(), 30u);  // more pages follow, and only the first is shown
    EXPECT_EQ(manager->unreadCount(), 45);

    // A server that sends far more than asked, with a count below zero.
    std::string items;
    for (int i = 0; i < 2000; ++i) {
        // Puts a comma before every record but the first, which keeps the array valid JSON.
        if (i) items += ',';
        items += R"({"id":")" + Uuid::random().toString() +
                 R"(","type":"like_post","actorName":"A","actorInitials":"A","postId":")" +
                 Uuid::random().toString() +
                 R"(","postTitle":"T","read":true,"createdAt":"2025-01-01T12:00:00Z"})";
    }
    backend.script("GET", "/api/notifications",
                   Answer::json(200, R"({"items":[)" + items + R"(],"unreadCount":-3,"hasMore":false})"));
    await([&](auto done) { manager->refresh(done); });
    EXPECT_EQ(manager->items().size(), 2000u);
    // The negative count is stored as sent, not raised to 0. As every record is read and -3 is not
    // above zero, the call below finds nothing to mark.
    EXPECT_EQ(manager->unreadCount(), -3);
    await([&](auto done) { manager->markAllRead(done); });  // nothing unread: no call
    EXPECT_EQ(backend.requests("POST", "/api/notifications/read").size(), 0u);
}

// The local change is the same whether the server accepts or refuses. Each row sets a list and a
// count, runs one action and compares the flags, the count and the number of requests.
TEST_F(NotificationManagerTest, ActionsChangeTheLocalStateByTheirOwnRules) {
    enum class Action { markRead, markReadUnknown, markAllRead, clearAll };
    struct Row {
        const char* name;
        std::vector<bool> read;  // the shown records' read flags
        // Set separately from the flags, so that rows can hold a count that disagrees with the
        // list, such as 4 with every record read.
        std::int64_t count;
        Action action;
        std::size_t target;  // the record markRead names
        bool serverRefuses;
        std::vector<bool> readAfter;
        std::int64_t countAfter;
        // All requests of any kind are counted, so a 1 also proves that no reload follows the
        // action.
        std::size_t calls;
    };
    // Marking lowers the count by one only if a shown record turns from unread to read, and never
    // leaves it below 0: 2 becomes 1, 0 stays 0, -7 becomes 0. Marking all sends its call if the
    // count is above 0 or a record is unread; either one is enough.
    const std::vector<Row> rows = {
        {"mark one read", {false, false}, 2, Action::markRead, 1, false, {false, true}, 1, 1},
        {"mark read refused: the same locally",
         {false, false},
         2,
         Action::markRead,
         0,
         true,
         {true, false},
         1,
         1},
        {"mark an unknown id read: the call only",
         {false},
         1,
         Action::markReadUnknown,
         0,
         false,
         {false},
         1,
         1},
        {"mark a read record read: the call only",
         {true, false},
         1,
         Action::markRead,
         0,
         false,
         {true, false},
         1,
         1},
        {"count already 0 stays 0", {false}, 0, Action::markRead, 0, false, {true}, 0, 1},
        {"count below 0 becomes 0", {false}, -7, Action::markRead, 0, false, {true}, 0, 1},
        {"mark all with nothing unread: no call",
         {true, true},
         0,
         Action::markAllRead,
         0,
         false,
         {true, true},
         0,
         0},
        {"mark all with an empty list: no call", {}, 0, Action::markAllRead, 0, false, {}, 0, 0},
        {"mark all, count 0 but one unread",
         {true, false},
         0,
         Action::markAllRead,
         0,
         false,
         {true, true},
         0,
         1},
        {"mark all, every record read but a count", {true}, 4, Action::markAllRead, 0, false, {true}, 0, 1},
        {"mark all refused: the same locally",
         {false, false},
         2,
         Action::markAllRead,
         0,
         true,
         {true, true},
         0,
         1},
        {"clear", {false, true}, 1, Action::clearAll, 0, false, {}, 0, 1},
        {"clear refused still empties", {false, true}, 1, Action::clearAll, 0, true, {}, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new store for each row, so no list, count or unfinished work carries over. The backend
        // is shared by all the rows, which is why requests are counted as a difference below.
        manager = makeManager();
        std::vector<NotificationItem> shown;
        for (bool read : row.read) shown.push_back(item(read));
        manager->setItems(shown);
        manager->setUnreadCount(row.count);
        const std::size_t before = backend.requestCount();
        const Answer answer = row.serverRefuses ? Answer::error(500, "No") : Answer::json(200, "{}");

        switch (row.action) {
            case Action::markRead:
            case Action::markReadUnknown: {
                // The unknown id is a fresh random one, so it matches no record in the list.
                const Uuid id = row.action == Action::markRead ? shown[row.target].id : Uuid::random();
                backend.script("POST", "/api/notifications/{id}/read", answer);
                await([&](auto done) { manager->markRead(id, done); });
                // The path holds an id made for this row, so the single request cannot be one from
                // an earlier row.
                EXPECT_EQ(backend.requests("POST", "/api/notifications/" + id.toString() + "/read").size(),
                          1u);
                break;
            }
            case Action::markAllRead:
                // Scripted only if a call is expected. An answer nobody fetched would stay queued
                // and be served to a later row, which might need a refusal instead.
                if (row.calls) backend.script("POST", "/api/notifications/read", answer);
                await([&](auto done) { manager->markAllRead(done); });
                break;
            case Action::clearAll:
                backend.script("DELETE", "/api/notifications", answer);
                await([&](auto done) { manager->clearAll(done); });
                break;
        }
        // Comparing whole vectors checks the length too, so an empty expectation means that the
        // list itself was emptied.
        std::vector<bool> readAfter;
        for (const auto& n : manager->items()) readAfter.push_back(n.isRead);
        EXPECT_EQ(readAfter, row.readAfter);
        EXPECT_EQ(manager->unreadCount(), row.countAfter);
        EXPECT_EQ(backend.requestCount() - before, row.calls);
    }
}

// Each setter compares before it signals. The first group assigns the values a new store already
// has, the second assigns each new value twice and expects one signal.
TEST_F(NotificationManagerTest, EqualAssignmentsNotifyNobody) {
    QSignalSpy itemsChanged(manager.get(), &NotificationManager::itemsChanged);
    QSignalSpy countChanged(manager.get(), &NotificationManager::unreadCountChanged);
    QSignalSpy loadingChanged(manager.get(), &NotificationManager::loadingChanged);
    const std::vector<NotificationItem> list{item(false, "a"), item(true, "b")};
    manager->setItems({});
    manager->setUnreadCount(0);
    manager->setLoading(false);
    EXPECT_EQ(itemsChanged.count() + countChanged.count() + loadingChanged.count(), 0);
    manager->setItems(list);
    manager->setItems(list);
    manager->setUnreadCount(3);
    manager->setUnreadCount(3);
    manager->setLoading(true);
    manager->setLoading(true);
    EXPECT_EQ(itemsChanged.count(), 1);
    EXPECT_EQ(countChanged.count(), 1);
    EXPECT_EQ(loadingChanged.count(), 1);
    // The copy keeps the ids and titles, so the comparison has to look at the flag to see a
    // difference.
    auto readOne = list;
    readOne[0].isRead = true;  // one field of one record is a change
    manager->setItems(readOne);
    EXPECT_EQ(itemsChanged.count(), 2);
}

TEST_F(NotificationManagerTest, AccountSwitchRestartsThePeriodAndDropsThePreviousAccountsAnswers) {
    addNotification(kAnn, "ann's");
    manager->startPolling();
    timers.advance(20s);
    await([&](auto done) { manager->refreshForAccountSwitch(done); });
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(titles(), std::vector<std::string>{"ann's"});
    // 49 seconds have passed since polling started. Without the restart, the first period would
    // have ended after 30 and sent a second request.
    timers.advance(29s);
    EXPECT_EQ(fetches(), 1u);  // the period began again at the switch
    timers.advance(1s);
    ASSERT_TRUE(nextPeriodRuns());
    EXPECT_EQ(fetches(), 2u);

    // Ann's load is still under way when Ben becomes the active account.
    backend.script("GET", "/api/notifications", Answer::stalled());
    manager->load();
    // Waiting here makes sure that Ann's request left with her token. Otherwise the switch could
    // overtake it and the load would go out as Ben's.
    ASSERT_TRUE(backend.waitForHeld(1));
    const TokenPair benTokens = switchToBen();
    EXPECT_EQ(titles(), std::vector<std::string>{"ben's"});

    backend.release();  // Ann's answer comes last: it is dropped
    ASSERT_TRUE(backend.waitForEnd(2));
    test::settle(pool);
    EXPECT_EQ(titles(), std::vector<std::string>{"ben's"});
    const auto sent = backend.requests("GET", "/api/notifications");
    // The four are the refresh at the switch, the polling round, Ann's held load and Ben's
    // refresh, in the order they arrived.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_NE(sent[2].header("Authorization"), "Bearer " + benTokens.access);  // Ann's, answered last
    EXPECT_EQ(sent[3].header("Authorization"), "Bearer " + benTokens.access);
    EXPECT_FALSE(manager->isLoading());
}

TEST_F(NotificationManagerTest, AccountSwitchWhileSignedOutTouchesNothing) {
    addNotification(kAnn, "ann's");
    await([&](auto done) { manager->refresh(done); });
    manager->startPolling();
    signedIn = false;
    // The refresh checks the sign-in state before it does anything, then calls done; the one fetch
    // counted below is the refresh from before polling began.
    await([&](auto done) { manager->refreshForAccountSwitch(done); });
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(titles(), std::vector<std::string>{"ann's"});
    EXPECT_TRUE(manager->isPolling());  // the loop ends itself at its next round
    timers.advance(30s);
    EXPECT_FALSE(manager->isPolling());
    EXPECT_EQ(fetches(), 1u);
}

// A clear empties the list once it ends, even if refused. If that were applied after the switch,
// Ben's record would vanish and his count would drop from 1 to 0.
TEST_F(NotificationManagerTest, APreviousAccountsActionLeavesTheNewListAlone) {
    manager->setItems({item(false, "ann's")});
    manager->setUnreadCount(1);
    backend.script("DELETE", "/api/notifications", Answer::stalled());
    manager->clearAll();
    // The clear has to be on its way before the switch, so that its end falls into Ben's session.
    ASSERT_TRUE(backend.waitForHeld(1));

    switchToBen();
    backend.release();  // Ann's clear ends after the switch: Ben's list stays
    ASSERT_TRUE(backend.waitForEnd(0));
    test::settle(pool);
    EXPECT_EQ(titles(), std::vector<std::string>{"ben's"});
    EXPECT_EQ(manager->unreadCount(), 1);
}

}  // namespace
}  // namespace kelvra::test
