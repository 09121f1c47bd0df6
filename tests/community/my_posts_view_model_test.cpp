// The own-posts model over a scripted in-memory service: signed out, the paging edges, repeated
// posts, the guards of loadMore, failures and their texts, deletion with its undo, the reset.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThreadPool>
#include <stdexcept>

#include "community_fixture.h"
#include "domain/entities/backend_error.h"
#include "presentation/viewmodels/community/my_posts_view_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "support/scripted_discussion_service.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

// Runs the model's callback-style operations to their end and then reads the state they leave. A
// test queues pages, failures or gates on the service, calls load, loadMore or deletePost, and
// checks both the model and the calls the service recorded. Scripted answers have to be queued
// before the operation that uses them. The helpers wait for the completion callback; a test that
// checks a state in between calls the model directly and waits itself.
class MyPostsViewModelTest : public ::testing::Test {
protected:
    // The model goes first and the pool is settled after it. The service, the router and signedIn
    // are still alive then, because members are destroyed only after this body has run.
    ~MyPostsViewModelTest() override {
        model.reset();
        settle(pool);
    }

    // A failed ASSERT here returns from the helper only, so the calling test goes on to its own
    // checks.
    void load() {
        ASSERT_TRUE(await([&](auto done) { model->load(done); }));
    }
    void loadMore() {
        ASSERT_TRUE(await([&](auto done) { model->loadMore(done); }));
    }
    void remove(const Uuid& id) {
        ASSERT_TRUE(await([&](auto done) { model->deletePost(id, done); }));
    }
    // A shown first page of `count` posts.
    std::vector<DiscussionPost> shown(int count) {
        // The page is handed back so that a test can compare it with the model's list or take ids
        // from it.
        auto page = posts(count, "mine");
        service->nextMine(page);
        load();
        return page;
    }

    TaskPool pool;
    MainRouter router;
    std::shared_ptr<ScriptedDiscussionService> service = std::make_shared<ScriptedDiscussionService>();
    // The lambda below reads this through the captured fixture, so a test can sign out after the
    // model is built.
    bool signedIn = true;
    std::unique_ptr<MyPostsViewModel> model =
        std::make_unique<MyPostsViewModel>(MyPostsViewModel::Dependencies{
            .service = service,
            .isLoggedIn = [this] { return signedIn; },
            .mainRouter = router,
            .pool = &pool,
        });
};

TEST_F(MyPostsViewModelTest, SignedOutTheListEmptiesWithoutARequestAndPagingStops) {
    shown(3);
    signedIn = false;
    load();
    EXPECT_TRUE(model->posts().empty());
    EXPECT_FALSE(model->hasMore());
    // The page number still stands where the signed-in load left it. Paging is held back by the
    // empty list and hasMore, not by this number.
    EXPECT_EQ(model->nextPage(), 2);
    loadMore();
    EXPECT_EQ(service->calls("fetchMyPosts").size(), 1u) << "only the signed-in load asked";
}

TEST_F(MyPostsViewModelTest, PagingFollowsTheRawSizeOfEachPage) {
    struct Row {
        const char* name;
        int first;
        bool hasMoreAfterFirst;
        int further;  // -1: no further page asked for
        bool hasMoreAfterFurther;
        std::int64_t nextPageAfter;
    };
    // A page counts as full at 30 raw posts. "30 then 12" goes from hasMore true to false since 12
    // is below 30, and an empty further page still moves the next page from 2 to 3.
    for (const Row row :
         {Row{"29: no more", 29, false, -1, false, 2}, Row{"30 then 0", 30, true, 0, false, 3},
          Row{"30 then 30", 30, true, 30, true, 3}, Row{"30 then 12", 30, true, 12, false, 3}}) {
        SCOPED_TRACE(row.name);
        // Each row starts again from page 1 with an empty list, while the service's record of
        // calls goes on growing over the rows.
        model->resetForAccountSwitch();
        const auto first = posts(row.first, "first");
        service->nextMine(first);
        load();
        EXPECT_EQ(model->posts(), first);
        EXPECT_EQ(model->hasMore(), row.hasMoreAfterFirst);
        if (row.further < 0) continue;
        const auto further = posts(row.further, std::string(row.name) + "more");
        service->nextMine(further);
        loadMore();
        EXPECT_EQ(model->posts().size(), first.size() + further.size());
        EXPECT_EQ(model->hasMore(), row.hasMoreAfterFurther);
        EXPECT_EQ(model->nextPage(), row.nextPageAfter);
    }
    const auto calls = service->calls("fetchMyPosts");
    ASSERT_FALSE(calls.empty());
    // Calls are in row order: the 29 row asked for page 1 only, then "30 then 0" asked for page 1
    // and page 2.
    EXPECT_EQ(calls[0].page, 1);
    EXPECT_EQ(calls[1].page, 1);
    EXPECT_EQ(calls[2].page, 2);
    for (const auto& call : calls) EXPECT_EQ(call.limit, 30);
}

