// The consultant inbox's request list with 1,000 loaded requests: one scroll step of 40 pixels
// repainted (goal under 8 ms a frame), with the number of rows painted per frame, which stays
// at the rows in view however long the list is. The same for the review request sheet's list
// of 500 loaded consultant cards.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <string>
#include <vector>

#include "presentation/design/design_environment.h"
#include "presentation/views/reviews/inbox_request_list.h"
#include "presentation/views/reviews/reviewer_card_list.h"
#include "support/qt_bench_main.h"

namespace kelvra {
namespace {

// Every third request, from the first on, is completed and carries a review; the others are
// pending without one. A count of 1,000 gives 334 completed requests (0, 3 and so on up to 999),
// so scrolling meets both kinds of row.
std::vector<ReviewInboxItem> requests(int count) {
    std::vector<ReviewInboxItem> out;
    for (int i = 0; i < count; ++i) {
        ReviewInboxItem item;
        item.id = "r" + std::to_string(i);
        item.conceptTitle =
            "Why do tectonic plates move, and what keeps them moving over millions of years? #" +
            std::to_string(i);
        item.status = i % 3 == 0 ? "completed" : "pending";
        item.authorName = "Ann Lee";
        item.priceCents = 799 + i;
        item.createdAt = "2025-03-01T09:30:00.123Z";
        if (i % 3 == 0)
            item.review = ReviewInboxItem::ReviewSummary{.id = "v", .rating = 4, .body = {}, .createdAt = {}};
        out.push_back(std::move(item));
    }
    return out;
}

// The list gets its size and is shown before the items go in, so its rows are laid out at the
// measured width. Filling happens once ahead of the loop; the loop times just the scroll and the
// repaint.
void BM_InboxListScrollStep(benchmark::State& state) {
    DesignEnvironment design;
    InboxRequestList list(design);
    list.resize(300, 560);
    list.show();
    list.setItems(requests(1000), std::string("r5"), QStringLiteral("Load more (1000 of 2000)"));
    // Every batch laid out before timing.
    while (list.verticalScrollBar()->maximum() == 0 || list.model()->rowCount() == 0)
        QApplication::processEvents();
    // A scroll range can appear as soon as the first rows are in, so the wait above may end early.
    // These further passes let queued batches run outside the timed loop.
    for (int i = 0; i < 200; ++i) QApplication::processEvents();
    QScrollBar* bar = list.verticalScrollBar();
    int step = 0;
    // The result is dropped on purpose: rows painted while the list was filling must not count in
    // the per-frame figure taken after the loop.
    list.takePaintedRows();
    for (auto _ : state) {
        // Wraps to the top at the end of the range: with a maximum of 1,000 the positions run 40,
        // 80 and on to 960, then 0. The lower bound of 1 keeps the remainder from dividing by
        // zero.
        bar->setValue((step += 40) % std::max(1, bar->maximum()));
        // No events are processed in the loop, so the grab is what forces the paint. It draws the
        // whole viewport, not just the strip uncovered by the scroll.
        benchmark::DoNotOptimize(list.viewport()->grab());
    }
    state.counters["rows_painted_per_frame"] = benchmark::Counter(
        static_cast<double>(list.takePaintedRows()) / static_cast<double>(state.iterations()));
    state.counters["rows"] = static_cast<double>(list.model()->rowCount());
}
BENCHMARK(BM_InboxListScrollStep)->Unit(benchmark::kMillisecond);

std::vector<SuggestedReviewer> consultants(int count) {
    std::vector<SuggestedReviewer> out;
    for (int i = 0; i < count; ++i) {
        SuggestedReviewer r;
        r.userId = "u" + std::to_string(i);
        r.displayName = "Consultant " + std::to_string(i);
        r.bio = "Field geologist with twenty years of mapping volcanic arcs and subduction zones.";
        r.rankingTier = i % 4 == 0 ? "expert" : "rising";
        r.avgReviewRating = 4.5;
        r.reviewsCount = 12;
        r.domains = std::vector<std::string>{"plate-tectonics", "geology", "volcanology", "seismology",
                                             "oceanography"};
        out.push_back(std::move(r));
    }
    return out;
}

// The same scheme as the request list, with cards of five domains each; one card in four is an
// expert.
void BM_ConsultantCardsScrollStep(benchmark::State& state) {
    DesignEnvironment design;
    ReviewerCardList list(design);
    list.resize(476, 230);
    list.show();
    list.setCards(consultants(500), std::string("u3"), std::nullopt, false);
    while (list.verticalScrollBar()->maximum() == 0) QApplication::processEvents();
    for (int i = 0; i < 200; ++i) QApplication::processEvents();
    QScrollBar* bar = list.verticalScrollBar();
    int step = 0;
    list.takePaintedRows();
    for (auto _ : state) {
        bar->setValue((step += 40) % std::max(1, bar->maximum()));
        benchmark::DoNotOptimize(list.viewport()->grab());
    }
    state.counters["rows_painted_per_frame"] = benchmark::Counter(
        static_cast<double>(list.takePaintedRows()) / static_cast<double>(state.iterations()));
    state.counters["cards"] = static_cast<double>(list.cardCount());
}
BENCHMARK(BM_ConsultantCardsScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvra

KELVRA_WIDGETS_BENCHMARK_MAIN()
