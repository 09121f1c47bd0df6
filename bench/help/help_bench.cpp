// The help search: `filter` over the eighteen topics for a three-term query (goal: under 100 µs),
// and one keystroke in the help window, the filter followed by showing and hiding its rows and
// sections (goal: under 8 ms), beside one keystroke in a bare line edit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "domain/utilities/help_content.h"
#include "presentation/design/design_environment.h"
#include "presentation/views/help/help_view.h"
#include "support/qt_bench_main.h"

using namespace kelvra;

namespace {

const HelpAddresses kAddresses{"kelvra.example", "support@kelvra.example", "https://kelvra.example/mcp",
                               "claude.ai"};

void BM_FilterThreeTerms(benchmark::State& state) {
    const auto topics = HelpContent::topics(kAddresses);
    for (auto _ : state) benchmark::DoNotOptimize(HelpTopic::filter(topics, "chat ai style"));
}
BENCHMARK(BM_FilterThreeTerms)->Unit(benchmark::kMicrosecond);

// Alternates between a query that hides most topics and one that shows them again, one typed
// character at a time, with the layout settled after each as the next paint would.
void keystrokes(benchmark::State& state, QWidget& window, QLineEdit& field) {
    window.resize(780, 620);
    window.show();
    field.setFocus();
    QApplication::processEvents();
    bool add = true;
    for (auto _ : state) {
        if (add) {
            QTest::keyClick(&field, Qt::Key_S);
        } else {
            QTest::keyClick(&field, Qt::Key_Backspace);
        }
        add = !add;
        QApplication::sendPostedEvents();
        if (QLayout* layout = window.layout()) layout->activate();
    }
}

void BM_KeystrokeInHelpWindow(benchmark::State& state) {
    DesignEnvironment design;
    HelpView view(design, HelpContent::topics(kAddresses));
    view.searchField()->setText(QStringLiteral("chat ai"));
    keystrokes(state, view, *view.searchField());
}
BENCHMARK(BM_KeystrokeInHelpWindow)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInBareLineEdit(benchmark::State& state) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    field->setText(QStringLiteral("chat ai"));
    keystrokes(state, window, *field);
}
BENCHMARK(BM_KeystrokeInBareLineEdit)->Unit(benchmark::kMillisecond);

}  // namespace

KELVRA_WIDGETS_BENCHMARK_MAIN()
