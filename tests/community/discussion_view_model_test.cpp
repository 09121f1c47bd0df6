// The feed model over a scripted in-memory service: the loading state, the page it shows, the
// failure text, the reported marks and the account generation.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThreadPool>
#include <stdexcept>

#include "community_fixture.h"
#include "domain/entities/backend_error.h"
#include "presentation/viewmodels/community/discussion_view_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "support/scripted_discussion_service.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

// Drives the feed model against a service whose answers each test sets beforehand. A test queues a
// page or a failure, or holds the next call at a gate, then starts a load and compares the model's
// state once the load's callback has run. The script has to be in place before the load that
// should use it. Gates let a test look at the model while a call is still under way, and choose
// which of two loads ends first.
class DiscussionViewModelTest : public ::testing::Test {
protected:
    // The model is destroyed first, while the pool, router and service it was given still exist,
    // and the pool is settled after that. Left to the members' own order, the model would also go
    // first, but nothing would settle the pool.
    ~DiscussionViewModelTest() override {
        model.reset();
        settle(pool);
    }

    // Returns once the load has called back, after success and failure alike. The assertion ends
    // only this helper, not the test that called it.
    void load() {
        ASSERT_TRUE(await([&](auto done) { model->loadFeed(done); }));
    }

    // The pool, router, service and flag stand above the model because its initialiser uses them;
    // being destroyed in reverse order, they also outlive it.
    TaskPool pool;
    MainRouter router;
    std::shared_ptr<ScriptedDiscussionService> service = std::make_shared<ScriptedDiscussionService>();
    // Read through the fixture each time the model asks, so a test can change it after the model
    // is built.
    bool signedIn = true;
    std::unique_ptr<DiscussionViewModel> model =
        std::make_unique<DiscussionViewModel>(DiscussionViewModel::Dependencies{
            .service = service,
            .isRegistered = [] { return true; },
            .isLoggedIn = [this] { return signedIn; },
            .authorName = [] { return std::string("Ann"); },
            .authorInitials = [] { return std::string("A"); },
            .authorEmail = [] { return std::string("ann@x.io"); },
            .mainRouter = router,
            .pool = &pool,
        });
};

TEST_F(DiscussionViewModelTest, TheLoadingStateShowsOnlyWhileLoadingIntoAnEmptyFeed) {
    struct Row {
        const char* name;
        bool fails;
    };
    for (const Row row : {Row{"success", false}, Row{"failure", true}}) {
        SCOPED_TRACE(row.name);
        // Each round must start from an empty feed, since loading over shown posts does not raise
        // the state.
        model->setPosts({});
        auto gate = row.fails ? service->holdThenFail("fetchFeed", BackendError::network())
                              : service->holdNext("fetchFeed");
        bool finished = false;
        model->loadFeed([&] { finished = true; });
        // Checked straight after loadFeed returns and before the gate opens, so the state is
        // raised at the start of the load, not by its answer.
        EXPECT_TRUE(model->isLoading());
        gate->awaitEntered();
        gate->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
        EXPECT_FALSE(model->isLoading());
    }

    // A reload over shown posts never raises it, neither while it runs nor when it fails.
    service->nextFeed({posts(3), false});
    load();
    ASSERT_EQ(model->posts().size(), 3u);
    // Attached after the first load, so that load's own changes are not counted. A count of zero
    // covers both raising and lowering the state.
    QSignalSpy loading(model.get(), &DiscussionViewModel::loadingChanged);
    auto gate = service->holdThenFail("fetchFeed", std::runtime_error("boom"));
    bool finished = false;
    model->loadFeed([&] { finished = true; });
    gate->awaitEntered();
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
    EXPECT_EQ(loading.count(), 0);
}

TEST_F(DiscussionViewModelTest, EveryLoadAsksForTheNewest20WithoutABeforeDateAlsoSignedOut) {
    signedIn = false;
    load();
    service->nextFeed({posts(3), false});
    load();
    const auto calls = service->calls("fetchFeed");
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.limit, 20);
        // A before date would ask for older posts; without one, both loads start from the newest.
        EXPECT_FALSE(call.before.has_value());
    }
}

