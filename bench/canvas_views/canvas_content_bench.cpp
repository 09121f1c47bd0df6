// The cards of the canvas offscreen, through the canvas model: building 800 cards for a board and
// handing 800 pooled cards to other nodes, and one scroll step over a 10,000-node board with 300
// cards shown (cull, cards, and the repaint of the 1600 × 1000 view).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "domain/layout/layout_engine.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "domain/usecases/board_library_use_case.h"
#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/views/canvas/canvas_background_view.h"
#include "presentation/views/canvas/canvas_content.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/canvas_surface_binding.h"
#include "presentation/views/canvas/edge_layer_view.h"
#include "presentation/views/canvas/node_card.h"
#include "shared/task.h"
#include "support/generated_board.h"

using namespace kelvra;

namespace {

// One board held in memory: the store the canvas model reads (every node at once, whatever the
// page asked for, so that boards beyond the model's load limit can be shown).
class MemoryNodes final : public NodeRepository {
public:
    explicit MemoryNodes(std::vector<NodeInfo> nodes) : nodes_(std::move(nodes)) {}
    void setNodes(std::vector<NodeInfo> nodes) { nodes_ = std::move(nodes); }
    void create(const NodeInfo&) override {}
    void bulkCreateNodes(const std::vector<NodeInfo>&) override {}
    std::optional<NodeInfo> fetch(const Uuid&) override { return std::nullopt; }
    std::vector<NodeInfo> fetchChildren(const Uuid&) override { return {}; }
    std::int64_t countNodes(const Uuid&) override { return static_cast<std::int64_t>(nodes_.size()); }
    std::vector<NodeInfo> fetchNodes(const Uuid&, std::int64_t, std::int64_t) override { return nodes_; }
    std::vector<NodeInfo> fetchAllNodes() override { return nodes_; }
    void update(const NodeInfo&) override {}
    std::int64_t deleteNode(const Uuid&) override { return 0; }

private:
    std::vector<NodeInfo> nodes_;
};

class MemoryGraphs final : public GraphRepository {
public:
    explicit MemoryGraphs(KnowledgeGraphInfo graph) : graph_(std::move(graph)) {}
    void createGraph(const KnowledgeGraphInfo&) override {}
    std::optional<KnowledgeGraphInfo> fetchGraph(const Uuid&) override { return graph_; }
    std::vector<KnowledgeGraphInfo> fetchAllGraphs() override { return {graph_}; }
    std::int64_t countGraphs() override { return 1; }
    void updateGraph(const KnowledgeGraphInfo&) override {}
    void updateBoardConfig(const Uuid&, const std::optional<BoardConfig>&, TimePoint) override {}
    bool updateGraphTitle(const Uuid&, const std::string&) override { return false; }
    bool deleteGraph(const Uuid&) override { return false; }
    std::optional<ViewportState> fetchViewportState(const Uuid&) override { return std::nullopt; }
    void saveViewportState(const ViewportState&) override {}

private:
    KnowledgeGraphInfo graph_;
};

// A root with `chains` chains of `length` concepts below it, in the store's order.
std::vector<NodeInfo> chains(int count, int length) {
    std::vector<NodeInfo> nodes(1);
    nodes[0].id = test::boardNodeId(0);
    nodes[0].title = "Root";
    for (int row = 1; row <= length; ++row) {
        for (int c = 0; c < count; ++c) {
            NodeInfo n;
            n.id = test::boardNodeId(static_cast<std::uint32_t>(nodes.size()));
            n.parentId = row == 1 ? nodes[0].id : nodes[nodes.size() - static_cast<std::size_t>(count)].id;
            n.depth = row;
            n.title = "Concept " + std::to_string(nodes.size()) + " of a longer title";
            if (nodes.size() % 7 == 0) n.state = NodeState::expanded;
            nodes.push_back(std::move(n));
        }
    }
    return nodes;
}

// The canvas of the main window over a board: scroll host, grid, edges and the content, bound to
// a canvas model whose render cap follows `budgetMB` (1024 is the default: 300 cards).
struct ContentCanvas {
    ContentCanvas(std::vector<NodeInfo> nodes, std::int64_t budgetMB, QSize size = {1600, 1000})
        : store(std::make_shared<MemoryNodes>(nodes)),
          model(GraphViewModel::Dependencies{
              .boards = std::make_shared<const BoardLibraryUseCase>(
                  std::make_shared<MemoryGraphs>(KnowledgeGraphInfo::makeNew(nodes[0].id, "Board", {})),
                  store),
              .layoutEngine = std::make_shared<LayoutEngine>(),
              .pool = &pool,
          }),
          viewport(model, CanvasViewportModel::Dependencies{
                              .boards = nullptr,
                              .memoryBudgetMB = [budgetMB] { return budgetMB; },
                              .defaultMemoryBudgetMB = 1024,
                              .pool = &pool,
                          }) {
        design.accessibility().setReduceMotion(true);  // lines in full at once
        area.resize(size);
        auto* layout = new QVBoxLayout(&area);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new CanvasScrollHost(design);
        layout->addWidget(host);
        auto* background = new CanvasBackgroundView(design, clock);
        background->setParticleSettings(false, false);
        host->addFillingLayer(background);
        edges = new EdgeLayerView(design);
        host->addFillingLayer(edges);
        bindCanvasSurface(model, viewport, {host, edges, nullptr});
        area.show();
        bool loaded = false;
        model.loadBoard(Uuid::random(), [&] { loaded = true; });  // the store holds one board
        while (!loaded) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        host->centreOn(model.layoutBounds(), CentringMotion::immediate);
        QApplication::processEvents();
    }

