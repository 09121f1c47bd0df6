// The post page offscreen: from the service's answer (a 50 KB Markdown body and 500 comments) to
// the first paint of the page, goal under 150 ms; the same with no comments (the body's own
// share), with 5,000 comments and with a 1 MB body (no freeze over 1 s); and one scroll step of
// the page repainted, goal under 8 ms a frame.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <memory>

#include "domain/community/local_stub_discussion_service.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "presentation/viewmodels/community/discussion_view_model.h"
#include "presentation/viewmodels/community/post_detail_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/views/community/post_detail_view.h"

namespace kelvra {
namespace {

// Measures the post page over an in-memory service: Page fills the service with one post and its
// comments, and both benchmarks put a PostDetailModel and a PostDetailView on top. The opening
// benchmark makes a new model and view in each iteration, waits for postLoaded, lays the page out
// and grabs a picture of it. The scroll benchmark loads one page before the clock starts and only
// moves and grabs it in the loop. In both, the service is filled before the model is made, and the
// view goes before the model it refers to.
class NoConfirmations final : public Confirmations {
public:
    // Answers no at once, so a confirmation can't open a dialog that would hold up the run.
    bool confirm(QWidget*, const ConfirmationRequest&) override { return false; }
};

std::string longBody() {
    std::string body;
    int section = 0;
    // Whole sections are added until the size reaches 51,200 bytes, so the body ends at most one
    // section above that and never in the middle of a code fence.
    while (body.size() < 50 * 1024) {
        ++section;
        body += "## Section " + std::to_string(section) +
                "\n\nWater is **densest** near 4 °C, and the lattice of ice "
                "holds its molecules further apart, so it floats. [More](https://example.com/" +
                std::to_string(section) +
                ")\n\n- one point\n- another point\n\n```\ndensity(ice) < density(water)\n```\n\n";
    }
    return body;
}

// Members are destroyed in reverse order, so the feed goes before the router, pool and service it
// was given. A Page must outlive the models and views made over it.
struct Page {
    DesignEnvironment design;
    QThreadPool pool;
    MainRouter router;
    ProfileManager profiles{nullptr};
    // One service is shared by the feed and the detail model, which is how the post made in the
    // constructor is found again by its id.
    std::shared_ptr<LocalStubDiscussionService> service = std::make_shared<LocalStubDiscussionService>();
    DiscussionViewModel feed{{.service = service,
                              .isRegistered = [] { return true; },
                              .isLoggedIn = [] { return true; },
                              .authorName = [] { return std::string(); },
                              .authorInitials = [] { return std::string(); },
                              .authorEmail = [] { return std::string(); },
                              .mainRouter = router,
                              .pool = &pool}};
    NoConfirmations confirmations;
    Uuid postId;

    explicit Page(int comments = 500, const std::string& body = longBody()) {
        // The post comes first because each comment is filed under the id it gets here.
        postId = service->createPost("A long post", body, "Ann Ash", "AA").id;
        for (int i = 0; i < comments; ++i)
            service->addComment(postId,
                                "Comment number " + std::to_string(i) + " with a sentence or two of text.",
                                "Ben Okafor", "BO");
    }
};

std::string megabyteBody() {
    std::string body;
    // A round adds 9 + 60 × 57 + 2 = 3,431 bytes, so the loop ends after 306 rounds with 1,049,886
    // bytes, just over the 1,048,576 asked for.
    while (body.size() < (1u << 20)) {
        body += "## Part\n\n";
        for (int i = 0; i < 60; ++i) body += "Water is densest near four degrees, so ice floats on it. ";
        body += "\n\n";
    }
    return body;
}

// Arguments: the number of comments, and 1 for the 1 MB body instead of the 50 KB one.
void BM_PostPageFromAnswerToFirstPaint(benchmark::State& state) {
    // Made once, outside the loop, so writing the body and up to 5,000 comments is not in the
    // measured time.
    Page page(static_cast<int>(state.range(0)), state.range(1) == 1 ? megabyteBody() : longBody());
    const DiscussionPost post = *page.service->fetchPostDetail(page.postId);
    for (auto _ : state) {
        auto model =
            std::make_unique<PostDetailModel>(PostDetailModel::Dependencies{.service = page.service,
                                                                            .feed = page.feed,
                                                                            .router = page.router,
                                                                            .profiles = page.profiles,
                                                                            .pool = &page.pool},
                                              PostDetailTarget{page.postId, std::nullopt});
        // The in-memory service answers at once: the page is made, the post comes in, the page is
        // laid out and painted.
        bool loaded = false;
        // Connected before the view is made, so an answer that comes in during its construction is
        // noticed too; a missed signal would leave the wait loop below without an end.
        QObject::connect(model.get(), &PostDetailModel::postLoaded, [&] { loaded = true; });
        auto view = std::make_unique<PostDetailView>(
            PostDetailView::Dependencies{
                .context = {.design = page.design, .fetchSummary = {}, .pool = &page.pool},
                .confirmations = page.confirmations,
                .openLink = {}},
            *model);
        view->resize(900, 800);
        while (!loaded) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        // Delivers the pending layout requests of all objects now, so the grab paints the page in
        // its final arrangement. The view is never shown; grab paints it into a pixmap directly.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(view->grab());
        // Taking the page down is not part of opening it.
        state.PauseTiming();
        // The view holds a reference to the model and so goes first. The events left over are then
        // handled while the clock is stopped, so they don't count towards the next opening.
        view.reset();
        model.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(post.comments.size());
}
BENCHMARK(BM_PostPageFromAnswerToFirstPaint)
    ->Args({0, 0})
    ->Args({500, 0})
    ->Args({5000, 0})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_PostPageScrollStep(benchmark::State& state) {
    Page page;
    PostDetailModel model({.service = page.service,
                           .feed = page.feed,
                           .router = page.router,
                           .profiles = page.profiles,
                           .pool = &page.pool},
                          {page.postId, std::nullopt});
    bool loaded = false;
    QObject::connect(&model, &PostDetailModel::postLoaded, [&] { loaded = true; });
    PostDetailView view({.context = {.design = page.design, .fetchSummary = {}, .pool = &page.pool},
                         .confirmations = page.confirmations,
                         .openLink = {}},
                        model);
    view.resize(900, 800);
    view.show();
    while (!loaded) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    QWidget* viewport = view.scrollArea()->viewport();
    int step = 0;
    for (auto _ : state) {
        // The remainder wraps the position: with a maximum of 1,000 it runs 40, 80 up to 960, then
        // 0 again. The lower bound of 1 avoids a division by zero when the page has nothing to
        // scroll.
        bar->setValue((step += 40) % std::max(1, bar->maximum()));
        benchmark::DoNotOptimize(viewport->grab());
    }
}
BENCHMARK(BM_PostPageScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvra
