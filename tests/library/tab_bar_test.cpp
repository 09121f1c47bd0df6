#include <gtest/gtest.h>

#include <QAccessible>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/viewmodels/workspace/workspace_tab_model.h"
#include "presentation/views/workspace/tab_shape.h"
#include "presentation/views/workspace/workspace_tab_bar.h"
#include "support/library_fixture.h"
#include "support/png_grab.h"

namespace kelvra {
namespace {

using test::library::LibraryFixture;

TEST(TabLayout, WidthsForTheOfferedWidth) {
    struct Case {
        double offered;
        int tabs;
        double width;
    };
    const std::vector<Case> cases = {
        {500, 3, (500.0 - 36) / 3}, {500, 2, 220}, {500, 12, 48}, {500, 0, 0}, {30, 1, 48}, {0, 4, 48},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(WorkspaceTabBar::tabWidth(c.offered, c.tabs), c.width, 1e-9)
            << c.offered << " " << c.tabs;
    EXPECT_NEAR(WorkspaceTabBar::tabWidth(500, 3), 154.67, 0.005);
}

// The outline starts at the bottom left, curves up into the top edge and down again at the right;
// the radius shrinks for a tab narrower than twice it.
TEST(TabShapeOutline, PathPoints) {
    struct Case {
        QRectF rect;
        std::vector<QPointF> points;  // move, then cubic (control, control, end), line, cubic
    };
    const std::vector<Case> cases = {
        {QRectF(0, 0, 100, 30), {{0, 30}, {0, 20}, {0, 0}, {10, 0}, {90, 0}, {100, 0}, {100, 20}, {100, 30}}},
        {QRectF(0, 0, 100, 8), {{0, 8}, {0, 4}, {0, 0}, {4, 0}, {96, 0}, {100, 0}, {100, 4}, {100, 8}}},
        // Narrower than two radii: the top edge has no length, the curves meet at the middle.
        {QRectF(0, 0, 12, 30), {{0, 30}, {0, 24}, {0, 0}, {6, 0}, {12, 0}, {12, 24}, {12, 30}}},
    };
    for (const Case& c : cases) {
        const QPainterPath outline = TabShape{10}.topOutline(c.rect);
        ASSERT_EQ(outline.elementCount(), static_cast<int>(c.points.size()));
        for (int i = 0; i < outline.elementCount(); ++i)
            EXPECT_EQ(QPointF(outline.elementAt(i)), c.points[static_cast<std::size_t>(i)]) << i;
        EXPECT_TRUE(outline.elementAt(0).isMoveTo());
        EXPECT_TRUE(outline.elementAt(1).isCurveTo());
        EXPECT_TRUE(outline.elementAt(outline.elementCount() - 3).isCurveTo());
        // The closed shape runs the bottom edge back to the start.
        const QPainterPath shape = TabShape{10}.path(c.rect);
        EXPECT_EQ(shape.currentPosition(), c.points.front());
    }
}

class TabBarTest : public LibraryFixture {
protected:
    DesignEnvironment design;
    WorkspaceManager workspace{boards, preferences};
    WorkspaceTabModel titles{boards};

    std::unique_ptr<WorkspaceTabBar> show(int width = 500) {
        auto bar = std::make_unique<WorkspaceTabBar>(design, workspace, titles);
        bar->resize(width, WorkspaceTabBar::kHeight);
        bar->show();
        return bar;
    }
    void settleTitles() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !titles.isLoading(); }));
        test::settle();
    }
};

TEST_F(TabBarTest, OnlyTheNewTabButtonWithoutBoards) {
    auto bar = show();
    EXPECT_TRUE(bar->tabs().empty());
    EXPECT_TRUE(bar->newTabButton()->isVisible());
    EXPECT_EQ(bar->newTabButton()->objectName(), "new-board-tab");
    EXPECT_EQ(bar->newTabButton()->accessibleName(), "New board");
    EXPECT_EQ(bar->newTabButton()->size(), QSize(28, 28));
    EXPECT_EQ(bar->newTabButton()->geometry(), QRect(4, 3, 28, 28));  // centred in its 36 × 30 slot
}

