// The Concept tab offscreen over a model whose state the benchmark sets: the whole tab built and
// laid out with 300 stored chat turns; one streamed piece of a reply under them; one keystroke of
// find over a 50 KB explanation and 200 turns.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include "concept_tab/concept_tab_fakes.h"
#include "presentation/design/design_environment.h"
#include "presentation/views/concept/concept_chat_list.h"
#include "presentation/views/concept/concept_tab.h"
#include "support/qt_bench_main.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

std::vector<ChatMessage> turns(int count) {
    std::vector<ChatMessage> out;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            out.push_back(
                turn(ChatRole::user, "How does the cell make energy, step " + std::to_string(i) + "?"));
        } else {
            out.push_back(
                turn(ChatRole::assistant,
                     "Mitochondria turn **glucose** and *oxygen* into ATP. The cell uses it for `work`, "
                     "and each of the three stages releases a little of the energy. Step " +
                         std::to_string(i) + "."));
        }
    }
    return out;
}

std::string explanationOf(std::size_t bytes) {
    const std::string section =
        "## How the cell makes energy\n\n"
        "Mitochondria turn **glucose** and *oxygen* into ATP, the cell's `energy currency`. The process has "
        "three "
        "stages, and each one releases a little of the energy stored in the bonds of the sugar molecule.\n\n"
        "- Needs oxygen\n- Releases carbon dioxide\n\n"
        "> Energy is neither created nor destroyed.\n\n";
    std::string out;
    while (out.size() < bytes) out += section;
    return out;
}

// Lays the tab out as a shown window would.
void settle() {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

std::unique_ptr<ConceptTab> openTab(DesignEnvironment& design, FakeConceptModel& model) {
    ConceptTabServices services;
    services.clipboard = std::make_shared<FakeClipboard>();
    auto tab = std::make_unique<ConceptTab>(design, model, 440, std::function<void()>{}, services);
    tab->resize(440, 900);
    tab->show();
    settle();
    return tab;
}

void BM_ChatOf300TurnsBuilt(benchmark::State& state) {
    DesignEnvironment design;
    FakeConceptModel model;
    model.setNode(conceptNamed("Cells"));
    model.setContent(std::string("Cells are the smallest unit of life."));
    model.setMessages(turns(300));
    for (auto _ : state) {
        auto tab = openTab(design, model);
        benchmark::DoNotOptimize(tab->chatList()->rowCount());
        state.PauseTiming();
        tab.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChatOf300TurnsBuilt)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StreamedPieceUnder300Turns(benchmark::State& state) {
    DesignEnvironment design;
    FakeConceptModel model;
    model.setNode(conceptNamed("Cells"));
    model.setMessages(turns(300));
    auto tab = openTab(design, model);
    model.setStreamingReply(std::string());
    settle();
    const int built = tab->chatList()->rowsBuilt();
    std::string reply;
    for (auto _ : state) {
        reply += "energy ";
        model.setStreamingReply(reply);
        settle();
    }
    state.counters["turns_rebuilt"] = tab->chatList()->rowsBuilt() - built;
}
BENCHMARK(BM_StreamedPieceUnder300Turns)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_FindKeystroke50KBAnd200Turns(benchmark::State& state) {
    DesignEnvironment design;
    FakeConceptModel model;
    model.setNode(conceptNamed("Cells"));
    model.setContent(explanationOf(50 * 1024));
    model.setMessages(turns(200));
    auto tab = openTab(design, model);
    const QString queries[] = {QStringLiteral("ce"), QStringLiteral("cel"), QStringLiteral("cell"),
                               QStringLiteral("cel")};
    std::size_t i = 0;
    for (auto _ : state) {
        tab->searchField()->setText(queries[i++ % 4]);
        settle();
    }
}
BENCHMARK(BM_FindKeystroke50KBAnd200Turns)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

KELVRA_WIDGETS_BENCHMARK_MAIN()
