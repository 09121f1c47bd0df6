// The canvas surface offscreen: the edges of a board per paint, one frame of the particle field,
// and a full repaint of a 1600 × 1000 canvas with 300 cards of a 10,000-node board beside the
// repaint of an empty canvas.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QVBoxLayout>
#include <memory>

#include "domain/layout/edge_geometry.h"
#include "domain/layout/viewport_culling.h"
#include "presentation/design/design_environment.h"
#include "presentation/views/canvas/canvas_background_view.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/edge_layer_view.h"
#include "presentation/views/canvas/minimap_view.h"
#include "shared/task.h"
#include "support/canvas_board.h"
#include "support/qt_bench_main.h"

using namespace kelvra;

namespace {

constexpr QSize kCanvas(1600, 1000);

// A 10,000-node board dense enough that more than 300 cards meet the cull rectangle: a root with
// 250 chains of 40 concepts below it (41 rows), in the store's order (rows by depth).
std::vector<NodeInfo> chainsBoard(int chains = 250, int length = 40) {
    std::vector<NodeInfo> nodes(1);
    nodes[0].id = test::boardNodeId(0);
    for (int row = 1; row <= length; ++row) {
        for (int c = 0; c < chains; ++c) {
            NodeInfo n;
            n.id = test::boardNodeId(static_cast<std::uint32_t>(nodes.size()));
            n.parentId = row == 1 ? nodes[0].id : nodes[nodes.size() - static_cast<std::size_t>(chains)].id;
            n.depth = row;
            n.title = "Concept " + std::to_string(nodes.size());
            nodes.push_back(std::move(n));
        }
    }
    return nodes;
}

// The canvas as the main window shows it: the scroll host with the grid and the edges, the cards
// culled to the view (at most 300), and the minimap in the corner.
struct Canvas {
    Canvas(DesignEnvironment& design, const TimeSource& clock, const test::CanvasBoard* board) {
        // The lines are there in full at once (no draw-in), as after the first 0.3 s.
        design.accessibility().setReduceMotion(true);
        area.resize(kCanvas);
        auto* layout = new QVBoxLayout(&area);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new CanvasScrollHost(design);
        layout->addWidget(host);
        auto* background = new CanvasBackgroundView(design, clock);
        background->setParticleSettings(false, false);
        edges = new EdgeLayerView(design);
        host->addFillingLayer(background);
        host->addFillingLayer(edges);
        overlay = new CanvasOverlayCluster(design, &area);
        area.show();
        QApplication::processEvents();
        if (!board) return;

        host->setLayoutBounds(board->bounds());
        edges->setNodes(board->placed);
        overlay->setHasNodes(true);
        overlay->miniMap()->setNodes(board->placed);
        overlay->miniMap()->setLayoutBounds(board->bounds());
        // Look at a third of the way across, halfway down.
        const CanvasRect& b = board->bounds();
        host->centreOn({b.x + b.width / 3, b.y + b.height / 2, 10, 10}, CentringMotion::immediate);
        overlay->miniMap()->setVisibleCanvasRect(host->visibleRect());

        std::vector<CanvasPoint> centres;
        for (const PositionedNode& n : board->layout->nodes()) centres.push_back(n.centre);
        std::vector<std::uint32_t> shown;
        const auto hits = culling::cardsMeeting(centres, culling::cullRectFor(host->visibleRect()), 300);
        // The layout's nodes are in tree order; map them back to the board's list.
        std::unordered_map<Uuid, std::uint32_t> indexOf;
        for (std::uint32_t i = 0; i < board->nodes.size(); ++i) indexOf[board->nodes[i].id] = i;
        for (std::uint32_t hit : hits) shown.push_back(indexOf[board->layout->nodes()[hit].id]);
        cards = shown.size();
        test::placeCards(design, host->contentLayer(), *board, shown);
        QApplication::processEvents();
    }