TEST_F(TabBarTest, TabsFollowTheWorkspaceWithTheirWidths) {
    const auto a = boardWithRoot("Alpha"), b = boardWithRoot("Beta"), c = boardWithRoot("Gamma");
    for (const auto& board : {a, b, c}) workspace.open(board.id);
    auto bar = show(500);
    const auto tabs = bar->tabs();
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0]->objectName(), QString::fromStdString("board-tab-" + a.id.toString()));
    EXPECT_EQ(tabs[0]->geometry(), QRect(0, 2, 155, 30));  // 154.67 spread over whole pixels
    EXPECT_EQ(tabs[1]->geometry(), QRect(155, 2, 154, 30));
    EXPECT_EQ(tabs[2]->geometry(), QRect(309, 2, 155, 30));
    EXPECT_EQ(bar->newTabButton()->geometry(), QRect(464 + 4, 3, 28, 28));

    // Twelve boards at 48 each no longer fit: the row scrolls.
    for (int i = 0; i < 9; ++i) workspace.open(boardWithRoot("More " + std::to_string(i)).id);
    ASSERT_EQ(bar->tabs().size(), 12u);
    EXPECT_EQ(bar->tabs()[5]->width(), 48);
    EXPECT_EQ(bar->scrollArea()->widget()->width(), 12 * 48 + 36);
    EXPECT_GT(bar->scrollArea()->horizontalScrollBar()->maximum(), 0);
    // The newly opened board (the last) was brought into view.
    const int scrolled = bar->scrollArea()->horizontalScrollBar()->value();
    const QRect last = bar->tabs().back()->geometry();
    EXPECT_GE(last.left() - scrolled, 0);
    EXPECT_LE(last.right() - scrolled, 499);
}

TEST_F(TabBarTest, TitlesLoadWhenShownAndWhenTheOpenBoardsChange) {
    const auto a = boardWithRoot("  Cell biology \n"), b = boardWithRoot("Botany");
    workspace.open(a.id);
    auto bar = std::make_unique<WorkspaceTabBar>(design, workspace, titles);
    WorkspaceTab* tab = bar->tab(a.id);
    // Before the titles are in, the tab shows no text and reads "Board".
    EXPECT_FALSE(tab->title());
    EXPECT_EQ(tab->toolTip(), "Board");
    EXPECT_EQ(tab->accessibleName(), "Board");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tab)->text(QAccessible::Name), "Board");
    bar->resize(500, 32);
    bar->show();
    settleTitles();
    EXPECT_EQ(bar->tab(a.id)->title(), "Cell biology");
    EXPECT_EQ(bar->tab(a.id)->toolTip(), "Cell biology");

    workspace.open(b.id);  // opening reloads every title
    settleTitles();
    EXPECT_EQ(bar->tab(b.id)->title(), "Botany");
    EXPECT_EQ(titles.boardTitles().size(), 2u);
    workspace.close(a.id);
    settleTitles();
    EXPECT_EQ(titles.boardTitles().size(), 1u);
}

TEST_F(TabBarTest, CloseButtonOnlyOnTheActiveAndTheHoveredTab) {
    const auto a = boardWithRoot("A"), b = boardWithRoot("B"), c = boardWithRoot("C");
    for (const auto& board : {a, b, c}) workspace.open(board.id);
    workspace.activate(a.id);
    auto bar = show();
    auto shown = [&] {
        std::vector<bool> out;
        for (WorkspaceTab* t : bar->tabs()) out.push_back(t->closeButton()->isVisible());
        return out;
    };
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(bar->tab(b.id)->titleLeft(), 8);  // no button: the title starts at the padding
    EXPECT_EQ(bar->tab(a.id)->titleLeft(), 8 + 18 + 4);

    // Entering b, then c before b's leave arrives: the newer tab keeps the hover.
    emit bar->tab(b.id)->pointerEntered();
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, false}));
    emit bar->tab(c.id)->pointerEntered();
    emit bar->tab(b.id)->pointerLeft();
    EXPECT_EQ(bar->hoveredBoardId(), c.id);
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, true}));
    emit bar->tab(c.id)->pointerLeft();
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
}

