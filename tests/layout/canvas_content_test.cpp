/*
 * Checks the functions that work out a canvas's texts, menus and pop-up positions from plain
 * values. Most tests build a flat list of nodes whose parent links form the tree, hand it to a
 * function and compare titles, labels or identifiers. The subtree functions walk those links
 * downwards, and the merge candidates are what remains of the list once the source's subtree is
 * taken out. Helpers turn nodes and menu entries into strings, so a failed comparison shows
 * readable text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/layout/canvas_content.h"
#include "layout/layout_fixtures.h"

namespace kelvra::test {
namespace {

using canvas::CardMenuAction;
using canvas::ContextMenuAction;

// Links are made by name: a child finds its parent because nodeId gives the same identifier for
// the same name. An empty title falls back to the name, so this helper cannot make a node with an
// empty title.
NodeInfo node(const std::string& name, const std::optional<std::string>& parent = std::nullopt,
              std::string title = "") {
    NodeInfo n;
    n.id = nodeId(name);
    if (parent) n.parentId = nodeId(*parent);
    n.title = title.empty() ? name : std::move(title);
    return n;
}

// Keeps the order of the nodes, so comparisons on the result also check the order.
std::vector<std::string> titles(const std::vector<NodeInfo>& nodes) {
    std::vector<std::string> out;
    for (const NodeInfo& n : nodes) out.push_back(n.title);
    return out;
}

TEST(DisplayTitleTest, DropsTheParentsPrefixExactlyAsWritten) {
    const NodeInfo biology = node("p", std::nullopt, "Biology");
    struct Case {
        std::string title;
        std::string shown;
    };
    // The prefix is the parent's title, a colon and exactly one space, compared with case. Hence
    // "Biology:  Cells" keeps its second space, and "Biology: " leaves an empty string instead of
    // falling back to the full title.
    const std::vector<Case> cases = {
        {"Biology: Cells", "Cells"},
        {"biology: Cells", "biology: Cells"},
        {"Biology:Cells", "Biology:Cells"},
        {"Biology", "Biology"},
        {"Biology: ", ""},
        {"Biology:  Cells", " Cells"},
        {"Cells", "Cells"},
    };
    for (const Case& c : cases) {
        const NodeInfo child = node("c", "p", c.title);
        EXPECT_EQ(canvas::displayTitle(child, &biology), c.shown) << c.title;
    }
    // A parent that is not loaded, or no parent at all: the full title.
    EXPECT_EQ(canvas::displayTitle(node("c", "p", "Biology: Cells"), nullptr), "Biology: Cells");
    // The node has no parent link, so its title stays whole even though the parent passed in would
    // match the prefix.
    EXPECT_EQ(canvas::displayTitle(node("r", std::nullopt, "Biology: Cells"), &biology), "Biology: Cells");
    // The prefix must end on a whole character: a combining accent after it keeps the title.
    const NodeInfo accented = node("c", "p", "Biology: \u0301x");
    EXPECT_EQ(canvas::displayTitle(accented, &biology), "Biology: \u0301x");
}

// root ─ a ─ a1, a2
//      └ b ─ b1
//      c (leaf)
std::vector<NodeInfo> smallBoard() {
    // The order is part of the fixture: the merge tests pick nodes by index, with board[0] the
    // root, board[1] "a" and board[3] the leaf "c".
    return {node("root"),    node("a", "root"), node("b", "root"), node("c", "root"),
            node("a1", "a"), node("a2", "a"),   node("b1", "b")};
}

TEST(SubtreeTest, CountsAndCollectsEveryNodeBelow) {
    const auto board = smallBoard();
    // The count leaves out the node itself: a, b, c, a1, a2 and b1 make six.
    EXPECT_EQ(canvas::descendantCount(nodeId("root"), board), 6);
    EXPECT_EQ(canvas::descendantCount(nodeId("a"), board), 2);
    EXPECT_EQ(canvas::descendantCount(nodeId("c"), board), 0);
    EXPECT_EQ(canvas::descendantCount(nodeId("unknown"), board), 0);

    // Two children and three grandchildren give five.
    const std::vector<NodeInfo> five = {node("r"),       node("x", "r"),  node("y", "r"),
                                        node("x1", "x"), node("x2", "x"), node("y1", "y")};
    EXPECT_EQ(canvas::descendantCount(nodeId("r"), five), 5);

    const auto ids = canvas::subtreeIds(nodeId("a"), board);
    EXPECT_EQ(ids, (std::unordered_set<Uuid>{nodeId("a"), nodeId("a1"), nodeId("a2")}));
    // Unlike the count, the set includes the starting identifier, even when the list has no such
    // node.
    EXPECT_EQ(canvas::subtreeIds(nodeId("x"), {}), std::unordered_set<Uuid>{nodeId("x")});
    EXPECT_EQ(canvas::subtreeIds(nodeId("c"), board), std::unordered_set<Uuid>{nodeId("c")});
}

TEST(SubtreeTest, ParentLinksInALoopEndTheWalk) {
    // p → q → r → p, each counted once.
    const std::vector<NodeInfo> loop = {node("p", "r"), node("q", "p"), node("r", "q")};
    // From p the walk reaches q and then r, whose child is p again. The start is already seen, so
    // the result is 2 and the walk ends.
    EXPECT_EQ(canvas::descendantCount(nodeId("p"), loop), 2);
    EXPECT_EQ(canvas::subtreeIds(nodeId("q"), loop).size(), 3u);
    const std::vector<NodeInfo> self = {node("s", "s")};
    // The node is its own child by its link, yet it does not count as its own descendant.
    EXPECT_EQ(canvas::descendantCount(nodeId("s"), self), 0);
}

TEST(MergeCandidatesTest, LeaveOutTheSourcesOwnSubtree) {
    const auto board = smallBoard();
    EXPECT_TRUE(canvas::mergeCandidates(board[0], board).empty()) << "the root has nowhere to go";
    // A leaf's subtree is just itself, so "c" alone is missing. Its present parent, the root,
    // stays on offer, and the rest keep the order of the board.
    EXPECT_EQ(titles(canvas::mergeCandidates(board[3], board)),
              (std::vector<std::string>{"root", "a", "b", "a1", "a2", "b1"}));
    // Taking out "a" takes a1 and a2 with it, while b1 from the neighbouring branch stays.
    EXPECT_EQ(titles(canvas::mergeCandidates(board[1], board)),
              (std::vector<std::string>{"root", "b", "c", "b1"}));
}

TEST(MergeCandidatesTest, FilterByTitleIgnoresCaseAndSurroundingSpace) {
    const std::vector<NodeInfo> candidates = {
        node("1", std::nullopt, "Cell membrane"), node("2", std::nullopt, "Mitochondria"),
        node("3", std::nullopt, "Eukaryotic cells"), node("4", std::nullopt, "Cellular respiration")};
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // The trimmed query is looked up as one piece of text anywhere in the title, not word by word:
    // "c cell" matches across the space in "Eukaryotic cells". A query of white space alone
    // becomes empty and keeps the whole list.
    const std::vector<Case> cases = {
        {"", {"Cell membrane", "Mitochondria", "Eukaryotic cells", "Cellular respiration"}},
        {"  \n ", {"Cell membrane", "Mitochondria", "Eukaryotic cells", "Cellular respiration"}},
        {"  CELL  ", {"Cell membrane", "Eukaryotic cells", "Cellular respiration"}},
        {"c cell", {"Eukaryotic cells"}},
        {"mito", {"Mitochondria"}},
        {"zebra", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titles(canvas::filterByTitle(candidates, c.query)), c.expected) << '"' << c.query << '"';
    }
    EXPECT_TRUE(canvas::filterByTitle({}, "").empty());
}

TEST(CanvasTextsTest, LabelsAndTitles) {
    EXPECT_EQ(canvas::accessibilityLabel(3), "Knowledge map canvas, 3 concepts");
    EXPECT_EQ(canvas::accessibilityLabel(1), "Knowledge map canvas, 1 concepts");
    EXPECT_EQ(canvas::accessibilityLabel(0), "Empty knowledge map canvas");

    // The three flags stand for generating, flagged and dimmed, and their words follow the title
    // in that order whichever of them are set.
    EXPECT_EQ(canvas::cardAccessibilityLabel("Cells", false, false, false), "Cells");
    EXPECT_EQ(canvas::cardAccessibilityLabel("Cells", true, true, false),
              "Cells, Generating, Flagged as incorrect");
    EXPECT_EQ(canvas::cardAccessibilityLabel("Cells", false, true, true),
              "Cells, Flagged as incorrect, Dimmed");
    EXPECT_EQ(canvas::cardAccessibilityLabel("Cells", true, false, true), "Cells, Generating, Dimmed");

    // A count of zero still gets the full sentence, and quotation marks inside a title are passed
    // through unchanged.
    EXPECT_EQ(canvas::deleteConfirmationTitle("Cells", 0), "Delete \"Cells\" and all its 0 sub-concepts?");
    EXPECT_EQ(canvas::deleteConfirmationTitle("A \"quoted\" one", 12),
              "Delete \"A \"quoted\" one\" and all its 12 sub-concepts?");

    // With the first argument true, the count has no effect on the text. With it false, a count of
    // zero gives "(optional)" in place of a number.
    EXPECT_EQ(canvas::skillsToggleText(false, 0), "Skills (optional)");
    EXPECT_EQ(canvas::skillsToggleText(false, 2), "Skills (2)");
    EXPECT_EQ(canvas::skillsToggleText(true, 0), "Skills \u25B4");
    EXPECT_EQ(canvas::skillsToggleText(true, 3), "Skills \u25B4");
}

std::vector<std::string> labels(const std::vector<canvas::CardMenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.label);
    return out;
}

TEST(CardMenuTest, EntriesFollowChildrenParentAndDetailModel) {
    const NodeInfo root = node("root");
    const NodeInfo inner = node("a", "root");
    struct Case {
        const char* what;
        // This is a reference, so the node must outlive the table; root and inner are locals for
        // that reason. A temporary from node() would leave it dangling.
        const NodeInfo& node;
        bool hasChildren;
        bool collapsed;
        bool detail;
        std::vector<std::string> expected;
    };
    // Three conditions combine: the collapse or expand entry needs children, "Add Sibling…" needs
    // a parent, and everything except collapse or expand needs the detail flag. A leaf without
    // that flag therefore gets an empty menu.
    const std::vector<Case> cases = {
        {"inner node with children",
         inner,
         true,
         false,
         true,
         {"Collapse Subtree", "Add Child\u2026", "Add Sibling\u2026", "Duplicate", "Merge into\u2026",
          "Detach into New Map", "Delete\u2026"}},
        {"collapsed",
         inner,
         true,
         true,
         true,
         {"Expand Subtree", "Add Child\u2026", "Add Sibling\u2026", "Duplicate", "Merge into\u2026",
          "Detach into New Map", "Delete\u2026"}},
        {"leaf root",
         root,
         false,
         false,
         true,
         {"Add Child\u2026", "Duplicate", "Merge into\u2026", "Detach into New Map", "Delete\u2026"}},
        {"no detail model", inner, true, true, false, {"Expand Subtree"}},
        {"leaf without detail model", inner, false, false, false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(labels(canvas::cardMenuEntries(c.node, c.hasChildren, c.collapsed, c.detail)), c.expected)
            << c.what;
    }
}

TEST(ContextMenuTest, OrderForRootAndInnerConcepts) {
    NodeInfo root = node("root");
    NodeInfo inner = node("a", "root");
    // Set only here, so that the two nodes show both wordings: the root keeps the default and gets
    // "Exclude from Course".
    inner.includeInCourse = false;
    // Folds action, label and the destructive mark into one string per entry, so a single list
    // comparison covers all three. A divider's label is not looked at.
    auto describe = [](const std::vector<canvas::ContextMenuEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) {
            out.push_back(e.action == ContextMenuAction::divider ? "---"
                                                                 : e.label + (e.destructive ? " (!)" : ""));
        }
        return out;
    };
    EXPECT_EQ(
        describe(canvas::contextMenuEntries(root, true)),
        (std::vector<std::string>{"Add Child\u2026", "Duplicate", "Merge into\u2026", "Detach into New Map",
                                  "---", "Exclude from Course", "Delete\u2026 (!)"}));
    EXPECT_EQ(
        describe(canvas::contextMenuEntries(inner, true)),
        (std::vector<std::string>{"Add Child\u2026", "Add Sibling\u2026", "Duplicate", "Merge into\u2026",
                                  "Detach into New Map", "---", "Include in Course", "Delete\u2026 (!)"}));
    // The second argument controls just the course entry; the divider stays in front of the delete
    // entry without it.
    EXPECT_EQ(
        describe(canvas::contextMenuEntries(inner, false)),
        (std::vector<std::string>{"Add Child\u2026", "Add Sibling\u2026", "Duplicate", "Merge into\u2026",
                                  "Detach into New Map", "---", "Delete\u2026 (!)"}));
}

TEST(PopupPlacementTest, BesideTheCardInsideTheView) {
    // A card at (1000, 400), 180 × 60; a pop-up 300 × 200; a gap of 12.
    const CanvasRect card{1000, 400, 180, 60};
    const CanvasSize popup{300, 200};
    struct Row {
        const char* name;
        CanvasRect visible;
        CanvasPoint at;
    };
    // On the right, x = 1000 + 180 + 12 = 1192, and centring on the card gives y = 430 - 100 =
    // 330. If 1192 + 300 passes the view's right edge, the left side is tried: 1000 - 12 - 300 =
    // 688. When that is outside too, the pop-up is pushed back in from the right: 1320 - 300 =
    // 1020. An empty view sets no limits.
    const Row rows[] = {
        {"room on the right", {800, 200, 1000, 700}, {1192, 330}},
        {"the right edge is near: left of the card", {600, 200, 800, 700}, {688, 330}},
        {"near the top: moved down into the view", {800, 360, 1000, 700}, {1192, 360}},
        {"near the bottom: moved up", {800, 0, 1000, 500}, {1192, 300}},
        {"no room either side: inside the view", {900, 200, 420, 700}, {1020, 330}},
        {"no view reported yet", {0, 0, 0, 0}, {1192, 330}},
    };
    for (const Row& r : rows) {
        const CanvasPoint at = canvas::besideCard(card, popup, r.visible, 12);
        EXPECT_EQ(at, r.at) << r.name;
        const CanvasRect placed{at.x, at.y, popup.width, popup.height};
        if (!r.visible.isEmpty()) {
            EXPECT_TRUE(r.visible.contains(placed)) << r.name << ": outside the view";
        }
        // The row is recognised by its name, so rewording "no room" would make this check apply to
        // the one case where covering the card is expected.
        if (std::string(r.name).find("no room") == std::string::npos) {
            EXPECT_FALSE(placed.intersects(card)) << r.name << ": covers the card";
        }
    }
}

}  // namespace
}  // namespace kelvra::test
