// The account switch over the backend services and the fake backend: the order of the resets and
// reloads, and answers for the previous account that arrive after the switch. Also the texts the
// signed-in author is shown with.

#include <gtest/gtest.h>

// Before any Qt header: the fixture has a member named like Qt's "slots" keyword.
#include "support/backend_fixture.h"

#include <QThreadPool>

#include "community_fixture.h"
#include "data/backend/backend_discussion_service.h"
#include "data/backend/backend_notification_service.h"
#include "presentation/viewmodels/community/community_account_reset.h"
#include "presentation/viewmodels/community/community_post_directory.h"
#include "presentation/viewmodels/community/community_texts.h"
#include "presentation/viewmodels/community/discussion_view_model.h"
#include "presentation/viewmodels/community/my_posts_view_model.h"
#include "presentation/viewmodels/community/notification_manager.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "support/backend_users.h"
#include "support/manual_timers.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

// Runs the three community models over the backend services and a real client against the fake
// backend, and judges a switch by the requests received and by what the models then hold. The
// fixture gives Ann and Ben one post and one notification each. The switch tests change the
// client's account, start the reset, and use stalled answers to stop the chain of reloads at a
// chosen point. Their waits turn the Qt event loop, so results from the pool can reach the models.
// The tests of post titles and author texts look up values directly and request nothing.
class CommunityAccountResetTest : public ::testing::Test, public BackendEnv {
protected:
    CommunityAccountResetTest() {
        signIn(kAnn);
        FakeAccount ben;
        ben.email = kBen;
        backend.addAccount(ben);
        addPost(kAnn, "ann's post");
        addPost(kBen, "ben's post");
        // One object serves both accounts with only its title changed. Its defaults make it count
        // as unread, which the first test's unreadCount of 1 relies on.
        FakeNotification n;
        n.postTitle = "to ann";
        backend.addNotification(kAnn, n);
        n.postTitle = "to ben";
        backend.addNotification(kBen, n);
    }
    // The order matters: the models go first, then the backend stops, and the pool is waited for
    // last. A test that ends early at an ASSERT may leave an answer held, and settling before the
    // stop could then wait on it.
    ~CommunityAccountResetTest() override {
        mine.reset();
        notifications.reset();
        feed.reset();
        backend.stop();
        settle(pool);
    }

    void addPost(const char* email, std::string title) {
        FakeFeedPost p;
        p.authorEmail = email;
        p.title = std::move(title);
        backend.addPost(p);
    }
    // Changes only the client. The models keep Ann's rows until reset.run, so a test can look at
    // both sides of the switch.
    void switchToBen() {
        const TokenPair tokens = backend.issueTokens(kBen);
        client->setActiveAccount(kBen);
        client->setTokens(tokens.access, tokens.refresh);
    }
    // The community's requests in the order the fake received them.
    std::vector<std::string> communityLog() const {
        std::vector<std::string> out;
        // A prefix match, so "/api/feed" also takes in "/api/feed/mine"; requests outside the
        // community are left out.
        for (const auto& entry : backend.log())
            if (entry.path.starts_with("/api/feed") || entry.path.starts_with("/api/notifications"))
                out.push_back(entry.method + " " + entry.path);
        return out;
    }
    // Waits until the `count`th request of the path is in and held, with the models' deliveries
    // run meanwhile.
    bool heldAt(const char* path, std::size_t count) {
        // The count covers the path's requests since the start of the test, so a reload after one
        // earlier load is number 2. Asking for exactly one held answer also makes sure that the
        // one released just before is no longer counted.
        return QTest::qWaitFor(
            [&] { return backend.requests("GET", path).size() == count && backend.heldCount() == 1; }, 10000);
    }
    std::vector<std::string> notificationTitles() const {
        std::vector<std::string> out;
        for (const auto& n : notifications->items()) out.push_back(n.postTitle);
        return out;
    }