    // Adds the content layer; returns how long making it (and its cards) took, in seconds.
    double addContent() {
        QElapsedTimer timer;
        timer.start();
        CanvasContent::Dependencies deps;
        deps.graph = &model;
        deps.viewport = &viewport;
        content = new CanvasContent(design, std::move(deps));
        host->addFillingLayer(content);
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    }

    // Waits until cards that left the view have faded out and gone back to the pool.
    void settle() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 260) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    QThreadPool pool;
    DesignEnvironment design;
    ManualTimeSource clock{fromReferenceSeconds(800'000'000)};
    std::shared_ptr<MemoryNodes> store;
    GraphViewModel model;
    CanvasViewportModel viewport;
    QWidget area;
    CanvasScrollHost* host = nullptr;
    EdgeLayerView* edges = nullptr;
    CanvasContent* content = nullptr;
};

// 800 cards: 60 chains of 40 (2,401 nodes) under the largest render cap, in a 2400 × 1400 view.
constexpr std::int64_t kBudgetFor800 = 4096;
constexpr QSize kViewFor800(2400, 1400);

void BM_CardsBuild800(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto canvas = std::make_unique<ContentCanvas>(chains(60, 40), kBudgetFor800, kViewFor800);
        state.ResumeTiming();
        state.SetIterationTime(canvas->addContent());
        state.counters["cards"] = static_cast<double>(canvas->content->cards().size());
        state.PauseTiming();
        canvas.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CardsBuild800)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Moves the view between two far-apart places of a wide board: every card shown is handed to
