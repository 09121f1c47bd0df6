// The card the palette floats in: where it goes in its window, that it never leaves the window,
// that assistive technology finds its controls in the window's tree, and how it closes.

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <set>
#include <string>

#include "palette_fixture.h"
#include "presentation/design/design_environment.h"
#include "presentation/views/palette/board_config_palette_view.h"
#include "presentation/views/palette/palette_popover.h"
#include "support/png_grab.h"

using namespace kelvra;
using namespace kelvra::test::palette;

namespace {

// Card margin shared by the expected rectangles and the containment checks, so both follow a
// change of kMargin. Rows that expect x = 16 hold only while this is at most 16.
constexpr int M = PalettePopover::kMargin;

// Placement is worked out from three rectangles alone, so no widget is shown here. With room
// above, the card keeps the anchor's left edge and ends one margin above its top: y = 640 - M -
// 400. A height of 680 would put y below zero, so it is held at M and the card may cover the
// anchor. At x = 900 a 340 wide card would reach 1240, so it moves left until it ends at 1000 - M.
TEST(PalettePopoverPlacement, AboveTheAnchorAndAlwaysInsideTheWindow) {
    const QRect window(0, 0, 1000, 700);
    const struct {
        const char* name;
        QSize wanted;
        QRect anchor;
        QRect expected;
    } rows[] = {
        {"room above", {340, 400}, {16, 640, 44, 44}, {16, 640 - M - 400, 340, 400}},
        {"taller than the room above: pushed down to the top margin",
         {340, 680},
         {16, 640, 44, 44},
         {16, M, 340, 680}},
        {"taller than the window: cut to it", {340, 1400}, {16, 640, 44, 44}, {16, M, 340, 700 - 2 * M}},
        {"anchor near the trailing edge",
         {340, 300},
         {900, 640, 44, 44},
         {1000 - M - 340, 640 - M - 300, 340, 300}},
        {"wider than the window", {1200, 300}, {16, 640, 44, 44}, {M, 640 - M - 300, 1000 - 2 * M, 300}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QRect placed = PalettePopover::placement(row.wanted, row.anchor, window);
        EXPECT_EQ(placed, row.expected);
        // Checks the margin rule apart from the literal rectangles; contains() accepts edges that
        // touch, which the cut-to-size rows need.
        EXPECT_TRUE(window.adjusted(M, M, -M, -M).contains(placed));
    }
}

// Gives each test a real window, since focus, visibility and accessibility depend on one. Call
// makeWindow() before openPalette(), which hangs the card on `anchor`.
class PalettePopoverTest : public PaletteTest {
protected:
    // A main window of `size` with a menu bar, and the anchor at the bottom-left corner of its
    // content, as the canvas has it.
    void makeWindow(QSize size) {
        // A second call destroys the earlier window with its buttons and any card still parented
        // to it, so pointers from an earlier pass must not be used.
        window = std::make_unique<QMainWindow>();
        window->menuBar()->addMenu(QStringLiteral("File"));
        auto* content = new QWidget;
        window->setCentralWidget(content);
        window->resize(size);
        anchor = new QPushButton(QStringLiteral("Palette"), content);
        anchor->setObjectName(QStringLiteral("anchor"));
        elsewhere = new QPushButton(QStringLiteral("Elsewhere"), content);
        window->show();
        // The content gets its size from the window's layout, and both buttons are placed from
        // that size; a content 600 high puts the anchor's top at 540.
        QApplication::processEvents();
        anchor->setGeometry(16, content->height() - 16 - 44, 44, 44);
        elsewhere->setGeometry(content->width() - 120, 16, 100, 30);
        QApplication::setActiveWindow(window.get());
        // Without an active window QApplication::focusWidget() is null, and the focus checks
        // depend on it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Stores a new board on each call. The card becomes a child of the window, so it goes with the
    // window unless a test deletes it first.
    PalettePopover* openPalette() {
        auto* popover = new PalettePopover(design, anchor);
        popover->open(new BoardConfigPaletteView(design, services, storeBoard({}), popover));
        QApplication::processEvents();
        return popover;
    }

    // Declared before `window`, so it is destroyed after the widgets that were given it.
    DesignEnvironment design;
    std::unique_ptr<QMainWindow> window;
    // Both buttons belong to the window's content; these pointers are valid only until the next
    // makeWindow().
    QPushButton* anchor = nullptr;
    QPushButton* elsewhere = nullptr;
};

// The whole palette in a short window: the card stays inside it and scrolls.
TEST_F(PalettePopoverTest, AShortWindowKeepsTheWholeCardInsideAndScrollsIt) {
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        design.accessibility().setTextScale(scale);
        makeWindow({900, 520});
        PalettePopover* popover = openPalette();
        ASSERT_TRUE(popover->isVisible());
        EXPECT_EQ(popover->parentWidget(), window.get()) << "a part of the window, not a window of its own";
        EXPECT_FALSE(popover->isWindow());
        // Both rectangles are in the window's coordinates, as the content and the card are its
        // direct children, so they compare without mapping.
        const QRect content = window->centralWidget()->geometry();
        EXPECT_TRUE(content.adjusted(M, M, -M, -M).contains(popover->geometry()))
            << "placed at " << popover->geometry().y() << ", " << popover->geometry().height() << " high";
        EXPECT_GE(popover->geometry().top(), window->menuBar()->geometry().bottom())
            << "the menus stay clear";
        auto* bar = popover->findChild<QScrollArea*>()->verticalScrollBar();
        EXPECT_GT(bar->maximum(), 0) << "what does not fit scrolls";
        const QString id = QStringLiteral("popover-scale-") + QString::number(scale);
        test::grabInBothAppearances(design, window.get(), id);
    }
    design.accessibility().setTextScale(1.0);
}

// Walking down from the window, assistive technology reaches every control of the palette.
TEST_F(PalettePopoverTest, ItsControlsAreInTheWindowsAccessibilityTree) {
    makeWindow({1000, 900});
    PalettePopover* popover = openPalette();
    std::set<QObject*> reached;
    // A std::function, because the lambda has to call itself by name. The depth limit ends the
    // walk even if the tree loops. Nodes without an object are not recorded, but their children
    // are still visited.
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 40) return;
        if (node->object()) reached.insert(node->object());
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window.get()), 0);
    int controls = 0;
    for (QWidget* w : popover->findChildren<QWidget*>()) {
        // Counts only what Tab can reach and what the card itself does not hide, such as the
        // custom persona editor under the default persona.
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(popover)) continue;
        ++controls;
        EXPECT_TRUE(reached.contains(w)) << w->objectName().toStdString() << " is missing";
    }
    // Keeps the loop above from passing merely because it found no controls.
    EXPECT_GE(controls, 8) << "the palette's pickers, segments, fields and resets";
}