    QWidget area;
    CanvasScrollHost* host = nullptr;
    EdgeLayerView* edges = nullptr;
    CanvasOverlayCluster* overlay = nullptr;
    std::size_t cards = 0;
};

void repaint(benchmark::State& state, Canvas& canvas, bool freshEdges) {
    QImage frame(kCanvas, QImage::Format_ARGB32_Premultiplied);
    canvas.area.render(&frame);  // the first paint fills the caches
    const auto selections = std::array{std::optional<Uuid>{}, std::optional<Uuid>{test::boardNodeId(1)}};
    std::size_t round = 0;
    for (auto _ : state) {
        if (freshEdges) canvas.edges->setSelectedNodeId(selections[++round % 2]);
        canvas.area.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["cards"] = static_cast<double>(canvas.cards);
}

void BM_CanvasRepaintEmpty(benchmark::State& state) {
    DesignEnvironment design;
    Canvas canvas(design, SystemTimeSource::shared(), nullptr);
    repaint(state, canvas, false);
}
BENCHMARK(BM_CanvasRepaintEmpty)->Unit(benchmark::kMillisecond);

// With freshEdges, the edges are worked out and drawn afresh in every frame (a new selection).
void BM_CanvasRepaint300CardsOf10000(benchmark::State& state) {
    DesignEnvironment design;
    const test::CanvasBoard board = test::layOut(chainsBoard());
    Canvas canvas(design, SystemTimeSource::shared(), &board);
    repaint(state, canvas, state.range(0) != 0);
}
BENCHMARK(BM_CanvasRepaint300CardsOf10000)
    ->ArgName("freshEdges")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The edge layer alone over the visible 1600 × 1000, as the canvas paints it.
void edgePaint(benchmark::State& state, int nodes, bool fresh) {
    DesignEnvironment design;
    const test::CanvasBoard board = test::layOut(test::generatedBoard(nodes, 3));
    Canvas canvas(design, SystemTimeSource::shared(), &board);
    EdgeLayerView* edges = canvas.edges;
    const QRect visible = QRect(-canvas.host->contentLayer()->pos(), canvas.host->viewport()->size());
    QImage frame(visible.size(), QImage::Format_ARGB32_Premultiplied);
    const QRegion region(visible);
    edges->render(&frame, {}, region, QWidget::DrawChildren);
    std::size_t round = 0;
    const std::optional<Uuid> deep = board.nodes[static_cast<std::size_t>(nodes) - 1].id;
    for (auto _ : state) {
        if (fresh) edges->setSelectedNodeId(++round % 2 ? deep : std::nullopt);
        edges->render(&frame, {}, region, QWidget::DrawChildren);
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["imageRenders"] = static_cast<double>(edges->imageRenders());
}

void BM_EdgesPaintFresh2000(benchmark::State& state) {
    edgePaint(state, 2000, true);
}
BENCHMARK(BM_EdgesPaintFresh2000)->Unit(benchmark::kMicrosecond);

void BM_EdgesPaintCached2000(benchmark::State& state) {
    edgePaint(state, 2000, false);
}
BENCHMARK(BM_EdgesPaintCached2000)->Unit(benchmark::kMicrosecond);

// The lines alone: selected path, culled segments and bus lines of a 2,000-node board.
void BM_EdgeGeometry2000(benchmark::State& state) {
    const test::CanvasBoard board = test::layOut(test::generatedBoard(2000, 3));
    const std::optional<Uuid> selected = board.nodes.back().id;
    const CanvasRect view{board.bounds().x + board.bounds().width / 3, board.bounds().maxY() - 1000, 1600,
                          1000};
    for (auto _ : state) {
        const auto path = edges::pathNodeIds(selected, *board.placed);
        benchmark::DoNotOptimize(edges::orthogonalBusLines(edges::segments(*board.placed, path, view)));
    }
}
BENCHMARK(BM_EdgeGeometry2000)->Unit(benchmark::kMicrosecond);

// One frame of the particle field: the next time, where particles were and are, and the repaint
// of just that through the window's backing store.
void BM_ParticleFrame(benchmark::State& state) {
    DesignEnvironment design;
    ManualTimeSource clock(fromReferenceSeconds(800'000'000));
    CanvasBackgroundView view(design, clock);
    view.resize(kCanvas);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        clock.advance(std::chrono::milliseconds(16));
        view.advanceFrame();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);

// The whole 1600 × 1000 field painted in one frame, for comparison.
void BM_ParticleFrameWholeField(benchmark::State& state) {
    DesignEnvironment design;
    ManualTimeSource clock(fromReferenceSeconds(800'000'000));
    CanvasBackgroundView view(design, clock);
    view.resize(kCanvas);
    QImage frame(kCanvas, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        clock.advance(std::chrono::milliseconds(16));
        view.advanceFrame();
        view.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_ParticleFrameWholeField)->Unit(benchmark::kMicrosecond);

// The particle maths alone: 36 positions and their 630 pair tests.
void BM_ParticleMaths(benchmark::State& state) {
    double t = 800'000'000;
    for (auto _ : state) {
        t += 0.016;
        const auto points = backgrounds::particlePositions(36, t, {1600, 1000});
        benchmark::DoNotOptimize(backgrounds::particleConnections(points, 120));
    }
}
BENCHMARK(BM_ParticleMaths)->Unit(benchmark::kMicrosecond);

}  // namespace

KELVRA_WIDGETS_BENCHMARK_MAIN()
