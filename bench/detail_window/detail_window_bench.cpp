// The version comparison of two 2,000-line texts, from the texts to the first paint of the diff
// view, and the share card of a 10 KB explanation with 50 children drawn at twice its size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QStringList>
#include <string>

#include "presentation/design/design_environment.h"
#include "presentation/views/detail_window/version_diff_view.h"
#include "presentation/views/share/share_card_renderer.h"
#include "support/qt_bench_main.h"

using namespace kelvra;

namespace {

// 2,000 lines; every tenth line differs between the old and the new text.
std::string textOf(bool changed) {
    std::string out;
    for (int i = 0; i < 2000; ++i) {
        out += "Line " + std::to_string(i) + " of the explanation, with some words to make it a sentence";
        if (changed && i % 10 == 3) out += " (edited)";
        out += '\n';
    }
    return out;
}

void BM_DiffViewTwo2000LineTexts(benchmark::State& state) {
    DesignEnvironment design;
    const std::string oldText = textOf(false), newText = textOf(true);
    for (auto _ : state) {
        VersionDiffView view(design);
        view.resize(456, VersionDiffView::kMaxHeight);
        view.setRows(diffRows(oldText, newText));
        QImage frame = view.grab().toImage();
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_DiffViewTwo2000LineTexts)->Unit(benchmark::kMillisecond);

void BM_ShareCard10KBWith50Children(benchmark::State& state) {
    // Paragraphs of about 500 characters with inline markup, 10 KB in all.
    QString explanation;
    for (int sentence = 0; explanation.size() < 10 * 1024; ++sentence) {
        explanation += QStringLiteral(
            "Mitochondria turn **glucose** and *oxygen* into ATP, the cell's `energy currency`. ");
        if (sentence % 6 == 5) explanation += QStringLiteral("\n\n");
    }
    QStringList children;
    for (int i = 0; i < 50; ++i) children << QStringLiteral("Child concept number %1").arg(i + 1);
    const ShareCard card{QStringLiteral("Mitochondria"), explanation, children};
    for (auto _ : state) {
        QImage image = ShareCardRenderer::render(card);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_ShareCard10KBWith50Children)->Unit(benchmark::kMillisecond);

}  // namespace

KELVRA_WIDGETS_BENCHMARK_MAIN()