// Runs both ways of closing on one window, with a new card for each.
TEST_F(PalettePopoverTest, EscapeOrAPressElsewhereClosesItAndFocusGoesBackToTheButton) {
    makeWindow({1000, 900});
    const struct {
        const char* name;
        std::function<void(PalettePopover*)> close;
    } rows[] = {
        {"Escape", [](PalettePopover*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"a press elsewhere", [&](PalettePopover*) { QTest::mousePress(elsewhere, Qt::LeftButton); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PalettePopover* popover = openPalette();
        // Outlives the connection below, which captures it by reference: the card is deleted at
        // the end of the pass, before this goes out of scope.
        int closed = 0;
        QObject::connect(popover, &PalettePopover::closed, [&] { ++closed; });
        ASSERT_TRUE(popover->isAncestorOf(QApplication::focusWidget())) << "focus moves into the card";
        // A press inside the card leaves it open.
        QTest::mousePress(popover->content(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(popover->isVisible());
        row.close(popover);
        EXPECT_FALSE(popover->isVisible());
        EXPECT_EQ(closed, 1);
        // Compared as std::string, since == on two const char* would compare addresses. Focus is
        // checked for this row only.
        if (std::string(row.name) == "Escape") {
            EXPECT_EQ(QApplication::focusWidget(), anchor);
        }
        // Ends the press made by the second row, so that the button does not stay down.
        QTest::mouseRelease(elsewhere, Qt::LeftButton);
        // Closing only hides the card; it is deleted here so the next pass starts without it.
        delete popover;
    }
}

}  // namespace
