// Time to first paint of the diagnostics window over 1,000 entries and of the logged events
// window over 10,000 events, and the cost of one scrolled frame of each (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QThreadPool>
#include <cstdlib>
#include <memory>

#include "data/services/diagnostics/analytics_service.h"
#include "data/services/diagnostics/diagnostic_logger.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/viewmodels/diagnostics_view_model.h"
#include "presentation/viewmodels/logged_events_view_model.h"
#include "presentation/views/analytics/logged_events_view.h"
#include "presentation/views/diagnostics/diagnostics_view.h"
#include "support/qt_bench_main.h"

using namespace kelvra;

namespace {

// Measures two list windows over data held in memory, with dialogs that answer at once. loggerWith
// and MemoryEvents make the entries and events, a view model is put over them, and the window is
// built on that model. firstPaint makes a new window in each iteration and renders it into an
// image, while scrollFrame keeps one window and renders only its list after each move. Data and
// models are made before timing starts, and for the events loadNow must have finished first, or
// the window would be measured without its rows.
class NoDialogs final : public FileDialogs {
public:
    // No file chosen, the same as a cancelled dialog.
    std::optional<QString> saveFile(QWidget*, const SaveFileRequest&) override { return std::nullopt; }
};
class NoConfirmations final : public Confirmations {
public:
    bool confirm(QWidget*, const ConfirmationRequest&) override { return false; }
};

// A fixed set of events: record and reset do nothing, so the number of rows stays as constructed
// for the whole run.
class MemoryEvents final : public AnalyticsEventRepository {
public:
    explicit MemoryEvents(int count) {
        // Starts 30 days back and moves on 3 minutes per event. 10,000 events span 500 hours,
        // about 21 days, so the last is still some 9 days in the past and none lies in the future.
        TimePoint t = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
        for (int i = 0; i < count; ++i) {
            t += std::chrono::minutes(3);
            std::map<std::string, std::string> meta;
            // One event in ten carries metadata, with the level going round: event 0 gets p1, 10
            // gets p2, 20 gets p3 and 30 gets p1 again.
            if (i % 10 == 0) meta = {{"level", "p" + std::to_string(1 + i % 3)}};
            // Times rise with i, so inserting at the front leaves the newest event first. One
            // event in four is a chat_message.
            rows.insert(rows.begin(),
                        AnalyticsRecord{Uuid::random(), i % 4 ? "node_expanded" : "chat_message", meta, t});
        }
    }
    void record(const std::string&, const std::map<std::string, std::string>&) override {}
    std::vector<AnalyticsRecord> fetchAll() override { return rows; }
    void reset() override {}
    std::vector<AnalyticsRecord> rows;
};

std::shared_ptr<DiagnosticLogger> loggerWith(int count) {
    auto logger = std::make_shared<DiagnosticLogger>(std::filesystem::path());  // memory only
    for (int i = 0; i < count; ++i) {
        // The test for 7 comes before the test for 3, so entry 21 is an error and not a warning.
        // For 1,000 entries that gives 143 errors, 286 warnings and 571 infos. Every fifth entry
        // also has two lines of details.
        logger->log(
            i % 7 == 0   ? LogLevel::error
            : i % 3 == 0 ? LogLevel::warning
                         : LogLevel::info,
            allCases<LogCategory>()[i % allCases<LogCategory>().size()],
            "Entry " + std::to_string(i) + ": something noteworthy happened in this part of the app",
            i % 5 == 0 ? std::optional<std::string>("details line one\ndetails line two") : std::nullopt);
    }
    return logger;
}

// Builds, shows and paints the window once; the image holds the first frame.
template <typename Make>
void firstPaint(benchmark::State& state, Make make) {
    // Made once and painted over by each window, so allocating the image is not part of the
    // measured time.
    QImage frame(760, 500, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        std::unique_ptr<QWidget> window = make();
        window->show();
        // Paints straight into the image within this call, without waiting for the event loop to
        // deliver a paint event.
        window->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
        state.PauseTiming();
        window.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_DiagnosticsWindowFirstPaint1000(benchmark::State& state) {
    auto logger = loggerWith(1000);
    DiagnosticsViewModel model(logger);
    DesignEnvironment design;
    NoDialogs dialogs;
    NoConfirmations confirmations;
    firstPaint(state,
               [&] { return std::make_unique<DiagnosticsView>(design, model, dialogs, confirmations); });
}
BENCHMARK(BM_DiagnosticsWindowFirstPaint1000)->Unit(benchmark::kMillisecond);

// The model has loaded the events (as it has when the window reopens): the window shows them
// from its first frame.
void loadNow(LoggedEventsViewModel& model) {
    // The load works on the global pool, so the wait lets it finish, and sending the posted events
    // hands its result to the model on this thread. Call it on the thread the model lives in.
    model.load();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

void BM_LoggedEventsWindowFirstPaint10000(benchmark::State& state) {
    auto service = std::make_shared<AnalyticsService>(std::make_shared<MemoryEvents>(10000));
    LoggedEventsViewModel model(service);
    loadNow(model);
    DesignEnvironment design;
    NoDialogs dialogs;
    NoConfirmations confirmations;
    firstPaint(state,
               [&] { return std::make_unique<LoggedEventsView>(design, model, dialogs, confirmations); });
}
BENCHMARK(BM_LoggedEventsWindowFirstPaint10000)->Unit(benchmark::kMillisecond);

// One frame of scrolling: move the list by 120 pixels and repaint what shows.
template <typename Window>
void scrollFrame(benchmark::State& state, Window& window, const char* listName) {
    window.show();
    // The name must be the object name of a QListView inside the window, as the list is used
    // straight away.
    auto* list = window.template findChild<QListView*>(QString::fromLatin1(listName));
    for (int i = 0; i < 200; ++i) QApplication::processEvents();  // let batched layout finish
    // Sized from the viewport only after the window is shown and laid out, so the image fits
    // exactly what is painted.
    QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = list->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + 120;
        // Goes back to the top when the next step would pass the end: with a maximum of 1,000 the
        // list stops at 960, and the step to 1,080 becomes 0.
        bar->setValue(next > bar->maximum() ? 0 : next);
        list->viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}

void BM_DiagnosticsScrollFrame1000(benchmark::State& state) {
    auto logger = loggerWith(1000);
    DiagnosticsViewModel model(logger);
    DesignEnvironment design;
    NoDialogs dialogs;
    NoConfirmations confirmations;
    // Declared after the model, design and dialogs it refers to, so it is destroyed before them.
    DiagnosticsView view(design, model, dialogs, confirmations);
    scrollFrame(state, view, "diagnostics-list");
}
BENCHMARK(BM_DiagnosticsScrollFrame1000)->Unit(benchmark::kMicrosecond);

void BM_LoggedEventsScrollFrame10000(benchmark::State& state) {
    auto service = std::make_shared<AnalyticsService>(std::make_shared<MemoryEvents>(10000));
    LoggedEventsViewModel model(service);
    // The events have to be in the model before the window is made, so that the list has its full
    // length to scroll through.
    loadNow(model);
    DesignEnvironment design;
    NoDialogs dialogs;
    NoConfirmations confirmations;
    LoggedEventsView view(design, model, dialogs, confirmations);
    scrollFrame(state, view, "logged-events-list");
}
BENCHMARK(BM_LoggedEventsScrollFrame10000)->Unit(benchmark::kMicrosecond);

}  // namespace

KELVRA_WIDGETS_BENCHMARK_MAIN()