// another node, from the pool.
void BM_CardsReuse800(benchmark::State& state) {
    ContentCanvas canvas(chains(60, 40), kBudgetFor800, kViewFor800);
    canvas.addContent();
    QScrollBar* bar = canvas.host->horizontalScrollBar();
    const std::array<int, 2> places{
        0, bar->maximum()};  // cards 0–3300 and the last 3300 points: no card in both
    std::size_t round = 0;
    std::size_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        canvas.settle();
        made = canvas.content->cardWidgetCount();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        bar->setValue(places[++round % 2]);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["cards"] = static_cast<double>(canvas.content->cards().size());
    state.counters["newWidgets"] = static_cast<double>(canvas.content->cardWidgetCount() - made);
}
BENCHMARK(BM_CardsReuse800)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// One frame of scrolling over 10,000 concepts (250 chains of 40) with 300 cards: the scroll, the
// cull when the view has moved far enough, the cards, and the repaint of the view.
void BM_ScrollStep10000(benchmark::State& state) {
    ContentCanvas canvas(chains(250, 40), 1024);
    canvas.addContent();
    // With fades, cards leaving the view fade out as they do for users. Without cards, the same
    // scroll with the card layer hidden (what the cards add to a frame).
    canvas.design.accessibility().setReduceMotion(state.range(0) != 1);
    if (state.range(0) == 2) canvas.content->hide();
    QScrollBar* bar = canvas.host->horizontalScrollBar();
    bar->setValue(bar->maximum() / 3);
    QImage frame(canvas.area.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.area.render(&frame);
    int step = 40;
    for (auto _ : state) {
        if (bar->value() + step > bar->maximum() * 2 / 3 || bar->value() + step < bar->maximum() / 3)
            step = -step;
        bar->setValue(bar->value() + step);
        QApplication::processEvents();
        canvas.area.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["cards"] = static_cast<double>(canvas.content->cards().size());
    state.counters["widgets"] = static_cast<double>(canvas.content->cardWidgetCount());
}
// 0: cards without transitions, 1: with them, 2: no cards.
BENCHMARK(BM_ScrollStep10000)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Renaming one concept of a 2,000-concept board (50 chains of 40) with 300 cards, from the model
// call to the repainted card: the one record put in place and the card's own area repainted
// (mode 0) beside the whole board read again, laid out and the view repainted (mode 1), which is
// what a rename did before (a layout may move every card). The store is in memory, so the
// reload's figure leaves out the store read it would also pay.
void BM_RenameOneConcept2000(benchmark::State& state) {
    std::vector<NodeInfo> nodes = chains(50, 40);
    ContentCanvas canvas(nodes, 1024);
    canvas.addContent();
    // A concept whose card is on screen.
    const std::vector<NodeCard*> onScreen = canvas.content->cards();
    if (onScreen.empty() || !onScreen[onScreen.size() / 2]->nodeId()) {
        state.SkipWithError("no card on screen");
        return;
    }
    const Uuid renamedId = *onScreen[onScreen.size() / 2]->nodeId();
    auto renamed =
        std::find_if(nodes.begin(), nodes.end(), [&](const NodeInfo& n) { return n.id == renamedId; });
    QImage frame(canvas.area.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.area.render(&frame);
    int round = 0;
    for (auto _ : state) {
        renamed->title = "Renamed concept " + std::to_string(++round);
        if (state.range(0) == 0) {
            canvas.model.updateNode(*renamed);
            QApplication::processEvents();
            const NodeCard* card = canvas.content->cardFor(renamedId);
            const QRect area(card->mapTo(&canvas.area, QPoint(0, 0)), card->size());
            canvas.area.render(&frame, area.topLeft(), QRegion(area));
            benchmark::DoNotOptimize(frame.bits());
            continue;
        } else {
            state.PauseTiming();
            canvas.store->setNodes(nodes);
            state.ResumeTiming();
            bool reloaded = false;
            canvas.model.reload([&] { reloaded = true; });
            while (!reloaded) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        QApplication::processEvents();
        canvas.area.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["cards"] = static_cast<double>(canvas.content->cards().size());
}
// 0: the one card, 1: the whole board reloaded.
BENCHMARK(BM_RenameOneConcept2000)->ArgName("mode")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The canvas model alone taking in a board of 2,000 concepts with an explanation of 600
// characters each: the store's read handed over (an in-memory copy here), laid out, culled to
// 300 cards and applied (mode 0: reload), and laid out again from the nodes it holds (mode 1:
// relayout, no read). The model keeps each concept once; the shown and culled lists refer to it.
void BM_CanvasModelTakesInABoard2000(benchmark::State& state) {
    std::vector<NodeInfo> nodes = chains(50, 40);
    for (NodeInfo& n : nodes) {
        n.content = std::string(600, 'x');
        n.previewHint = std::string(120, 'p');
    }
    QThreadPool pool;
    GraphViewModel model(GraphViewModel::Dependencies{
        .boards = std::make_shared<const BoardLibraryUseCase>(
            std::make_shared<MemoryGraphs>(KnowledgeGraphInfo::makeNew(nodes[0].id, "Board", {})),
            std::make_shared<MemoryNodes>(nodes)),
        .layoutEngine = std::make_shared<LayoutEngine>(),
        .pool = &pool,
    });
    CanvasViewportModel viewport(model, CanvasViewportModel::Dependencies{
                                            .boards = nullptr,
                                            .memoryBudgetMB = [] { return std::int64_t{1024}; },
                                            .defaultMemoryBudgetMB = 1024,
                                            .pool = &pool,
                                        });
    auto wait = [](bool& flag) {
        while (!flag) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    };
    bool loaded = false;
    model.loadBoard(Uuid::random(), [&] { loaded = true; });
    wait(loaded);
    for (auto _ : state) {
        bool done = false;
        if (state.range(0) == 0) {
            model.reload([&] { done = true; });
        } else {
            model.relayout([&] { done = true; });
        }
        wait(done);
    }
    state.counters["shown"] = static_cast<double>(model.layoutNodes().size());
    state.counters["cards"] = static_cast<double>(viewport.visibleNodes().size());
}
// 0: reload (read and lay out), 1: relayout.
BENCHMARK(BM_CanvasModelTakesInABoard2000)->ArgName("mode")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