TEST_F(MyPostsViewModelTest, RepeatedPostsAreAppendedOnceWhileAFullPageKeepsPaging) {
    const auto first = shown(30);
    // A full page: ten posts already shown, twenty new.
    std::vector<DiscussionPost> page(first.begin() + 20, first.end());
    const auto fresh = posts(20, "fresh");
    // Ten repeated and twenty new posts make 30 raw, so the page is full although the list grows
    // only from 30 to 50.
    page.insert(page.end(), fresh.begin(), fresh.end());
    service->nextMine(page);
    loadMore();
    ASSERT_EQ(model->posts().size(), 50u);
    // The new posts follow the shown ones in the order in which the page brought them.
    EXPECT_EQ(std::vector(model->posts().begin() + 30, model->posts().end()), fresh);
    EXPECT_TRUE(model->hasMore());

    // A page repeating every shown post adds nothing and changes no list.
    QSignalSpy changed(model.get(), &MyPostsViewModel::postsChanged);
    service->nextMine(std::vector(model->posts().begin(), model->posts().begin() + 30));
    loadMore();
    EXPECT_EQ(model->posts().size(), 50u);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model->hasMore());
    // The first load moves the number to 2 and the two further pages to 3 and 4. A page that adds
    // nothing must still advance it, or the same page would be asked for again and again.
    EXPECT_EQ(model->nextPage(), 4);
}

TEST_F(MyPostsViewModelTest, LoadMoreDoesNothingOnAnEmptyListOrWhileAPageLoads) {
    loadMore();  // empty list, hasMore true
    EXPECT_TRUE(service->calls("fetchMyPosts").empty());
    EXPECT_FALSE(model->isLoadingMore());

    shown(30);
    auto gate = service->holdNext("fetchMyPosts");
    bool finished = false;
    // Called directly, because the helper would wait for a page that the gate still holds.
    model->loadMore([&] { finished = true; });
    EXPECT_TRUE(model->isLoadingMore());
    // A refused call still runs its callback; without that the helper's wait would fail.
    loadMore();  // refused at once
    gate->awaitEntered();
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
    EXPECT_FALSE(model->isLoadingMore());
    // One call from the first load and one from the held page; the refused one added none.
    EXPECT_EQ(service->calls("fetchMyPosts").size(), 2u);
}

TEST_F(MyPostsViewModelTest, AFailedPageSetsOnlyItsFlagAndTheRetryAsksForTheSamePage) {
    const auto first = shown(30);
    // An older text stands in the model, so the check below shows that a failed page leaves it
    // alone.
    model->setErrorMessage(std::string("earlier"));
    service->failNext("fetchMyPosts", BackendError::network());
    loadMore();
    EXPECT_TRUE(model->loadMoreError());
    EXPECT_FALSE(model->isLoadingMore());
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>("earlier"));
    EXPECT_EQ(model->posts(), first);
    EXPECT_TRUE(model->hasMore());

    service->nextMine(posts(3, "second"));
    loadMore();
    EXPECT_FALSE(model->loadMoreError());
    const auto calls = service->calls("fetchMyPosts");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].page, 2);
    // A failure does not advance the page number, so the failed request and its retry both name
    // page 2.
    EXPECT_EQ(calls[2].page, 2);
}

