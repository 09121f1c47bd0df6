/*
 * Renders the canvas layers off a fixed board and saves pictures of them in the light and dark
 * appearance. The board picture puts background, edges, cards and minimap together by hand, with
 * the scroll host feeding its visible rectangle to the minimap. The grid and particle pictures
 * show the background view alone, and their most frequent colour is compared with the palette.
 * Settings such as reduced motion and the particle switches are made before a picture is taken,
 * because they change what is drawn.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include "domain/layout/edge_geometry.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/views/canvas/canvas_background_view.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/edge_layer_view.h"
#include "presentation/views/canvas/minimap_view.h"
#include "shared/task.h"
#include "support/canvas_board.h"
#include "support/png_grab.h"

namespace kelvra {
namespace {

// A board of 40 concepts, four rows deep, in the store's order.
std::vector<NodeInfo> photosynthesisBoard() {
    // Each row holds a title and the index of its parent, with -1 for the root. A parent must
    // stand before its children, since the loop below reads the parent's finished record. Row 26,
    // for example, points to 7, which points to 1 and then 0, giving depth 3.
    const std::vector<std::pair<const char*, int>> rows = {
        {"Photosynthesis", -1},
        {"Light-dependent reactions", 0},
        {"Calvin cycle", 0},
        {"Chloroplast structure", 0},
        {"Pigments", 0},
        {"Limiting factors", 0},
        {"Photosystem II", 1},
        {"Electron transport chain", 1},
        {"Photosystem I", 1},
        {"ATP synthase", 1},
        {"Carbon fixation", 2},
        {"Reduction phase", 2},
        {"Regeneration of RuBP", 2},
        {"Photorespiration", 2},
        {"Thylakoid membrane", 3},
        {"Stroma", 3},
        {"Grana", 3},
        {"Chlorophyll a", 4},
        {"Chlorophyll b", 4},
        {"Carotenoids", 4},
        {"Light intensity", 5},
        {"Carbon dioxide concentration", 5},
        {"Temperature", 5},
        {"Water splitting", 6},
        {"Oxygen release", 6},
        {"Plastoquinone", 7},
        {"Cytochrome b6f complex", 7},
        {"Plastocyanin", 7},
        {"RuBisCO", 10},
        {"3-phosphoglycerate", 10},
        {"NADPH use", 11},
        {"G3P output", 11},
        {"Ribulose bisphosphate", 12},
        {"Thylakoid lumen", 14},
        {"Starch granules", 15},
        {"Absorption spectrum", 17},
        {"Reaction centre", 17},
        {"Light saturation point", 20},
        {"Compensation point", 20},
        {"Enzyme denaturation", 22},
    };
    std::vector<NodeInfo> nodes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        NodeInfo n;
        // The id comes from the row index, so the board has the same ids on each run and a test
        // can pick a node by its row.
        n.id = test::boardNodeId(static_cast<std::uint32_t>(i));
        n.title = rows[i].first;
        if (rows[i].second >= 0) {
            // This reference points into the vector being filled, so it must not be used after the
            // push_back below, which may move the elements.
            const NodeInfo& parent = nodes[static_cast<std::size_t>(rows[i].second)];
            n.parentId = parent.id;
            n.depth = parent.depth + 1;
        }
        nodes.push_back(std::move(n));
    }
    return nodes;
}

class CanvasScreenshots : public ::testing::Test {
protected:
    DesignEnvironment design;
    // The background views take their time from this clock, which starts at a fixed moment instead
    // of the current time.
    ManualTimeSource clock{fromReferenceSeconds(800'000'000)};
};

TEST_F(CanvasScreenshots, BoardWithEdgesHighlightAndMinimap) {
    design.accessibility().setReduceMotion(true);  // lines fully drawn at once
    const test::CanvasBoard board = test::layOut(photosynthesisBoard());
    const Uuid selected = board.nodes[26].id;  // "Cytochrome b6f complex", three rows down
    const std::vector<Uuid> path = edges::pathNodeIds(selected, *board.placed);

    QWidget area;
    area.setObjectName(QStringLiteral("canvas-area"));
    area.resize(1280, 760);
    auto* layout = new QVBoxLayout(&area);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* host = new CanvasScrollHost(design);
    layout->addWidget(host);
    auto* background = new CanvasBackgroundView(design, clock);
    // With both switches off the background shows the grid instead of the particle field.
    background->setParticleSettings(false, false);
    auto* edgeLayer = new EdgeLayerView(design);
    host->addFillingLayer(background);
    host->addFillingLayer(edgeLayer);
    host->setLayoutBounds(board.bounds());
    edgeLayer->setNodes(board.placed);
    edgeLayer->setSelectedNodeId(selected);
    std::vector<std::uint32_t> all(board.nodes.size());
    // Every index is listed, so cards are placed for all 40 concepts, including those outside the
    // visible part.
    for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    test::placeCards(design, host->contentLayer(), board, all, selected, path);

    // The overlay is a child of the area and not part of its layout, so it does not take space
    // from the scroll host.
    auto* overlay = new CanvasOverlayCluster(design, &area);
    overlay->setHasNodes(true);
    MiniMapView* miniMap = overlay->miniMap();
    miniMap->setNodes(board.placed);
    miniMap->setLayoutBounds(board.bounds());
    miniMap->setSelectedNodeId(selected);
    // Connected before the window is shown and centred, so the minimap receives the visible
    // rectangle that results from both.
    QObject::connect(host, &CanvasScrollHost::visibleRectChanged, miniMap,
                     &MiniMapView::setVisibleCanvasRect);

    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    const CanvasPoint focus = board.centre(7);  // "Electron transport chain"
    // The rectangle is 800 by 400 and starts 400 left of and 200 above the card's centre, which
    // puts that centre exactly in its middle.
    host->centreOn({focus.x - 400, focus.y - 200, 800, 400}, CentringMotion::immediate);
    // mapRect returns an optional, so this checks that the minimap can place the visible part on
    // its own drawing after the jump.
    EXPECT_EQ(miniMap->projection().mapRect(host->visibleRect()).has_value(), true);

    // The cards draw their text themselves; the minimap check above and the grid and particle
    // pictures below are this file's checks.
    test::grabInBothAppearances(design, &area, QStringLiteral("canvas-board"), true);
    design.accessibility().setIncreaseContrast(true);
    test::grabInBothAppearances(design, &area, QStringLiteral("canvas-board-contrast"), true);
}

TEST_F(CanvasScreenshots, Grid) {
    CanvasBackgroundView view(design, clock);
    view.setParticleSettings(false, false);
    view.resize(480, 300);
    view.show();
    // The grid is drawn on the canvas colour of each appearance (a canvas left light in the dark
    // appearance fails here).
    const auto pictures = test::grabInBothAppearances(design, &view, QStringLiteral("canvas-grid"), true);
    for (std::size_t i = 0; i < pictures.paths.size(); ++i) {
        const QImage picture(pictures.paths[i]);
        // Grid lines cover far fewer pixels than the surface between them, so the most frequent
        // colour is that of the canvas. The first picture is the light one and the second the dark
        // one, hence the comparison with 1.
        EXPECT_EQ(test::dominantColor(picture, picture.rect()),
                  SVTheme::palette(i == 1, false).solvarineBackground)
            << pictures.paths[i].toStdString();
    }
}

TEST_F(CanvasScreenshots, ParticleField) {
    CanvasBackgroundView view(design, clock);
    view.resize(900, 560);
    view.show();
    // The particle switches are left at their defaults here. The kind of background is checked
    // first, because the colour check below would also accept a plain grid.
    ASSERT_EQ(view.background(), backgrounds::Background::particles);
    const auto pictures =
        test::grabInBothAppearances(design, &view, QStringLiteral("canvas-particles"), true);
    for (std::size_t i = 0; i < pictures.paths.size(); ++i) {
        const QImage picture(pictures.paths[i]);
        EXPECT_EQ(test::dominantColor(picture, picture.rect()),
                  SVTheme::palette(i == 1, false).solvarineBackground)
            << pictures.paths[i].toStdString();
    }
    // Contrast is raised only after the colour comparison, which uses the normal palette. These
    // last pictures are saved without a colour check.
    design.accessibility().setIncreaseContrast(true);
    test::grabInBothAppearances(design, &view, QStringLiteral("canvas-particles-contrast"), true);
}

}  // namespace
}  // namespace kelvra