TEST_F(DiscussionViewModelTest, APageReplacesTheFeedAndSetsTheOlderPageState) {
    struct Row {
        const char* name;
        int count;
        bool hasMore;
    };
    for (const Row row : {Row{"empty, no more", 0, false}, Row{"empty, more", 0, true}, Row{"three", 3, true},
                          Row{"ten thousand", 10000, false}}) {
        SCOPED_TRACE(row.name);
        // The row's name starts each title, so the pages of two rounds differ and a feed left over
        // from the round before would be noticed.
        const auto page = posts(row.count, row.name);
        service->nextFeed({page, row.hasMore});
        load();
        EXPECT_EQ(model->posts(), page);
        // The flag is taken from the answer, not worked out from the page size: an empty page can
        // still say there is more.
        EXPECT_EQ(model->hasMore(), row.hasMore);
        if (row.count == 0)
            EXPECT_FALSE(model->oldestLoadedAt().has_value());
        else
            EXPECT_EQ(model->oldestLoadedAt(), page.back().createdAt);
        EXPECT_FALSE(model->loadMoreError());
        EXPECT_FALSE(model->errorMessage().has_value());
    }
    // The compose, older-page and new-post state keeps its first values.
    EXPECT_EQ(model->composeTitle(), "");
    EXPECT_EQ(model->composeBody(), "");
    EXPECT_FALSE(model->isPosting());
    EXPECT_FALSE(model->isLoadingMore());
    EXPECT_TRUE(model->pendingNewPosts().empty());
}

TEST_F(DiscussionViewModelTest, AFailureKeepsThePostsAndSaysTheOneSentenceUntilTheNextSuccess) {
    const auto first = posts(2, "first");
    // The first answer says there is more, so a failure that reset the flag to false would show
    // below.
    service->nextFeed({first, true});
    load();
    const auto oldest = model->oldestLoadedAt();

    // Whatever failed, even a backend error with its own text, the feed says its one sentence.
    service->failNext("fetchFeed", BackendError::server(500, "database on fire"));
    load();
    EXPECT_EQ(model->posts(), first);
    EXPECT_TRUE(model->hasMore());
    EXPECT_EQ(model->oldestLoadedAt(), oldest);
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>("Couldn't load discussions."));
    service->failNext("fetchFeed", std::logic_error("not a backend error"));
    load();
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>("Couldn't load discussions."));

    service->nextFeed({posts(1, "second"), false});
    load();
    EXPECT_FALSE(model->errorMessage().has_value());
    // Only "second0" is left: the new page replaces the two kept posts instead of joining them.
    EXPECT_EQ(titles(model->posts()), std::vector<std::string>{"second0"});
}

TEST_F(DiscussionViewModelTest, ReportedPostsAreMarkedAfterEveryLoadAndNeverUnmarked) {
    auto page = posts(3);
    page[2].reportedByMe = true;  // reported by the service itself, not in the set
    // The random id matches no post and must have no effect; only the first post is marked through
    // this set.
    model->setReportedPostIDs({page[0].id, Uuid::random()});
    // The second answer again brings the first post unmarked, so the mark must be set on every
    // load and not just once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        service->nextFeed({page, false});
        load();
        ASSERT_EQ(model->posts().size(), 3u);
        EXPECT_TRUE(model->posts()[0].reportedByMe);
        EXPECT_FALSE(model->posts()[1].reportedByMe);
        // This post is not in the set, yet keeps its mark: the set adds marks and does not clear
        // those the service sent.
        EXPECT_TRUE(model->posts()[2].reportedByMe);
    }
}

TEST_F(DiscussionViewModelTest, AnAnswerForThePreviousAccountIsDropped) {
    // The held load answers from the store (Ann's post), the later one its scripted page.
    service->store.createPost("ann's", "", "Ann", "A");
    auto gate = service->holdNext("fetchFeed");
    bool oldDone = false;
    model->loadFeed([&] { oldDone = true; });
    // Waits until the first call has reached the service, so the page scripted below goes to the
    // second load and not to this one.
    gate->awaitEntered();

    model->beginAccountGeneration();
    model->setPosts({});
    service->nextFeed({posts(1, "ben"), false});
    bool newDone = false;
    model->loadFeed([&] { newDone = true; });
    // The new account's load ends while the old one is still held. The old answer thus arrives
    // last, when it would overwrite "ben0" if it were not dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return newDone; }));
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return oldDone; })) << "the dropped load still ends for its caller";
    EXPECT_EQ(titles(model->posts()), std::vector<std::string>{"ben0"});
    EXPECT_FALSE(model->isLoading());
}

}  // namespace
}  // namespace kelvra::test
