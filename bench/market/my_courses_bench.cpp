// The "My Courses & Books" sheet offscreen with 500 owned courses whose imported marks are
// decided against 2,000 library boards (from the in-memory list; the store is never asked): from
// the answers to the first paint, goal under 100 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThreadPool>
#include <memory>

#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/market/my_courses_view_model.h"
#include "presentation/views/market/my_courses_view.h"

namespace kelvra {
namespace {

// Times the sheet from the making of its view model to a finished grab(), with each answer given
// by a callback from memory. Courses and board titles are made once, outside the loop, while view
// model and view are new in each iteration. The flag callbacks keep nothing, so no iteration
// changes what the next one reads.
void BM_MyCoursesFromAnswersToFirstPaint(benchmark::State& state) {
    DesignEnvironment design;
    QThreadPool pool;
    std::vector<OwnedCourse> courses;
    for (int i = 0; i < 500; ++i) {
        OwnedCourse c;
        c.status = i % 10 == 0 ? "revoked" : "active";
        c.course = OwnedCourse::CourseRef{.id = "c" + std::to_string(i),
                                          .title = "Course " + std::to_string(i),
                                          .category = {},
                                          .authorName = {},
                                          .authorHandle = "author" + std::to_string(i % 7)};
        c.avgRating = 4.2;
        c.reviewCount = i % 5;
        courses.push_back(std::move(c));
    }
    std::vector<std::string> boards;
    // Board numbers go up in threes, and odd i adds the suffix: "Course 0", "Course 3 (Imported)",
    // "Course 6". Only i up to 166 (number 498) falls among the 500 courses, 84 titles plain and
    // 83 with the suffix; the other 1,833 name no owned course.
    for (int i = 0; i < 2000; ++i)
        boards.push_back("Course " + std::to_string(i * 3) + (i % 2 ? " (Imported)" : ""));
    for (auto _ : state) {
        MyCoursesViewModel::Dependencies deps;
        deps.listOwnedCourses = [courses](std::stop_token) { return courses; };
        deps.myBooks = [](std::stop_token) { return std::vector<KnowledgeAPI::MyBook>{}; };
        deps.purchasedBoardTitles = [&boards] { return boards; };
        deps.readFlag = [](const std::string&) { return true; };
        deps.storeFlag = [](const std::string&) {};
        deps.pool = &pool;
        auto* model = new MyCoursesViewModel(std::move(deps));
        auto view = std::make_unique<MyCoursesView>(design, model, MyCoursesView::Actions{});
        view->show();
        // Courses and books load separately, so both must be done, or the grab could show a sheet
        // still loading.
        while (model->loading() || model->booksLoading())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(view->grab());
        // Closing the sheet and running the events left over is not part of the measured time.
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MyCoursesFromAnswersToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace kelvra
