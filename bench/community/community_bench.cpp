// loadMore() of the own-posts model with 990 posts shown and a page of 30 coming back: the
// ids taken, the page filtered, appended and announced, with the page's trip through the worker
// pool and back to the GUI thread included. Goal: under 1 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <memory>
#include <string>
#include <vector>

#include "domain/repositories/discussion_service.h"
#include "presentation/viewmodels/community/my_posts_view_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "support/qt_bench_main.h"

namespace kelvra {
namespace {

// Each call draws a new random id, so two posts made from the same number still count as different
// posts.
DiscussionPost benchPost(int i) {
    DiscussionPost p;
    p.id = Uuid::random();
    p.title = "Post number " + std::to_string(i) + " about engines";
    p.bodyMarkdown = std::string(400, 'x');
    p.authorName = "Ann Lee";
    p.authorInitials = "AL";
    // A higher number gives an earlier time, so posts made in counting order run from newest to
    // oldest: post 0 at 1,000,000 s, post 989 at 999,011 s.
    p.createdAt = fromReferenceSeconds(1e6 - i);
    return p;
}

// Answers every page with the same 30 posts, ten of them already shown.
class PageService final : public DiscussionService {
public:
    // Filled before the model starts loading and left alone afterwards, so a worker can read it
    // without a lock.
    std::vector<DiscussionPost> page;
    FeedPage fetchFeed(std::optional<TimePoint>, std::int64_t, std::stop_token) override { return {}; }
    // Offset and limit are ignored. The returned copy of the page, bodies of 400 characters
    // included, is part of the measured time.
    std::vector<DiscussionPost> fetchMyPosts(std::int64_t, std::int64_t, std::stop_token) override {
        return page;
    }
    std::optional<DiscussionPost> fetchPostDetail(const Uuid&, std::stop_token) override {
        return std::nullopt;
    }
    DiscussionPost createPost(const std::string&, const std::string&, const std::string&, const std::string&,
                              std::stop_token) override {
        return {};
    }
    void likePost(const Uuid&, std::stop_token) override {}
    void unlikePost(const Uuid&, std::stop_token) override {}
    DiscussionComment addComment(const Uuid&, const std::string&, const std::string&, const std::string&,
                                 std::stop_token) override {
        return {};
    }
    void likeComment(const Uuid&, const Uuid&, std::stop_token) override {}
    void unlikeComment(const Uuid&, const Uuid&, std::stop_token) override {}
    void deletePost(const Uuid&, std::stop_token) override {}
    void deleteComment(const Uuid&, const Uuid&, std::stop_token) override {}
    void reportPost(const Uuid&, const std::string&, std::stop_token) override {}
};

void BM_LoadMoreAppendsAPageOf30To990(benchmark::State& state) {
    std::vector<DiscussionPost> shown;
    for (int i = 0; i < 990; ++i) shown.push_back(benchPost(i));
    auto service = std::make_shared<PageService>();
    // Copies of posts 980 to 989 keep their ids, which makes them the duplicates the model has to
    // drop.
    service->page.assign(shown.end() - 10, shown.end());
    for (int i = 0; i < 20; ++i) service->page.push_back(benchPost(1000 + i));

    // Pool and router are declared ahead of the model that is given them, so they are destroyed
    // after it.
    QThreadPool pool;
    MainRouter router;
    MyPostsViewModel model(
        {.service = service, .isLoggedIn = [] { return true; }, .mainRouter = router, .pool = &pool});
    int announced = 0;
    QObject::connect(&model, &MyPostsViewModel::postsChanged, [&] { ++announced; });
    for (auto _ : state) {
        // Back to 990 posts before each round, untimed; otherwise the second round would find all
        // 30 ids already shown and append nothing.
        state.PauseTiming();
        model.setPosts(shown);
        model.setHasMore(true);
        state.ResumeTiming();
        bool done = false;
        // The callback writes to a local of this round, so the round must not end before it has
        // run.
        model.loadMore([&] { done = true; });
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    }
    // 990 shown + 30 fetched - 10 duplicates = 1010. Only the last round's list is checked.
    if (model.posts().size() != 1010) state.SkipWithError("the page was not appended");
    benchmark::DoNotOptimize(announced);
}
BENCHMARK(BM_LoadMoreAppendsAPageOf30To990)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvra
