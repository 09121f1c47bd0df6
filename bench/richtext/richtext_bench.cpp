// The Markdown text view built for a 20 KB explanation, and the source editor's highlighter over
// 100 KB of Markdown (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <cstdlib>
#include <memory>

#include "domain/repositories/image_store.h"
#include "presentation/design/design_environment.h"
#include "presentation/richtext/markdown_syntax_highlighter.h"
#include "presentation/views/richtext/markdown_editor_view.h"
#include "presentation/views/richtext/markdown_text.h"
#include "support/qt_bench_main.h"

using namespace kelvra;

namespace {

class NoImages final : public ImageStore {
public:
    std::optional<std::string> data(const ImageSource&, std::stop_token) override { return std::nullopt; }
    void clear() override {}
    void trim(double) override {}
};

// A generated explanation of about `bytes`: headings, paragraphs with inline markup and a
// link, lists, a quote and a code block per section.
QString explanationOf(int bytes) {
    const QString section = QStringLiteral(
        "## How the cell makes energy\n"
        "Mitochondria turn **glucose** and *oxygen* into ATP, the cell's `energy currency`. The process has "
        "three stages, described in [the overview](https://example.org/respiration), and each one releases a "
        "little of the energy stored in the bonds of the sugar molecule.\n\n"
        "1. Glycolysis splits glucose in the cytoplasm.\n"
        "2. The Krebs cycle runs in the matrix.\n"
        "3. The electron transport chain pumps protons.\n\n"
        "- Needs oxygen\n- Releases carbon dioxide\n\n"
        "> Energy is neither created nor destroyed.\n\n"
        "```python\ndef atp_yield(glucose):\n    return glucose * 30\n```\n\n");
    QString out;
    while (out.size() < bytes) out += section;
    return out;
}

void BM_MarkdownTextBuild20KB(benchmark::State& state) {
    DesignEnvironment design;
    auto images = std::make_shared<NoImages>();
    const QString text = explanationOf(20 * 1024);
    QWidget page;  // where the view sits, as in a window
    for (auto _ : state) {
        auto view = std::make_unique<MarkdownText>(design, images, &page);
        view->setText(text);
        benchmark::DoNotOptimize(view->heightForWidth(600));  // laid out at its width
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["bytes"] = text.size();
}
BENCHMARK(BM_MarkdownTextBuild20KB)->Unit(benchmark::kMillisecond);

// Built, shown and painted once (the first frame of the explanation).
void BM_MarkdownTextFirstPaint20KB(benchmark::State& state) {
    DesignEnvironment design;
    auto images = std::make_shared<NoImages>();
    const QString text = explanationOf(20 * 1024);
    QImage frame(600, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto view = std::make_unique<MarkdownText>(design, images);
        view->setText(text);
        view->resize(600, view->heightForWidth(600));
        view->show();
        view->render(&frame, QPoint(), QRegion(0, 0, 600, 800));
        benchmark::DoNotOptimize(frame.bits());
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MarkdownTextFirstPaint20KB)->Unit(benchmark::kMillisecond);

// Every line of 100 KB coloured again (what an appearance change does).
void BM_HighlightMarkdown100KB(benchmark::State& state) {
    QTextDocument document;
    document.setPlainText(explanationOf(100 * 1024));
    MarkdownSyntaxHighlighter highlighter(&document);
    for (auto _ : state) {
        highlighter.rehighlight();
        benchmark::DoNotOptimize(highlighter.linesHighlighted());
    }
    state.counters["lines"] = document.blockCount();
}
BENCHMARK(BM_HighlightMarkdown100KB)->Unit(benchmark::kMillisecond);

// One character typed into 100 KB in the editor: the write, the change and the re-colouring.
void BM_EditorTypeOneCharacterIn100KB(benchmark::State& state) {
    DesignEnvironment design;
    MarkdownEditorView editor(design);
    editor.setText(explanationOf(100 * 1024));
    editor.resize(600, 400);
    editor.show();
    QTextCursor cursor = editor.editor()->textCursor();
    cursor.setPosition(5000);
    editor.editor()->setTextCursor(cursor);
    for (auto _ : state) {
        editor.editor()->insertPlainText(QStringLiteral("x"));
        benchmark::DoNotOptimize(editor.text().size());
    }
}
BENCHMARK(BM_EditorTypeOneCharacterIn100KB)->Unit(benchmark::kMicrosecond);

}  // namespace

KELVRA_WIDGETS_BENCHMARK_MAIN()
