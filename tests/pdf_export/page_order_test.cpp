// Which concepts get a page and in what order, the path above each, and how the path line is
// divided into link areas.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/services/pdf_export/pdf_export_service.h"
#include "pdf_export/pdf_board_fixture.h"

namespace kelvra {
namespace {

using test::PdfBoard;

// Runs the static page-order, path and link-area functions of PDFExportService on small in-memory
// data, without producing a PDF. Results of depthFirst and ancestors are node pointers, which
// titles() turns into strings so that they compare with plain lists of names. ancestors also needs
// the id map that lookupOf builds. breadcrumbAreas is called in both its forms: with a text and
// its path, and with ready-made pieces that carry their own character counts.
std::vector<std::string> titles(const std::vector<const NodeInfo*>& nodes) {
    std::vector<std::string> out;
    for (const NodeInfo* n : nodes) out.push_back(n->title);
    return out;
}

// The values point into s.nodes, so the snapshot must outlive the map and its node list must not
// grow while the map is in use. If two nodes shared an id, emplace would keep the first.
std::unordered_map<Uuid, const NodeInfo*> lookupOf(const MapSnapshot& s) {
    std::unordered_map<Uuid, const NodeInfo*> out;
    for (const NodeInfo& n : s.nodes) out.emplace(n.id, &n);
    return out;
}

TEST(PdfPageOrder, DepthFirstOldestChildFirstWithoutFlaggedSubtrees) {
    struct Case {
        const char* name;
        std::function<void(PdfBoard&)> build;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"children by creation time, depth first",
         [](PdfBoard& b) {
             // Added against their times, so insertion order alone would put Later before Early.
             // The two children of Early are reversed in the same way, 41 before 40.
             const Uuid later = b.add(b.rootId(), "Later", 20);
             const Uuid early = b.add(b.rootId(), "Early", 10);
             b.add(later, "Later.1", 30);
             b.add(early, "Early.2", 41);
             b.add(early, "Early.1", 40);
         },
         {"Root", "Early", "Early.1", "Early.2", "Later", "Later.1"}},
        {"equal times keep the snapshot's order",
         [](PdfBoard& b) {
             // With equal times the titles are deliberately out of alphabetical order: a tie
             // broken by title would put Alpha first.
             b.add(b.rootId(), "Zeta", 5);
             b.add(b.rootId(), "Alpha", 5);
             b.add(b.rootId(), "Mid", 5);
         },
         {"Root", "Zeta", "Alpha", "Mid"}},
        {"a flagged child is skipped with its whole subtree",
         [](PdfBoard& b) {
             b.add(b.rootId(), "Kept", 1);
             const Uuid flagged = b.add(b.rootId(), "Flagged", 2, NodeState::flagged);
             // Neither this node nor Deeper is flagged itself. They drop out only because the walk
             // doesn't go below Flagged.
             const Uuid below = b.add(flagged, "Below flagged", 3);
             b.add(below, "Deeper", 4);
             b.add(b.rootId(), "Also kept", 5);
         },
         {"Root", "Kept", "Also kept"}},
        {"a flagged root still gets the first page",
         [](PdfBoard& b) {
             // The board holds the root twice, as snapshot().root and as an entry in nodes, so
             // both copies are flagged.
             b.snapshot().root.state = NodeState::flagged;
             b.node(b.rootId()).state = NodeState::flagged;
             b.add(b.rootId(), "Child", 1);
         },
         {"Root", "Child"}},
        {"a concept whose parent is missing gets no page",
         [](PdfBoard& b) {
             b.add(b.rootId(), "Child", 1);
             b.add(Uuid::random(), "Orphan", 2);
         },
         {"Root", "Child"}},
        {"parents forming a loop through the root visit each concept once",
         [](PdfBoard& b) {
             const Uuid child = b.add(b.rootId(), "Child", 1);
             // Now Root is a child of Child as well. The walk meets Root a second time below Child
             // and must end there instead of going round again.
             b.node(b.rootId()).parentId = child;
         },
         {"Root", "Child"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBoard board("Root");
        c.build(board);
        EXPECT_EQ(titles(PDFExportService::depthFirst(board.snapshot())), c.expected);
    }
}

TEST(PdfPageOrder, PathRunsFromTheTopmostConceptFoundDownToTheNode) {
    PdfBoard board("Top");
    const Uuid start = board.add(board.rootId(), "Start", 1);
    const Uuid middle = board.add(start, "Middle", 2);
    const Uuid leaf = board.add(middle, "Leaf", 3);
    const Uuid orphan = board.add(Uuid::random(), "Orphan", 4);
    // Each loop node has to name the other as its parent, so this id is chosen before its node
    // exists. Loop A is then built by hand and given the id, since add() returns an id but can't
    // take one.
    const Uuid loopA = Uuid::random();
    const Uuid loopB = board.add(loopA, "Loop B", 5);
    NodeInfo a = NodeInfo::makeNew("Loop A", loopB, 9, {});
    a.id = loopA;
    board.snapshot().nodes.push_back(a);
    // Built only after the last node is in place, because another push_back could move the nodes
    // and leave the map's pointers dangling.
    const auto lookup = lookupOf(board.snapshot());

    struct Case {
        const char* name;
        Uuid node;
        Uuid rootId;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"up to the root", leaf, board.rootId(), {"Top", "Start", "Middle", "Leaf"}},
        {"stops at the start concept even when it has a parent", leaf, start, {"Start", "Middle", "Leaf"}},
        {"the start concept alone", start, start, {"Start"}},
        {"stops where the parent is missing", orphan, board.rootId(), {"Orphan"}},
        {"a concept that is not in the snapshot has no path", Uuid::random(), board.rootId(), {}},
        {"a loop of parents ends", loopB, board.rootId(), {"Loop A", "Loop B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titles(PDFExportService::ancestors(c.node, lookup, c.rootId)), c.expected);
    }
}

TEST(PdfPageOrder, PathLineAreasAreSharedByUserPerceivedCharacters) {
    const PdfRect line{20, 809.5, 555, 12.5};
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        std::vector<double> widths;
    };
    // A title's width is 555 times its share of all title characters; the separators don't count.
    // AB and ABCD have 2 and 4 of 6, giving 185 and 370. In the code point case the accent and the
    // skin tone join the character before them, so the counts are 1, 1 and 2 of 4.
    const std::vector<Case> cases = {
        {"two titles", {"AB", "ABCD"}, {185, 370}},
        {"an empty title gets a zero-width area", {"", "ABCD"}, {0, 555}},
        {"only empty titles: a sum of 0 counts as 1", {"", ""}, {0, 0}},
        {"one character each, however many code points",
         {"e\xCC\x81", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "ab"},
         {138.75, 138.75, 277.5}},
        {"a lone concept takes the whole line", {"Root"}, {555}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NodeInfo> nodes;
        std::string text;
        for (const std::string& t : c.titles) {
            if (!nodes.empty()) text += " > ";
            text += t;
            nodes.push_back(NodeInfo::makeNew(t, std::nullopt, 0, {}));
        }
        std::vector<const NodeInfo*> path;
        // Pointers are taken in a second loop, once nodes has stopped growing and can no longer
        // reallocate.
        for (const NodeInfo& n : nodes) path.push_back(&n);

        const auto areas = PDFExportService::breadcrumbAreas(text, path, line);
        // Stops the test on a wrong count, as the loop below uses the same index for areas, widths
        // and nodes.
        ASSERT_EQ(areas.size(), c.widths.size());
        // Runs along the line to check that areas touch without gaps: for AB and ABCD they start
        // at 20 and 205.
        double x = line.x;
        for (std::size_t i = 0; i < areas.size(); ++i) {
            EXPECT_DOUBLE_EQ(areas[i].rect.width, c.widths[i]) << i;
            EXPECT_DOUBLE_EQ(areas[i].rect.x, x) << i;
            EXPECT_EQ(areas[i].rect.y, line.y);
            EXPECT_EQ(areas[i].rect.height, line.height);
            EXPECT_EQ(areas[i].targetNodeId, nodes[i].id);
            x += c.widths[i];
        }
    }
}

TEST(PdfPageOrder, AShortenedPathLinesEllipsisTakesItsShareButLeadsNowhere) {
    const PdfRect line{20, 809.5, 555, 12.5};
    const Uuid top = Uuid::random(), near = Uuid::random();
    // The counts add up to 11. The ellipsis has no target and yields no area, yet its 1/11 stays
    // reserved, so the second area starts after 5/11 of the width.
    const auto areas = PDFExportService::breadcrumbAreas(
        std::vector<PDFExportService::PathPiece>{{top, 4}, {std::nullopt, 1}, {near, 6}}, line);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].targetNodeId, top);
    EXPECT_DOUBLE_EQ(areas[0].rect.x, 20);
    EXPECT_DOUBLE_EQ(areas[0].rect.width, 555.0 * 4 / 11);
    EXPECT_EQ(areas[1].targetNodeId, near);
    EXPECT_DOUBLE_EQ(areas[1].rect.x, 20 + 555.0 * 5 / 11);
    EXPECT_DOUBLE_EQ(areas[1].rect.width, 555.0 * 6 / 11);
}

TEST(PdfPageOrder, NoPathLineAreasWithoutTextOrPath) {
    const NodeInfo untitled = NodeInfo::makeNew("", std::nullopt, 0, {});
    const PdfRect line{20, 800, 555, 12};
    // Here the text itself is empty. Two empty titles in the table above still give the text " >
    // ", and so two areas of zero width.
    EXPECT_TRUE(PDFExportService::breadcrumbAreas("", {&untitled}, line).empty());
    EXPECT_TRUE(PDFExportService::breadcrumbAreas("Root", {}, line).empty());
}

}  // namespace
}  // namespace kelvra