    // Declared ahead of the models that take its address, so it is built before them and outlives
    // them.
    TaskPool pool;
    ManualTimers timers;
    MainRouter router;
    // The services take a shared_ptr, but the client belongs to the base class. The empty deleter
    // keeps this pointer from freeing it, and base members are destroyed after the ones here.
    std::shared_ptr<BackendAPIClient> shared{client.get(), [](BackendAPIClient*) {}};
    std::shared_ptr<DiscussionService> discussions = std::make_shared<BackendDiscussionService>(shared);
    // The login answers stay true through the whole switch, so the models get no sign-out to react
    // to; what empties them is the reset.
    std::unique_ptr<DiscussionViewModel> feed =
        std::make_unique<DiscussionViewModel>(DiscussionViewModel::Dependencies{
            .service = discussions,
            .isRegistered = [] { return true; },
            .isLoggedIn = [] { return true; },
            .authorName = [] { return std::string(); },
            .authorInitials = [] { return std::string(); },
            .authorEmail = [] { return std::string(); },
            .mainRouter = router,
            .pool = &pool,
        });
    std::unique_ptr<NotificationManager> notifications =
        std::make_unique<NotificationManager>(NotificationManager::Dependencies{
            .service = std::make_shared<BackendNotificationService>(shared),
            .isLoggedIn = [] { return true; },
            .timers = timers,
            .pool = &pool,
        });
    std::unique_ptr<MyPostsViewModel> mine =
        std::make_unique<MyPostsViewModel>(MyPostsViewModel::Dependencies{
            .service = discussions,
            .isLoggedIn = [] { return true; },
            .mainRouter = router,
            .pool = &pool,
        });
    CommunityAccountReset reset{*feed, *notifications, *mine};
};

// Ann's data is loaded first so that "emptied" and "not reached yet" look different: at each stop
// the model being reloaded is empty, while those later in the chain still hold her rows.
TEST_F(CommunityAccountResetTest, FeedThenNotificationsThenOwnPostsEachEmptiedBeforeItsReload) {
    ASSERT_TRUE(await([&](auto done) { feed->loadFeed(done); }));
    ASSERT_TRUE(await([&](auto done) { notifications->load(done); }));
    ASSERT_TRUE(await([&](auto done) { mine->load(done); }));
    ASSERT_EQ(titles(mine->posts()), std::vector<std::string>{"ann's post"});
    ASSERT_EQ(notifications->unreadCount(), 1);
    // Marks the end of Ann's own loads, so the closing comparison sees the reset's requests alone.
    const std::size_t before = communityLog().size();

    switchToBen();
    // Each reload is held so the state it starts from shows.
    backend.script("GET", "/api/feed", Answer::stalled());
    backend.script("GET", "/api/notifications", Answer::stalled());
    backend.script("GET", "/api/feed/mine", Answer::stalled());
    bool finished = false;
    reset.run([&] { finished = true; });

    ASSERT_TRUE(backend.waitForHeld(1));
    EXPECT_TRUE(feed->posts().empty());
    EXPECT_TRUE(feed->isLoading());
    EXPECT_EQ(notificationTitles(), std::vector<std::string>{"to ann"}) << "not yet: the feed comes first";
    backend.release();

    ASSERT_TRUE(heldAt("/api/notifications", 2));
    // The feed holds both authors' posts for either account, so 2 shows that the reload has ended,
    // not whose it was. The notifications and own posts tell the accounts apart.
    EXPECT_EQ(feed->posts().size(), 2u);
    EXPECT_TRUE(notifications->items().empty());
    EXPECT_EQ(notifications->unreadCount(), 0);
    EXPECT_EQ(titles(mine->posts()), std::vector<std::string>{"ann's post"})
        << "not yet: notifications first";
    backend.release();

    ASSERT_TRUE(heldAt("/api/feed/mine", 2));
    EXPECT_EQ(notificationTitles(), std::vector<std::string>{"to ben"});
    EXPECT_TRUE(mine->posts().empty());
    EXPECT_TRUE(mine->isLoading());
    backend.release();

    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    EXPECT_EQ(titles(mine->posts()), std::vector<std::string>{"ben's post"});
    const auto log = communityLog();
    // Compares the whole tail of the log, so a repeated or extra community request fails as surely
    // as a wrong order.
    EXPECT_EQ(std::vector(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
              (std::vector<std::string>{"GET /api/feed", "GET /api/notifications", "GET /api/feed/mine"}));
}

TEST_F(CommunityAccountResetTest, AnswersForThePreviousAccountArrivingAfterTheSwitchAreDropped) {
    // Ann's three loads are under way, slow, when Ben becomes active.
    backend.script("GET", "/api/feed", Answer::stalled());
    backend.script("GET", "/api/notifications", Answer::stalled());
    backend.script("GET", "/api/feed/mine", Answer::stalled());
    // A dropped load still runs its callback; only its data is ignored. Reaching 3 therefore tells
    // that all the late answers have been dealt with.
    int annDone = 0;
    feed->loadFeed([&] { ++annDone; });
    notifications->load([&] { ++annDone; });
    mine->load([&] { ++annDone; });
    // All three requests must be in before the switch, or one could go out with Ben's tokens. They
    // also use up the scripted stalls, so Ben's reloads finish without a release.
    ASSERT_TRUE(backend.waitForHeld(3));

    switchToBen();
    bool finished = false;
    reset.run([&] { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    addPost(kBen, "later");  // only Ann's late feed answer can hold it

    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return annDone == 3; }, 10000));
    settle(pool);
    EXPECT_EQ(feed->posts().size(), 2u);
    for (const auto& p : feed->posts()) EXPECT_NE(p.title, "later");
    EXPECT_EQ(notificationTitles(), std::vector<std::string>{"to ben"});
    EXPECT_EQ(titles(mine->posts()), std::vector<std::string>{"ben's post"});
    EXPECT_FALSE(feed->isLoading());
    EXPECT_FALSE(mine->isLoading());
}

