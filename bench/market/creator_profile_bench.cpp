// The creator profile window offscreen for a creator with 1,000 courses and 1,000 reviews: from
// the answer to the first paint of the window, goal under 200 ms; and one scroll step repainted
// (rows built on the way included), goal under 8 ms a frame.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <memory>

#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/market/creator_profile_handle.h"
#include "presentation/viewmodels/market/creator_profile_view_model.h"
#include "presentation/views/market/creator_profile_view.h"

namespace kelvra {
namespace {

// Times a window fed from memory: one generated profile is what the view model's fetch callback
// returns, so no network takes part. The first benchmark builds view model and view anew in each
// iteration and takes both down before the next open. The second opens once and keeps scrolling
// the same window. Both end a step with grab(), which renders into a pixmap, so the painting is
// done when the call returns.
CreatorProfile bigProfile() {
    CreatorProfile p;
    p.id = "u1";
    p.displayName = "Ann Lee";
    p.about = "Geologist and river guide. I teach how landscapes form, one layer at a time.";
    p.avgRating = 4.6;
    p.reviewCount = 1000;
    p.courses.emplace();
    p.recentReviews.emplace();
    // The remainders mix the cases a row can show: i = 3 gives a free course with 3 reviews and a
    // named reviewer rating 3, i = 4 a course at 1999 cents without reviews and a nameless
    // reviewer rating 4.
    for (int i = 0; i < 1000; ++i) {
        p.courses->push_back({.id = "c" + std::to_string(i),
                              .title = "Course number " + std::to_string(i) + " on rivers and rocks",
                              .priceCents = i % 3 == 0 ? 0 : 1999,
                              .category = "Science",
                              .avgRating = 4.2,
                              .reviewCount = i % 4});
        p.recentReviews->push_back(
            {.id = "r" + std::to_string(i),
             .rating = i % 6,
             .comment = "A clear course with good examples, worth the time it takes.",
             .createdAt = std::nullopt,
             .reviewerName = i % 2 ? std::optional<std::string>("Ben Okafor") : std::nullopt,
             .courseTitle = "Course number " + std::to_string(i)});
    }
    return p;
}

struct Window {
    DesignEnvironment design;
    QThreadPool pool;
    CreatorProfileHandle handle;
    CreatorProfile answer = bigProfile();
    std::unique_ptr<CreatorProfileViewModel> model;
    std::unique_ptr<CreatorProfileView> view;

    // Opens the window on the creator and waits for the answer to be shown.
    void open() {
        handle.set(std::nullopt);
        handle.set("ann");
        // Assigning destroys the previous view model, and a view keeps working on the one it was
        // built with, so an earlier view must be gone before open() is called again.
        model = std::make_unique<CreatorProfileViewModel>(CreatorProfileViewModel::Dependencies{
            .handle = handle,
            .fetch = [answer = answer](const std::string&, std::stop_token) { return answer; },
            .pool = &pool});
        view =
            std::make_unique<CreatorProfileView>(design, *model, nullptr, nullptr, "https://kelvra.example");
        view->resize(560, 620);
        view->show();
        while (!model->profile()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        // Delivers the layout requests still queued, so that a grab right after open() paints rows
        // at their final places.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
};

void BM_CreatorProfileFromAnswerToFirstPaint(benchmark::State& state) {
    Window window;
    for (auto _ : state) {
        window.open();
        benchmark::DoNotOptimize(window.view->grab());
        state.PauseTiming();
        // The view goes before the model it was given by reference; the teardown and the events it
        // leaves stay out of the timing.
        window.view.reset();
        window.model.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreatorProfileFromAnswerToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CreatorProfileScrollStep(benchmark::State& state) {
    Window window;
    window.open();
    auto* scroll = window.view->findChild<QScrollArea*>(QStringLiteral("creator-profile-scroll"));
    QScrollBar* bar = scroll->verticalScrollBar();
    QWidget* viewport = scroll->viewport();
    int position = 0;
    for (auto _ : state) {
        position += 40;
        // The maximum is read anew at each step, as the content's height may change while rows are
        // built. With a maximum of 100 the positions run 40, 80, 0, 40.
        if (position > bar->maximum()) position = 0;
        bar->setValue(position);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(viewport->grab());
    }
    state.counters["rows"] = static_cast<double>(window.view->builtRows());
}
BENCHMARK(BM_CreatorProfileScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvra
