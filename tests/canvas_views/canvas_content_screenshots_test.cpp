#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "canvas_views/canvas_content_fixture.h"
#include "presentation/viewmodels/components/skill_autocomplete_model.h"
#include "presentation/views/canvas/canvas_sheets.h"
#include "presentation/views/canvas/skills_generate_popover.h"
#include "presentation/views/components/skill_autocomplete.h"
#include "support/png_grab.h"

namespace kelvra::test::canvas {
namespace {

class CanvasContentScreenshotTest : public CanvasContentTest {
protected:
    // A new text scale reaches the popover's labels through a chain of posted layout requests,
    // each posted while the one before is handled: a short wait on a busy machine can end in the
    // middle of it, so every round of the chain is delivered here.
    static void settleLayouts() {
        for (int round = 0; round < 16; ++round) QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // A board in every card state: the selected concept, its generating child, a flagged one, a
    // preview, a long title, and the dimmed rest.
    Board storeStatesBoard() {
        Board board = storeBoard(
            {{"Photosynthesis", "", 0},
             {"Photosynthesis: Light reactions", "Photosynthesis", 1},
             {"Calvin cycle", "Photosynthesis", 1},
             {"Chloroplast structure and the thylakoid membranes of green plants", "Photosynthesis", 1},
             {"Photosystem II", "Photosynthesis: Light reactions", 2},
             {"Electron transport chain", "Photosynthesis: Light reactions", 2},
             {"Carbon fixation", "Calvin cycle", 2}});
        restore(board, "Photosynthesis", [](NodeInfo& n) {
            n.state = NodeState::expanded;
            n.iconName = "leaf";
        });
        restore(board, "Photosynthesis: Light reactions", [](NodeInfo& n) { n.state = NodeState::expanded; });
        restore(board, "Photosystem II", [](NodeInfo& n) { n.state = NodeState::generating; });
        restore(board, "Calvin cycle", [](NodeInfo& n) { n.state = NodeState::flagged; });
        return board;
    }

    void showBoard(const Board& board) {
        content->setConceptIconsEnabled(true);
        loadAndWait(board.graph.id);
        viewport.setSelectedNodeId(board["Photosynthesis: Light reactions"]);
        host->centreOn(model.layoutBounds(), CentringMotion::immediate);
        QTest::qWait(20);
    }
};

// The cards and the card menu draw their text themselves: these pictures are checked for labels
// where they have them (the sheets, the popover's skill list) and otherwise only looked at.
TEST_F(CanvasContentScreenshotTest, BoardWithEveryCardStateAndTheCardMenu) {
    const Board board = storeStatesBoard();
    showBoard(board);
    grabInBothAppearances(design, &area, QStringLiteral("canvas-cards"), true);

    content->openCardMenu(nodeNamed(board, "Calvin cycle"));
    ASSERT_NE(content->cardMenu(), nullptr);
    grabInBothAppearances(design, &area, QStringLiteral("canvas-card-menu"), true);

    design.accessibility().setIncreaseContrast(true);
    design.accessibility().setTextScale(1.5);
    content->closeCardMenu();
    grabInBothAppearances(design, &area, QStringLiteral("canvas-cards-contrast-scale"), true);
}

TEST_F(CanvasContentScreenshotTest, ContextMenuAndSheets) {
    const Board board = storeStatesBoard();
    showBoard(board);
    for (double scale : {1.0, 1.5}) {
        design.accessibility().setTextScale(scale);
        const QString suffix = scale == 1.0 ? QString() : QStringLiteral("-scale");
        QMenu* menu = content->makeContextMenu(nodeNamed(board, "Calvin cycle"), &area);
        menu->adjustSize();
        // The menu draws its items itself; the sheets below carry the labels this test checks.
        grabInBothAppearances(design, menu, QStringLiteral("canvas-context-menu") + suffix, true);

        content->requestAdd(nodeNamed(board, "Calvin cycle"), false);
        AddNodeSheet* add = content->addSheet();
        ASSERT_NE(add, nullptr);
        add->field()->setText(QStringLiteral("Rubisco"));
        add->submit();
        ASSERT_EQ(editing.adds.size(), 1u);
        editing.adds.back().done(std::string("A concept with this title already exists at this level."));
        editing.adds.clear();
        add->adjustSize();
        grabInBothAppearances(design, add, QStringLiteral("canvas-add-sheet") + suffix);
        add->reject();

        content->requestMerge(nodeNamed(board, "Calvin cycle"));
        MergeIntoSheet* merge = content->mergeSheet();
        ASSERT_NE(merge, nullptr);
        grabInBothAppearances(design, merge, QStringLiteral("canvas-merge-sheet") + suffix);
        merge->searchField()->setText(QStringLiteral("zebra"));
        grabInBothAppearances(design, merge, QStringLiteral("canvas-merge-sheet-empty") + suffix);
        merge->reject();
    }
}

TEST_F(CanvasContentScreenshotTest, SkillsPopoverIdleOpenAndGenerating) {
    const Board board = storeStatesBoard();
    showBoard(board);
    content->setSkillsAvailable(true);
    content->setPendingSkills({namedSkill("socratic-tutor")});
    content->setAwaitingGenerate(true);
    SkillsGeneratePopover* popover = content->skillsPopover();
    ASSERT_NE(popover, nullptr);
    grabInBothAppearances(design, &area, QStringLiteral("canvas-popover"), true);

    popover->toggleSkills();
    QTest::keyClicks(popover->skillPicker()->searchField(), QStringLiteral("ex"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->skillModel().suggestions().size() == 2; }, 3000));
    QTest::qWait(20);
    grabInBothAppearances(design, popover, QStringLiteral("canvas-popover-skills"));

    content->setPopupGenerating(true);
    QTest::qWait(20);
    grabInBothAppearances(design, &area, QStringLiteral("canvas-popover-generating"), true);
    design.accessibility().setTextScale(1.5);
    settleLayouts();
    grabInBothAppearances(design, popover, QStringLiteral("canvas-popover-generating-scale"));
}

}  // namespace
}  // namespace kelvra::test::canvas