TEST_F(CommunityAccountResetTest, ANewerSwitchEndsTheOlderSwitchsChain) {
    backend.script("GET", "/api/feed", Answer::stalled());
    bool firstFinished = false, secondFinished = false;
    reset.run([&] { firstFinished = true; });
    ASSERT_TRUE(backend.waitForHeld(1));
    switchToBen();
    reset.run([&] { secondFinished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondFinished; }, 10000));
    backend.release();
    settle(pool);
    // Runs whatever the late feed answer queued. Without it the checks below could pass before the
    // older chain had its chance to go on.
    QCoreApplication::processEvents();
    // Unlike the callback of a single dropped load, that of an overtaken chain is not called.
    EXPECT_FALSE(firstFinished);
    // One chain's notifications and own posts only.
    EXPECT_EQ(backend.requests("GET", "/api/notifications").size(), 1u);
    EXPECT_EQ(backend.requests("GET", "/api/feed/mine").size(), 1u);
    EXPECT_EQ(titles(mine->posts()), std::vector<std::string>{"ben's post"});
}

TEST_F(CommunityAccountResetTest, PostTitlesComeFromTheFeedFirstThenTheOwnPosts) {
    auto a = post("feed title"), b = post("own title");
    // Same id, different title: the result shows which list was asked first.
    auto sameIdInMine = a;
    sameIdInMine.title = "own copy";
    feed->setPosts({a});
    mine->setPosts({sameIdInMine, b});
    CommunityPostDirectory directory(*feed, *mine);
    EXPECT_EQ(directory.postTitle(a.id), std::optional<std::string>("feed title"));
    EXPECT_EQ(directory.postTitle(b.id), std::optional<std::string>("own title"));
    EXPECT_EQ(directory.postTitle(Uuid::random()), std::nullopt);
}

TEST(CommunityAuthor, TheSignedInUserIsNamedFromTheProfileElseYou) {
    struct Row {
        const char* name;
        std::optional<UserProfile> profile;
        std::string authorName;
        std::string initials;
        std::string email;
    };
    auto profile = [](std::string first, std::string last) {
        return std::optional(
            UserProfile{Uuid::random(), std::move(first), std::move(last), "Ann@X.io", true, {}});
    };
    // The padded row is what joining the two names with one space and trimming only the ends
    // gives: the tab and two spaces between them stay. Initials skip the padding. Without a
    // profile the initials are the word "You", while a profile with blank names gives "?".
    const std::vector<Row> rows = {
        {"no profile", std::nullopt, "You", "You", ""},
        {"both names", profile("Ann", "Ash"), "Ann Ash", "AA", "Ann@X.io"},
        {"padded names", profile("  Ann\t", " Ash \n"), "Ann\t  Ash", "AA", "Ann@X.io"},
        {"first name only", profile("Ann", ""), "Ann", "A", "Ann@X.io"},
        {"blank names", profile("  ", "\t"), "You", "?", "Ann@X.io"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(community::authorName(row.profile), row.authorName);
        EXPECT_EQ(community::authorInitials(row.profile), row.initials);
        EXPECT_EQ(community::authorEmail(row.profile), row.email);
    }
}

}  // namespace
}  // namespace kelvra::test
