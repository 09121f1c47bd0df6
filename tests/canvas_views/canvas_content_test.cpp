/*
 * Drives the canvas content widget with small stored boards and checks its cards, its card and
 * context menus, its add and merge sheets, and its delete confirmation. A test stores a board,
 * sets special node states if it needs them, loads the board and waits, and only then looks up
 * cards or opens menus, because cards exist only for nodes that are laid out. Input goes in
 * through mouse and key events, menu rows or direct calls on the content. Results are read from
 * the shared model, the viewport's selection, and the recorders for editing calls and confirmation
 * requests. Effects that arrive later are awaited with a time limit, while those checked straight
 * after a call must already be in place when it returns.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>

#include "canvas_views/canvas_content_fixture.h"
#include "presentation/views/canvas/canvas_sheets.h"
#include "presentation/views/canvas/card_menu_popup.h"

namespace kelvra::test::canvas {
namespace {

// Separators become "---", so comparing the whole list checks the grouping of the entries as well
// as their texts and order.
std::vector<std::string> menuTexts(const QMenu* menu) {
    std::vector<std::string> out;
    for (const QAction* a : menu->actions()) {
        out.push_back(a->isSeparator() ? "---" : a->text().toStdString());
    }
    return out;
}

// The text must match exactly, including the ellipsis character. A missing entry is recorded as a
// test failure here, and null is returned.
QAction* menuAction(const QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
    }
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
}

TEST_F(CanvasContentTest, OneCardPerCulledNodeAtItsCentreWithItsShownTitle) {
    // This has to be read before a board is loaded, since the accessible name switches to the
    // concept count afterwards.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(content)->text(QAccessible::Name),
              QStringLiteral("Empty knowledge map canvas"));
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);

    ASSERT_EQ(content->cards().size(), 5u);
    for (const auto& name : {"Biology", "Biology: Cells", "Genetics", "Nucleus", "Membrane"}) {
        NodeCard* c = card(board, name);
        ASSERT_NE(c, nullptr) << name;
        // The model gives a node's centre and cardRect turns it into the card's rectangle.
        // Fractions are cut off rather than rounded, so the expected left and top are cut the same
        // way.
        const CanvasRect r = cardRect(*model.position(board[name]));
        EXPECT_EQ(c->geometry(), QRect(static_cast<int>(r.x), static_cast<int>(r.y), 180, 60)) << name;
        EXPECT_TRUE(c->isVisible()) << name;
    }
    // A title that starts with its parent's title and a colon is shown without that part: under
    // "Biology", "Biology: Cells" reads "Cells". The object name is built from the shown title,
    // not the stored one.
    EXPECT_EQ(card(board, "Biology: Cells")->look().title, QStringLiteral("Cells"));
    EXPECT_EQ(card(board, "Biology: Cells")->objectName(), QStringLiteral("node-card-Cells"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(content)->text(QAccessible::Name),
              QStringLiteral("Knowledge map canvas, 5 concepts"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(content)->role(), QAccessible::Canvas);

    // Collapsing hides the subtree's cards.
    toggleAndWait(board["Biology: Cells"]);
    // Of the five cards, those of Nucleus and Membrane go, leaving Biology, Biology: Cells and
    // Genetics. Looking up a hidden node's card then gives null.
    EXPECT_EQ(content->cards().size(), 3u);
    EXPECT_EQ(card(board, "Nucleus"), nullptr);
}

// A record changed in place (a rename) changes its own card and its children's shown titles, and
// leaves every card where it was.
TEST_F(CanvasContentTest, ARenamedConceptChangesItsCardAndItsChildrensTitlesInPlace) {
    struct Case {
        const char* renamed;
        const char* title;
        // The keys stay the names the board was stored with, even for the renamed concept, because
        // the board finds its ids by those names.
        std::map<std::string, QString> shown;  // by the stored name
    };
    // The first case renames a child that still carries its parent's prefix, so "Biology: Tissue"
    // shows as "Tissue". In the second the parent becomes "Life", the prefix in "Biology: Cells"
    // no longer matches, and that title is shown whole. In the third a leaf takes its parent's
    // full stored title as prefix and still shows "Nucleus".
    const Case cases[] = {
        {"Biology: Cells",
         "Biology: Tissue",
         {{"Biology", "Biology"},
          {"Biology: Cells", "Tissue"},
          {"Nucleus", "Nucleus"},
          {"Membrane", "Membrane"}}},
        {"Biology",
         "Life",
         {{"Biology", "Life"}, {"Biology: Cells", "Biology: Cells"}, {"Genetics", "Genetics"}}},
        {"Nucleus",
         "Biology: Cells: Nucleus",
         {{"Nucleus", "Nucleus"}, {"Membrane", "Membrane"}, {"Biology: Cells", "Cells"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renamed);
        // Each case stores and loads a board of its own, so the title given in one case does not
        // shape the titles expected in the next.
        Board board = storeSmallBoard();
        loadAndWait(board.graph.id);
        viewport.setSelectedNodeId(board["Genetics"]);
        // Places and the widget count are noted before the rename. Comparing them afterwards tells
        // an update in place from cards that were moved or newly made.
        std::map<std::string, QRect> placed;
        for (const auto& [name, title] : c.shown) placed[name] = card(board, name)->geometry();
        const auto cardsBefore = content->cardWidgetCount();

        // The stored record is copied and only its title changed, so a difference in the cards can
        // come from nothing but the title. The looks are read straight after updateNode without a
        // wait, so the change has to reach the cards within that call.
        NodeInfo record = *std::find_if(board.nodes.begin(), board.nodes.end(),
                                        [&](const NodeInfo& n) { return n.id == board[c.renamed]; });
        record.title = c.title;
        model.updateNode(record);
        for (const auto& [name, title] : c.shown) {
            EXPECT_EQ(card(board, name)->look().title, title) << name;
            EXPECT_EQ(card(board, name)->geometry(), placed[name]) << name;
        }
        EXPECT_TRUE(card(board, "Genetics")->look().selected) << "the selection stays";
        EXPECT_EQ(content->cardWidgetCount(), cardsBefore);
    }
}

TEST_F(CanvasContentTest, SelectionDimsEverythingOffThePathToTheSelectedNode) {
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);
    for (NodeCard* c : content->cards())
        EXPECT_FALSE(c->look().dimmed) << "nothing dimmed without a selection";

    viewport.setSelectedNodeId(board["Biology: Cells"]);
    // The path runs from the root down to the selected node and stops there. Nucleus and Membrane
    // lie below the selection and are dimmed just like the sibling Genetics. Collecting the flags
    // in a map shows all five in one failure message.
    std::map<std::string, bool> dimmed;
    for (const auto& name : {"Biology", "Biology: Cells", "Genetics", "Nucleus", "Membrane"}) {
        dimmed[name] = card(board, name)->look().dimmed;
    }
    EXPECT_EQ(dimmed, (std::map<std::string, bool>{{"Biology", false},
                                                   {"Biology: Cells", false},
                                                   {"Genetics", true},
                                                   {"Nucleus", true},
                                                   {"Membrane", true}}));
    EXPECT_TRUE(card(board, "Biology: Cells")->look().selected);
    EXPECT_FALSE(card(board, "Biology")->look().selected);
}

TEST_F(CanvasContentTest, ClickSelectsAndReopensGeneratedConceptsEveryTime) {
    Board board = storeSmallBoard();
    // The states are set before the board is loaded, so the first cards already show them:
    // generating appears as loading, flagged as flagged.
    restore(board, "Genetics", [](NodeInfo& n) { n.state = NodeState::expanded; });
    restore(board, "Nucleus", [](NodeInfo& n) { n.state = NodeState::generating; });
    restore(board, "Membrane", [](NodeInfo& n) { n.state = NodeState::flagged; });
    loadAndWait(board.graph.id);
    EXPECT_TRUE(card(board, "Nucleus")->look().loading);
    EXPECT_TRUE(card(board, "Membrane")->look().flagged);

    struct Case {
        const char* name;
        int reselects;  // after two clicks
    };
    // Biology keeps its plain state and never counts as reopened. The expanded, generating and
    // flagged concepts count once per click, so two clicks give 2, although the second click lands
    // on a card that is already selected.
    for (const Case c : {Case{"Biology", 0}, Case{"Genetics", 2}, Case{"Nucleus", 2}, Case{"Membrane", 2}}) {
        // The counter runs on across clicks, so it is cleared for each concept before its two
        // clicks.
        reselects = 0;
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(card(board, c.name), Qt::LeftButton, {}, QPoint(30, 30));
            EXPECT_EQ(viewport.selectedNodeId(), board[c.name]) << c.name;
        }
        EXPECT_EQ(reselects, c.reselects) << c.name;
    }
}

TEST_F(CanvasContentTest, CardMenuOpensBesideTheCardWithItsRowsInOrder) {
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);
    NodeCard* cells = card(board, "Biology: Cells");
    // The click goes to the middle of the chevron's own area. A click elsewhere on the card would
    // select the node, which the check for an empty selection below rules out.
    QTest::mouseClick(cells, Qt::LeftButton, {}, cells->chevronRect().center());
    ASSERT_NE(content->cardMenu(), nullptr);
    ASSERT_TRUE(content->menuNode());
    EXPECT_EQ(content->menuNode()->id, board["Biology: Cells"]);
    EXPECT_EQ(viewport.selectedNodeId(), std::nullopt) << "the chevron does not select";

    const CanvasPoint p = *model.position(board["Biology: Cells"]);
    const QRect popup = content->cardMenu()->geometry();
    // The position is the card's centre and a card is 180 wide, so its right edge is 90 further
    // on. With a centre at x = 500 the popup starts at 594.
    EXPECT_EQ(popup.left(), static_cast<int>(p.x) + 90 + 4) << "the pointer's tip 4 points right of the card";
    EXPECT_NEAR(popup.center().y(), p.y, 1);
    EXPECT_EQ(popup.width(), 190);
    EXPECT_EQ(content->cardMenu()->labels(),
              (QStringList{"Collapse Subtree", "Add Child\u2026", "Add Sibling\u2026", "Duplicate",
                           "Merge into\u2026", "Detach into New Map", "Delete\u2026"}));

    // The popup lies above every card (the one below it included).
    QWidget* top = content->childAt(popup.center());
    // childAt returns the innermost widget at the point, which may be a row rather than the popup
    // itself, so both are accepted. A card lying on top would be neither.
    EXPECT_TRUE(top == content->cardMenu() || content->cardMenu()->isAncestorOf(top));

    // Collapse, then the same menu reads the other way round.
    content->cardMenu()->choose(0);
    // Row 0 is "Collapse Subtree". The menu is gone as soon as the row is chosen, but the collapse
    // reaches the model later and the cards follow the new layout, so those two are awaited one
    // after the other.
    EXPECT_FALSE(content->menuNode()) << "choosing a row closes the menu";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model.collapsedNodeIds().contains(board["Biology: Cells"]); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card(board, "Nucleus") == nullptr; }, 3000));
    content->openCardMenu(nodeNamed(board, "Biology: Cells"));
    EXPECT_EQ(content->cardMenu()->labels().first(), QStringLiteral("Expand Subtree"));
}

// With larger text the menu's rows grow with it: every label whole, every row as tall as its text.
TEST_F(CanvasContentTest, CardMenuRowsGrowWithTheTextScale) {
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);
    for (const double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        // From the second round on, the scale changes while the last menu is still open. Closing
        // and reopening it means the sizes below are measured on a menu opened at the new scale.
        design.accessibility().setTextScale(scale);
        content->closeCardMenu();
        content->openCardMenu(nodeNamed(board, "Biology: Cells"));
        CardMenuPopup* menu = content->cardMenu();
        ASSERT_NE(menu, nullptr);
        // The scaled base width is a lower limit only, since a long label may need a wider box.
        // The rows below are checked against their own text for the same reason.
        EXPECT_GE(menu->boxWidth(), static_cast<int>(std::lround(CardMenuPopup::kBoxWidth * scale)));
        const auto rows = menu->findChildren<PlainRowButton*>();
        ASSERT_EQ(rows.size(), menu->labels().size());
        for (PlainRowButton* row : rows) {
            EXPECT_NEAR(row->font().pixelSize(), design.font(TypographyToken::body).pixelSize(), 0.5);
            const QFontMetrics metrics(row->font());
            // The text needs its own width plus 24 to fit the row, so a label that would be cut
            // short fails here even if the box has grown in step with the scale.
            EXPECT_LE(metrics.horizontalAdvance(row->text()) + 24, row->width()) << row->text().toStdString();
            EXPECT_GE(row->height(), metrics.height()) << row->text().toStdString();
            EXPECT_TRUE(menu->rect().contains(row->geometry())) << row->text().toStdString();
        }
    }
    design.accessibility().setTextScale(1.0);
}

// At the right edge of the part on screen the menu opens on the card's left, whole in view.
TEST_F(CanvasContentTest, CardMenuAtTheRightEdgeOpensOnTheLeftInsideTheView) {
    // Six branches side by side: the last stands far enough right to have room on its left.
    Board board = storeBoard({{"Biology", "", 0},
                              {"Cells", "Biology", 1},
                              {"Genetics", "Biology", 1},
                              {"Ecology", "Biology", 1},
                              {"Evolution", "Biology", 1},
                              {"Botany", "Biology", 1},
                              {"Zoology", "Biology", 1}});
    loadAndWait(board.graph.id);
    NodeCard* nucleus = nullptr;
    // The rightmost card is found by comparing positions, so the test does not rely on the order
    // in which the layout places the branches. Concepts without a card at the moment are skipped.
    for (const char* name : {"Cells", "Genetics", "Ecology", "Evolution", "Botany", "Zoology"})
        if (NodeCard* c = card(board, name); c && (!nucleus || c->x() > nucleus->x())) nucleus = c;
    ASSERT_TRUE(nucleus);
    ASSERT_TRUE(nucleus);
    // Scroll (or narrow the view) until the card's right side is 30 points from the view's edge.
    QScrollBar* bar = host->horizontalScrollBar();
    // Measured in the view's coordinates, from the card's right edge to the view's. The value is
    // negative when the card reaches past the edge.
    const auto roomRight = [&] {
        return host->viewport()->width() - nucleus->mapTo(host->viewport(), QPoint(nucleus->width(), 0)).x();
    };
    // With 10 points of room the delta is 20, and scrolling right by 20 moves the card left to
    // leave 30. With 100 points the delta is -70 and the area is narrowed by 70 instead. A scroll
    // bar stops at its maximum and a resize can shift the content, so the room is measured again,
    // up to four times.
    for (int attempt = 0; attempt < 4 && roomRight() != 30; ++attempt) {
        const int delta = 30 - roomRight();
        if (delta < 0) {
            area.resize(area.width() + delta, area.height());
        } else {
            bar->setValue(bar->value() + delta);
        }
        // The resize or scroll has to be worked through before the room is measured again;
        // otherwise the next step would correct an outdated distance.
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(roomRight(), 30) << "the card stands near the right edge of the view";

    const auto edgeNode = std::find_if(model.allNodes().begin(), model.allNodes().end(),
                                       [&](const NodeInfo& n) { return n.id == nucleus->nodeId(); });
    ASSERT_NE(edgeNode, model.allNodes().end());
    content->openCardMenu(*edgeNode);
    ASSERT_NE(content->cardMenu(), nullptr);
    EXPECT_TRUE(content->cardMenu()->opensLeftward());
    // The popup's geometry is relative to its parent, so it is mapped to the view before being
    // compared with the view's rectangle.
    const QRect popup(content->cardMenu()->mapTo(host->viewport(), QPoint()), content->cardMenu()->size());
    EXPECT_TRUE(host->viewport()->rect().contains(popup))
        << popup.x() << "," << popup.y() << " " << popup.width();
    const int cardLeft = nucleus->mapTo(host->viewport(), QPoint()).x();
    // QRect::right() is the last column inside the rectangle, one less than its edge: a popup at
    // 100 with width 190 gives 289, and adding 1 gives the edge at 290.
    EXPECT_EQ(popup.right() + 1, cardLeft - 4) << "the pointer's tip 4 points left of the card";

    // Away from the edge it opens on the right as before.
    content->closeCardMenu();
    content->openCardMenu(nodeNamed(board, "Biology"));
    ASSERT_NE(content->cardMenu(), nullptr);
    EXPECT_FALSE(content->cardMenu()->opensLeftward());
}

TEST_F(CanvasContentTest, CardMenuRowsStartTheirWork) {
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);
    const NodeInfo genetics = nodeNamed(board, "Genetics");
    // Choosing a row closes the menu, so it is opened anew for each label, and the row is found by
    // its text rather than a fixed index. A failed ASSERT inside leaves only this lambda, and the
    // test carries on with the next row.
    auto chooseRow = [&](const QString& label) {
        content->openCardMenu(genetics);
        const int row = static_cast<int>(content->cardMenu()->labels().indexOf(label));
        ASSERT_GE(row, 0) << label.toStdString();
        content->cardMenu()->choose(row);
        EXPECT_FALSE(content->menuNode()) << label.toStdString();
    };
    chooseRow(QStringLiteral("Duplicate"));
    chooseRow(QStringLiteral("Detach into New Map"));
    // Duplicate and detach reach the editing recorder at once and in the order chosen, with no
    // question asked in between.
    EXPECT_EQ(editing.calls, (std::vector<std::string>{"duplicate " + board["Genetics"].toString(),
                                                       "detach " + board["Genetics"].toString()}));
    chooseRow(QStringLiteral("Delete\u2026"));
    ASSERT_TRUE(content->pendingDelete()) << "set in the same step that closes the menu";
    EXPECT_EQ(content->pendingDelete()->id, board["Genetics"]);
    // The delete has to be answered and cleared before the next row is chosen, so that the add and
    // merge checks start with nothing pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !content->pendingDelete(); }, 3000));
    chooseRow(QStringLiteral("Add Sibling\u2026"));
    ASSERT_TRUE(content->pendingAdd());
    EXPECT_TRUE(content->pendingAdd()->isSibling);
    ASSERT_NE(content->addSheet(), nullptr);
    EXPECT_EQ(content->addSheet()->windowTitle(), QStringLiteral("Add Sibling"));
    // Dismissing the sheet must also clear the pending add, otherwise the content would still
    // count as adding after the sheet is gone. The merge sheet below follows the same rule for its
    // source node.
    content->addSheet()->reject();
    EXPECT_FALSE(content->pendingAdd());
    chooseRow(QStringLiteral("Merge into\u2026"));
    ASSERT_TRUE(content->mergingFrom());
    ASSERT_NE(content->mergeSheet(), nullptr);
    content->mergeSheet()->reject();
    EXPECT_FALSE(content->mergingFrom());
}

TEST_F(CanvasContentTest, ClicksBesideAnOpenMenu) {
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);
    viewport.setSelectedNodeId(board["Genetics"]);
    content->openCardMenu(nodeNamed(board, "Nucleus"));
    ASSERT_NE(content->cardMenuBackdrop(), nullptr);

    // Inside the board's bounds, outside the popup: the menu closes and the selection stays.
    const CanvasRect bounds = model.layoutBounds();
    QTest::mouseClick(content->cardMenuBackdrop(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(content->menuNode());
    EXPECT_EQ(viewport.selectedNodeId(), board["Genetics"]);

    // From the keyboard: the popup has the focus; Down reaches the rows, Escape closes it.
    content->openCardMenu(nodeNamed(board, "Nucleus"));
    // The popup gets the keyboard focus only after events have run, so the keys are held back
    // until it has it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->cardMenu()->hasFocus(); }, 2000));
    QTest::keyClick(content->cardMenu(), Qt::Key_Down);
    EXPECT_TRUE(content->cardMenu()->isAncestorOf(QApplication::focusWidget()));
    // After Down the focus is on a row inside the popup. Escape is sent to that row, which checks
    // that the key closes the menu from there too and not only from the popup itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(content->menuNode());

    // Outside the bounds: the background takes it, the selection goes and the menu stays.
    content->openCardMenu(nodeNamed(board, "Nucleus"));
    // A delete is left pending next to the open menu, so the checks at the end can show that the
    // background click disturbs neither. Its answer can still be set afterwards because the
    // question is not asked within this call.
    content->requestDelete(nodeNamed(board, "Membrane"));
    confirmations.answer = false;
    const QPoint outside(static_cast<int>(bounds.maxX()) + 40, static_cast<int>(bounds.maxY()) + 40);
    // No child widget may cover this point, so that the click lands on the content itself and not
    // on the backdrop or a card.
    ASSERT_EQ(content->childAt(outside), nullptr);
    QTest::mouseClick(content, Qt::LeftButton, {}, outside);
    EXPECT_EQ(viewport.selectedNodeId(), std::nullopt);
    EXPECT_TRUE(content->menuNode());
    EXPECT_TRUE(content->pendingDelete()) << "a background click changes nothing but the selection";
}

class CanvasWithoutDetailModelTest : public CanvasContentTest {
protected:
    // Passing false sets the fixture up without what editing needs. The tests on this class expect
    // collapsing to work and no editing call to be recorded.
    CanvasWithoutDetailModelTest() : CanvasContentTest(false) {}
};

TEST_F(CanvasWithoutDetailModelTest, OnlyCollapsingIsOffered) {
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);
    const NodeInfo cells = nodeNamed(board, "Biology: Cells");
    const NodeInfo nucleus = nodeNamed(board, "Nucleus");
    // Without editing there is no context menu at all, whereas the card menu still opens with the
    // single row that only changes the layout.
    EXPECT_EQ(content->makeContextMenu(cells, content), nullptr);
    content->openCardMenu(cells);
    EXPECT_EQ(content->cardMenu()->labels(), QStringList{QStringLiteral("Collapse Subtree")});
    content->openCardMenu(nucleus);
    EXPECT_TRUE(content->cardMenu()->labels().isEmpty()) << "a leaf: an empty popup";
    // With no rows the popup shrinks to the height of its tail.
    EXPECT_EQ(content->cardMenu()->height(), CardMenuPopup::kTailHeight);

    content->requestDelete(cells);
    // The question is still asked and the pending state still cleared. The request is counted
    // once, but no delete reaches the editing recorder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !content->pendingDelete(); }, 3000));
    EXPECT_EQ(confirmations.requests.size(), 1u);
    content->requestAdd(cells, false);
    EXPECT_EQ(content->addSheet(), nullptr) << "nothing to add with";
    EXPECT_TRUE(editing.calls.empty());
}

TEST_F(CanvasContentTest, MenuOfANodeWithoutAPositionIsNotShown) {
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);
    const NodeInfo nucleus = nodeNamed(board, "Nucleus");
    toggleAndWait(board["Biology: Cells"]);  // Nucleus is hidden: no position
    content->openCardMenu(nucleus);
    // The popup needs a laid-out node to stand beside, while the chosen node is kept separately.
    // When the second toggle lays Nucleus out again, the popup appears without another
    // openCardMenu call.
    EXPECT_EQ(content->cardMenu(), nullptr);
    EXPECT_TRUE(content->menuNode()) << "the menu node stays as it is";
    toggleAndWait(board["Biology: Cells"]);
    EXPECT_NE(content->cardMenu(), nullptr) << "shown once the node is laid out again";
}

TEST_F(CanvasContentTest, DeleteConfirmationCountsHiddenDescendants) {
    Board board = storeSmallBoard();
    loadAndWait(board.graph.id);
    // Collapsing first takes Nucleus and Membrane out of the layout. The question must still count
    // 2, so the number cannot come from the visible cards.
    toggleAndWait(board["Biology: Cells"]);
    const NodeInfo cells = nodeNamed(board, "Biology: Cells");

    // An empty optional means the question was never asked, which a plain bool could not tell
    // apart from a pending delete that was already cleared.
    std::optional<bool> pendingWhileAsked;
    confirmations.onAsk = [&] { pendingWhileAsked = content->pendingDelete().has_value(); };
    confirmations.answer = false;
    content->requestDelete(cells);
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmations.requests.size() == 1; }, 3000));
    const ConfirmationRequest& asked = confirmations.requests.front();
    // The question names the concept by its full stored title, not by the shortened "Cells" on its
    // card.
    EXPECT_EQ(asked.title, QStringLiteral("Delete \"Biology: Cells\" and all its 2 sub-concepts?"));
    EXPECT_EQ(asked.message, QString());
    EXPECT_EQ(asked.confirmText, QStringLiteral("Delete"));
    EXPECT_EQ(asked.cancelText, QStringLiteral("Cancel"));
    EXPECT_TRUE(asked.destructive);
    EXPECT_EQ(pendingWhileAsked, true);
    EXPECT_FALSE(content->pendingDelete()) << "cancel clears it";
    EXPECT_TRUE(editing.calls.empty());

    confirmations.answer = true;
    content->requestDelete(nodeNamed(board, "Genetics"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmations.requests.size() == 2; }, 3000));
    // A leaf gets the same wording with a count of 0 rather than a shorter question.
    EXPECT_EQ(confirmations.requests.back().title,
              QStringLiteral("Delete \"Genetics\" and all its 0 sub-concepts?"));
    EXPECT_EQ(editing.calls, std::vector<std::string>{"delete " + board["Genetics"].toString()});
    EXPECT_FALSE(content->pendingDelete());
}

TEST_F(CanvasContentTest, ContextMenuForRootAndInnerConcepts) {
    Board board = storeSmallBoard();
    // The course entry names the change it would make, so an excluded concept offers "Include in
    // Course" while the root, left as stored, offers "Exclude from Course".
    restore(board, "Genetics", [](NodeInfo& n) { n.includeInCourse = false; });
    loadAndWait(board.graph.id);
    QMenu* rootMenu = content->makeContextMenu(nodeNamed(board, "Biology"), content);
    // The root has no parent to take a sibling, so "Add Sibling…" is left out. The other entries
    // keep the order they have for an inner concept.
    EXPECT_EQ(menuTexts(rootMenu), (std::vector<std::string>{"Add Child\u2026", "Duplicate",
                                                             "Merge into\u2026", "Detach into New Map", "---",
                                                             "Exclude from Course", "Delete\u2026"}));
    QMenu* menu = content->makeContextMenu(nodeNamed(board, "Genetics"), content);
    EXPECT_EQ(menuTexts(menu), (std::vector<std::string>{"Add Child\u2026", "Add Sibling\u2026", "Duplicate",
                                                         "Merge into\u2026", "Detach into New Map", "---",
                                                         "Include in Course", "Delete\u2026"}));
    EXPECT_TRUE(menuAction(menu, QStringLiteral("Delete\u2026"))->property("destructive").toBool());

    menuAction(menu, QStringLiteral("Include in Course"))->trigger();
    menuAction(menu, QStringLiteral("Duplicate"))->trigger();
    EXPECT_EQ(editing.calls, (std::vector<std::string>{"course " + board["Genetics"].toString(),
                                                       "duplicate " + board["Genetics"].toString()}));
    menuAction(menu, QStringLiteral("Delete\u2026"))->trigger();
    EXPECT_TRUE(content->pendingDelete()) << "the context menu asks first as well";
    // The count stays at the two calls made before: triggering the delete entry only marks the
    // concept as pending, while include and duplicate acted directly.
    EXPECT_TRUE(editing.calls.size() == 2);
}

TEST_F(CanvasContentTest, CardsArePooledWhileScrolling) {
    design.accessibility().setReduceMotion(false);  // cards fade out before they go back
    std::vector<NodeRow> rows = {{"root", "", 0}};
    // The root and its 60 children make 61 nodes in one very wide row, far more than the view can
    // show at once.
    for (int i = 0; i < 60; ++i) rows.push_back({"c" + std::to_string(i), "root", 1});
    const Board board = storeBoard(rows);
    loadAndWait(board.graph.id);
    const std::size_t firstCount = content->cards().size();
    ASSERT_GT(firstCount, 0u);
    ASSERT_LT(firstCount, 61u) << "the wide board is culled";

    QScrollBar* bar = host->horizontalScrollBar();
    std::size_t widgets = 0;
    for (int round = 0; round < 3; ++round) {
        for (int x : {4000, 8000, bar->maximum(), 0}) {
            bar->setValue(x);
            // Cards that scroll out take time to fade, so the number of cards may differ from the
            // number of visible nodes for a while after each jump.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return content->cards().size() == viewport.visibleNodes().size(); }, 3000));
            for (NodeCard* c : content->cards()) {
                // A reused card must stand at its new node's place: its left edge plus half its
                // width has to equal the node's centre, cut to a whole number.
                EXPECT_EQ(c->x() + NodeCard::kWidth / 2, static_cast<int>(model.position(*c->nodeId())->x));
            }
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->pooledCardCount() > 0; }, 3000));
        // The first round visits all four stops and ends back at 0, so it creates as many cards as
        // the route needs. The two later rounds repeat the same route and must not add to that
        // number.
        if (round == 0) widgets = content->cardWidgetCount();
    }
    EXPECT_EQ(content->cardWidgetCount(), widgets) << "later scrolling reuses the pooled cards";
    EXPECT_LT(widgets, 61u) << "fewer cards than nodes";
}

}  // namespace
}  // namespace kelvra::test::canvas
