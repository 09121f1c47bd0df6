#include <benchmark/benchmark.h>

#include <QStringList>
#include <memory>

#include "presentation/design/design_environment.h"
#include "presentation/views/components/typewriter_text.h"
#include "support/qt_bench_main.h"

namespace kelvra {
namespace {

// A long explanation: 20,000 words of varied length, with a line break every 40 words.
QString longText(int words) {
    static const QStringList vocabulary = {"photosynthesis", "the",       "light",    "energy", "is",
                                           "stored",         "in",        "chemical", "bonds",  "of",
                                           "glucose",        "molecules", "a",        "leaf"};
    QString text;
    for (int i = 0; i < words; ++i) {
        if (i > 0) text += (i % 40 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
        text += vocabulary[i % vocabulary.size()];
    }
    return text;
}

// One tick of the typewriter in the middle of revealing a 20,000-word text: the next words and
// the shown text handed to the view (laid out when it is next painted).
void BM_TypewriterTick20000Words(benchmark::State& state) {
    DesignEnvironment design;
    const QString text = longText(20000);
    auto make = [&] {
        auto view = std::make_unique<TypewriterText>(design, text, TypographyToken::body,
                                                     &SVTheme::textPrimary, true);
        for (int i = 0; i < 2500; ++i) view->tick();  // half way: about 10,000 words shown
        return view;
    };
    auto view = make();
    for (auto _ : state) {
        if (view->reveal().isComplete()) {
            state.PauseTiming();
            view = make();
            state.ResumeTiming();
        }
        view->tick();
        benchmark::DoNotOptimize(view->displayed().size());
    }
}
BENCHMARK(BM_TypewriterTick20000Words)->Unit(benchmark::kMicrosecond);

// The reveal alone (count and shown text), without the view.
void BM_TypewriterRevealTick20000Words(benchmark::State& state) {
    const QString text = longText(20000);
    TypewriterReveal reveal(text);
    for (int i = 0; i < 2500; ++i) reveal.tick(false);
    for (auto _ : state) {
        if (reveal.isComplete()) {
            state.PauseTiming();
            reveal = TypewriterReveal(text);
            for (int i = 0; i < 2500; ++i) reveal.tick(false);
            state.ResumeTiming();
        }
        reveal.tick(false);
        benchmark::DoNotOptimize(reveal.displayed().size());
    }
}
BENCHMARK(BM_TypewriterRevealTick20000Words)->Unit(benchmark::kMicrosecond);

// A tick and the layout of the shown text at 600 pixels, as the next paint does it.
void BM_TypewriterTickAndLayout20000Words(benchmark::State& state) {
    DesignEnvironment design;
    const QString text = longText(20000);
    TypewriterText view(design, text, TypographyToken::body, &SVTheme::textPrimary, true);
    for (int i = 0; i < 2500; ++i) view.tick();
    for (auto _ : state) {
        view.tick();
        benchmark::DoNotOptimize(view.heightForWidth(600));
    }
}
BENCHMARK(BM_TypewriterTickAndLayout20000Words)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace kelvra

KELVRA_WIDGETS_BENCHMARK_MAIN()