TEST_F(TabBarTest, ClickingActivatesAndEveryCloseRouteCloses) {
    const auto a = boardWithRoot("A"), b = boardWithRoot("B"), c = boardWithRoot("C"), d = boardWithRoot("D");
    for (const auto& board : {a, b, c, d}) workspace.open(board.id);
    workspace.activate(a.id);
    auto bar = show(800);

    QTest::mouseClick(bar->tab(b.id), Qt::LeftButton, {}, QPoint(60, 15));
    EXPECT_EQ(workspace.activeBoardId(), b.id);

    // The close button of an inactive (hovered) tab closes it and leaves the active board.
    emit bar->tab(c.id)->pointerEntered();
    QTest::mouseClick(bar->tab(c.id)->closeButton(), Qt::LeftButton);
    EXPECT_EQ(workspace.openBoardIds(), (std::vector<Uuid>{a.id, b.id, d.id}));
    EXPECT_EQ(workspace.activeBoardId(), b.id);
    EXPECT_FALSE(bar->hoveredBoardId());

    // The context menu's one item.
    std::unique_ptr<QMenu> menu(bar->tab(d.id)->makeContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Close Tab");
    menu->actions()[0]->trigger();
    EXPECT_EQ(workspace.openBoardIds(), (std::vector<Uuid>{a.id, b.id}));

    // The accessibility action, on the active tab: its right-hand neighbour is gone, so the
    // left-hand one comes to the front.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar->tab(b.id));
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::PageTab);
    EXPECT_TRUE(accessible->state().selected);
    EXPECT_EQ(accessible->childCount(), 0);  // the close button is not read out
    ASSERT_TRUE(accessible->actionInterface());
    EXPECT_TRUE(accessible->actionInterface()->actionNames().contains("Close Tab"));
    accessible->actionInterface()->doAction("Close Tab");
    EXPECT_EQ(workspace.openBoardIds(), std::vector<Uuid>{a.id});
    EXPECT_EQ(workspace.activeBoardId(), a.id);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(bar->tab(a.id))->state().selected);
}

TEST_F(TabBarTest, NewTabButtonOpensANewBoardAndIgnoresFailures) {
    auto bar = show();
    QTest::mouseClick(bar->newTabButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.openBoardIds().size() == 1; }));
    settleTitles();
    EXPECT_EQ(bar->tabs().front()->title(), "New Board");
    graphs->failOn({"createGraph"});
    QTest::mouseClick(bar->newTabButton(), Qt::LeftButton);
    test::settle();
    EXPECT_EQ(workspace.openBoardIds().size(), 1u);
}

TEST_F(TabBarTest, ReduceMotionSwitchesAtOnce) {
    const auto a = boardWithRoot("A"), b = boardWithRoot("B");
    workspace.open(a.id);
    workspace.open(b.id);
    design.accessibility().setReduceMotion(true);
    auto bar = show();
    workspace.activate(a.id);
    emit bar->tab(b.id)->pointerEntered();
    const QImage switched = bar->grab().toImage();
    // A strip made in that state from the start looks the same: nothing was left to animate.
    auto fresh = show();
    emit fresh->tab(b.id)->pointerEntered();
    EXPECT_EQ(fresh->grab().toImage(), switched);
}

TEST_F(TabBarTest, ManyTabsScreenshot) {
    const std::vector<std::string> names = {"Photosynthesis",   "Cell biology",  "The French Revolution",
                                            "Linear algebra",   "Baroque music", "Plate tectonics",
                                            "Machine learning", "Roman history"};
    for (const auto& name : names) workspace.open(boardWithRoot(name).id);
    workspace.activate(workspace.openBoardIds()[2]);
    design.accessibility().setReduceMotion(true);  // the fills in their final state at once
    // On the top bar's background, as in the window.
    QWidget topBar;
    applyThemePalette(design, &topBar, &SVTheme::solvarineBackground);
    auto* bar = new WorkspaceTabBar(design, workspace, titles, &topBar);
    bar->setGeometry(0, 4, 900, WorkspaceTabBar::kHeight);
    topBar.resize(900, 36);
    topBar.show();
    settleTitles();
    emit bar->tabs()[4]->pointerEntered();
    // One tab has the keyboard focus: its ring shows in both appearances.
    topBar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&topBar));
    bar->tabs()[1]->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bar->tabs()[1]->hasFocus());
    EXPECT_TRUE(
        test::grabInBothAppearances(design, &topBar, QStringLiteral("tab-strip-many")).focusRingChecked);
}

}  // namespace
}  // namespace kelvra