TEST_F(MyPostsViewModelTest, AFailedRefreshSaysItFailedAndWhyADeletionTheBackendsText) {
    // The error supplies a text of its own when the server sent none. It must not be empty, or the
    // rows below would expect a sentence with nothing after it.
    const std::string emptyServerText = BackendError::server(500, "").userMessage();
    ASSERT_FALSE(emptyServerText.empty());
    struct Row {
        const char* name;
        std::exception_ptr error;
        std::string load;
        std::string remove;
    };
    // A BackendError puts its user text after the refresh sentence, and for a deletion that text
    // stands alone. Another exception's what() is not shown: "socket 3 closed" appears in neither
    // expected text.
    const std::vector<Row> rows = {
        {"backend text", std::make_exception_ptr(BackendError::server(500, "database is down")),
         "Couldn't refresh your discussions. database is down", "database is down"},
        {"rate limited", std::make_exception_ptr(BackendError::rateLimited("Slow down")),
         "Couldn't refresh your discussions. Slow down",
         BackendError::rateLimited("Slow down").userMessage()},
        {"backend without text", std::make_exception_ptr(BackendError::server(500, "")),
         "Couldn't refresh your discussions. " + emptyServerText, emptyServerText},
        {"another error", std::make_exception_ptr(std::runtime_error("socket 3 closed")),
         "Couldn't refresh your discussions.", "Couldn't delete your discussion."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model->resetForAccountSwitch();
        const auto first = shown(3);
        // The reset keeps the error text, so it is cleared here; otherwise the previous row's text
        // could still stand.
        model->setErrorMessage(std::nullopt);
        service->failNext("fetchMyPosts", row.error);
        load();
        EXPECT_EQ(model->errorMessage(), row.load);
        EXPECT_EQ(model->posts(), first) << "a failed reload keeps the list";
        EXPECT_FALSE(model->isLoading());

        // A failed deletion of the first of three puts it back first.
        model->setErrorMessage(std::nullopt);
        service->failNext("deletePost", row.error);
        bool finished = false;
        // Not through remove(), which would wait out the failure and miss the moment when the post
        // is gone.
        model->deletePost(first[0].id, [&] { finished = true; });
        EXPECT_EQ(model->posts(), std::vector(first.begin() + 1, first.end())) << "gone at once";
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
        EXPECT_EQ(model->posts(), first);
        EXPECT_EQ(model->errorMessage(), row.remove);
    }
}

TEST_F(MyPostsViewModelTest, ADeletionThatFailsAfterTheListShrankGoesBackAtTheEnd) {
    const auto first = shown(3);
    auto gate = service->holdThenFail("deletePost", BackendError::network());
    bool finished = false;
    model->deletePost(first[2].id, [&] { finished = true; });
    gate->awaitEntered();
    // The held deletion took the post from index 2. With one post left that index is past the end,
    // so the failure has to append it.
    model->setPosts({first[0]});
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
    EXPECT_EQ(model->posts(), (std::vector{first[0], first[2]}));
}

TEST_F(MyPostsViewModelTest, AnUnknownIdAsksNothing) {
    shown(2);
    QSignalSpy changed(model.get(), &MyPostsViewModel::postsChanged);
    // The helper's wait also shows that the callback runs when no post has the id.
    remove(Uuid::random());
    EXPECT_TRUE(service->calls("deletePost").empty());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(MyPostsViewModelTest, TheResetForgetsListAndPagingAndDropsThePreviousAccountsAnswers) {
    shown(30);
    service->failNext("fetchMyPosts", BackendError::network());
    loadMore();

    // A first page and a further page of the previous account are under way at the switch.
    service->store.createPost("ann's", "", "Ann", "A");
    // Two gates, because both requests run at once: a first page under way does not hold back
    // loadMore.
    auto firstGate = service->holdNext("fetchMyPosts");
    auto furtherGate = service->holdNext("fetchMyPosts");
    bool firstDone = false, furtherDone = false;
    model->load([&] { firstDone = true; });
    model->loadMore([&] { furtherDone = true; });
    firstGate->awaitEntered();
    furtherGate->awaitEntered();
    model->setErrorMessage(std::string("kept"));

    model->resetForAccountSwitch();
    EXPECT_TRUE(model->posts().empty());
    EXPECT_TRUE(model->hasMore());
    EXPECT_FALSE(model->loadMoreError());
    EXPECT_EQ(model->nextPage(), 1);
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>("kept"));

    firstGate->open();
    furtherGate->open();
    // Dropped answers still run their callbacks, so a caller waiting on the old account's requests
    // is not left hanging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone && furtherDone; }));
    EXPECT_TRUE(model->posts().empty()) << "nothing of the previous account shows";
    EXPECT_EQ(model->nextPage(), 1);
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->isLoadingMore()) << "paging is not blocked for the new account";
}

}  // namespace
}  // namespace kelvra::test
