// The My Discussions page offscreen holding 1,000 posts: one scroll step repainted, from the top
// to the bottom, goal under 8 ms a frame with live row widgets under twice the number in view;
// and a further page of 30 appended to the shown list, the page laid out and repainted, goal under
// 5 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "domain/community/local_stub_discussion_service.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/viewmodels/community/my_posts_view_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/views/community/my_posts_view.h"

namespace kelvra {
namespace {

class NoConfirmations final : public Confirmations {
public:
    bool confirm(QWidget*, const ConfirmationRequest&) override { return false; }
};

DiscussionPost benchPost(int i) {
    DiscussionPost p;
    p.id = Uuid::random();
    p.title =
        "Post number " + std::to_string(i) + " about why ice floats on water and what that means for lakes";
    p.bodyMarkdown = std::string(60, 'x') + " and some words after the long one, " + std::string(300, 'y');
    p.authorName = "Ann Lee";
    p.authorInitials = "AL";
    p.likeCount = i % 7;
    p.commentCount = i % 11;
    p.createdAt = fromReferenceSeconds(1e6 - i);
    return p;
}

std::vector<DiscussionPost> benchPosts(int count, int from = 0) {
    std::vector<DiscussionPost> out;
    for (int i = from; i < from + count; ++i) out.push_back(benchPost(i));
    return out;
}

// The page over a model whose list is set directly; its appearance's own load answers nothing
// (the in-memory service knows no posts of its own) and is let through before the run.
struct Page {
    DesignEnvironment design;
    QThreadPool pool;
    MainRouter router;
    NoConfirmations confirmations;
    MyPostsViewModel model{{.service = std::make_shared<LocalStubDiscussionService>(),
                            .isLoggedIn = [] { return false; },
                            .mainRouter = router,
                            .pool = &pool}};
    std::unique_ptr<MyPostsView> view;

    explicit Page(std::vector<DiscussionPost> posts) {
        view = std::make_unique<MyPostsView>(
            CommunityViewContext{.design = design, .fetchSummary = {}, .pool = &pool}, model, confirmations);
        view->resize(900, 800);
        view->show();  // signed out: the appearance's load only empties the list
        QApplication::processEvents();
        model.setPosts(std::move(posts));
        model.setHasMore(false);
        settle();
    }
    static void settle() {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    QScrollArea* scroll() const { return view->findChild<QScrollArea*>(); }
    // Rows reaching into the view.
    std::size_t rowsInView() const {
        std::size_t n = 0;
        QWidget* viewport = scroll()->viewport();
        for (auto* row : view->findChildren<QWidget*>()) {
            if (!row->objectName().startsWith(QStringLiteral("my-post-row-"))) continue;
            if (QRect(row->mapTo(viewport, QPoint(0, 0)), row->size()).intersects(viewport->rect())) ++n;
        }
        return n;
    }
};

void BM_MyDiscussionsScrollStepOf1000Posts(benchmark::State& state) {
    Page page(benchPosts(1000));
    QScrollBar* bar = page.scroll()->verticalScrollBar();
    QWidget* viewport = page.scroll()->viewport();
    std::size_t mostLive = 0;
    double worstRatio = 0;
    int value = 0;
    for (auto _ : state) {
        // From the top to the bottom in steps of a wheel turn, then again from the top.
        value = value >= bar->maximum() ? 0 : std::min(bar->maximum(), value + 120);
        bar->setValue(value);
        benchmark::DoNotOptimize(viewport->grab());
        state.PauseTiming();
        const std::size_t live = page.view->liveRowCount();
        mostLive = std::max(mostLive, live);
        worstRatio =
            std::max(worstRatio, static_cast<double>(live) / std::max<std::size_t>(1, page.rowsInView()));
        state.ResumeTiming();
    }
    state.counters["most_live_rows"] = static_cast<double>(mostLive);
    state.counters["live_per_visible"] = worstRatio;
    if (worstRatio >= 2.0) state.SkipWithError("more live rows than twice those in view");
}
BENCHMARK(BM_MyDiscussionsScrollStepOf1000Posts)->Unit(benchmark::kMillisecond)->Iterations(400);

void BM_MyDiscussionsAppendAPageOf30(benchmark::State& state) {
    const std::vector<DiscussionPost> shown = benchPosts(990);
    std::vector<DiscussionPost> longer = shown;
    for (const auto& p : benchPosts(30, 990)) longer.push_back(p);
    Page page(shown);
    QScrollBar* bar = page.scroll()->verticalScrollBar();
    QWidget* viewport = page.scroll()->viewport();
    for (auto _ : state) {
        state.PauseTiming();
        page.model.setPosts(shown);
        Page::settle();
        bar->setValue(bar->maximum());  // at the end of the list, where the next page arrives
        Page::settle();
        std::vector<DiscussionPost> next = longer;
        state.ResumeTiming();
        page.model.setPosts(std::move(next));
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(viewport->grab());
    }
    if (page.model.posts().size() != 1020) state.SkipWithError("the page was not appended");
}
BENCHMARK(BM_MyDiscussionsAppendAPageOf30)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace kelvra
