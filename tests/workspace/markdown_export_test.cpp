/*
 * Compares the exporter's Markdown with complete expected texts, so a stray blank line or trailing
 * space fails as surely as a missing concept. Boards are built through an `ExportStore`, whose
 * `add` takes a title, a parent, a number that decides the order among siblings, and an optional
 * edit of the concept. The export then starts at the board's root or at a given concept.
 */
#include <gtest/gtest.h>

#include "export_store_fixture.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

// B is flagged, so it is left out together with its unflagged child. R's note follows R's
// explanation as a quotation, ahead of the first child.
TEST(MarkdownExport, TheWorkedExampleLineByLine) {
    ExportStore s;
    NodeInfo r = s.add("R", nullptr, 0, [](NodeInfo& n) { n.content = "Intro"; });
    s.add("A", &r, 1, [](NodeInfo& n) { n.content = "Text A"; });
    NodeInfo b = s.add("B", &r, 2, [](NodeInfo& n) { n.state = NodeState::flagged; });
    s.add("Below B", &b, 3, [](NodeInfo& n) { n.content = "never written"; });
    s.notes->upsert(r.id, "Mine");
    const KnowledgeGraphInfo board = s.board(r);

    EXPECT_EQ(s.exporter.exportMarkdown(board.id),
              "# R\n"
              "\n"
              "Intro\n"
              "\n"
              "> Mine\n"
              "\n"
              "## A\n"
              "\n"
              "Text A\n");
    // The count covers all four concepts of the board, although only R and A are written.
    EXPECT_EQ(s.traces.back(), "🔀 [EXPORT] Markdown: 4 nodes, root=R");
}

TEST(MarkdownExport, LevelsFlagsNotesAndExplanations) {
    struct Case {
        const char* name;
        // Builds the board; returns the start concept (none: the board's root).
        std::function<std::optional<Uuid>(ExportStore&, const NodeInfo& root)> build;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a start below the root is level one, whatever its depth",
         [](ExportStore& s, const NodeInfo& root) -> std::optional<Uuid> {
             // A1 lies two levels below the root yet gets one "#", and its child two: levels count
             // from the start concept.
             NodeInfo a = s.add("A", &root, 1);
             NodeInfo a1 = s.add("A1", &a, 2);
             s.add("A11", &a1, 3);
             return a1.id;
         },
         "# A1\n\n## A11\n"},
        {"five and more levels down are all level six",
         [](ExportStore& s, const NodeInfo& root) -> std::optional<Uuid> {
             NodeInfo at = root;
             // Each new concept becomes the parent of the next, which makes a chain. L5 is at
             // level 1 + 5 = 6; L6 and L7 would be 7 and 8 and are held at six, the deepest
             // heading Markdown has.
             for (int i = 1; i <= 7; ++i) at = s.add("L" + std::to_string(i), &at, i);
             return std::nullopt;
         },
         "# Root\n\n## L1\n\n### L2\n\n#### L3\n\n##### L4\n\n###### L5\n\n###### L6\n\n###### L7\n"},
        {"a flagged start is written, flagged concepts below it are not",
         [](ExportStore& s, const NodeInfo& root) -> std::optional<Uuid> {
             NodeInfo f = s.add("F", &root, 1, [](NodeInfo& n) { n.state = NodeState::flagged; });
             // G takes its unflagged child G1 out with it, while H, directly under the flagged
             // start, stays.
             NodeInfo g = s.add("G", &f, 2, [](NodeInfo& n) { n.state = NodeState::flagged; });
             s.add("G1", &g, 3);
             s.add("H", &f, 4);
             return f.id;
         },
         "# F\n\n## H\n"},
        {"an empty explanation and an empty note",
         [](ExportStore& s, const NodeInfo& root) -> std::optional<Uuid> {
             // The empty explanation adds no paragraph, but the empty note still gives a quotation
             // line, "> " with its trailing space.
             NodeInfo e = s.add("E", &root, 1, [](NodeInfo& n) { n.content = ""; });
             s.notes->upsert(e.id, "");
             return e.id;
         },
         "# E\n\n> \n"},
        {"a note ending in a line feed ends with an empty quotation line",
         [](ExportStore& s, const NodeInfo& root) -> std::optional<Uuid> {
             // Splitting at line feeds gives "one", "", "two" and "", hence four quotation lines.
             s.notes->upsert(root.id, "one\n\ntwo\n");
             return std::nullopt;
         },
         "# Root\n\n> one\n> \n> two\n> \n"},
        {"a carriage return and line feed stay inside the quotation line",
         [](ExportStore& s, const NodeInfo& root) -> std::optional<Uuid> {
             // Only the lone line feed after "b" splits, giving the two pieces "a\r\nb" and
             // "c\r\n".
             s.notes->upsert(root.id, "a\r\nb\nc\r\n");
             return std::nullopt;
         },
         "# Root\n\n> a\r\nb\n> c\r\n\n"},
        {"an explanation is written as it stands, then the note, then the children",
         [](ExportStore& s, const NodeInfo& root) -> std::optional<Uuid> {
             NodeInfo c =
                 s.add("C", &root, 1, [](NodeInfo& n) { n.content = "* one\n\n[link](https://x.org)"; });
             s.notes->upsert(c.id, "mine");
             s.add("C1", &c, 2);
             return c.id;
         },
         "# C\n\n* one\n\n[link](https://x.org)\n\n> mine\n\n## C1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportStore s;
        NodeInfo root = s.add("Root", nullptr, 0);
        const KnowledgeGraphInfo board = s.board(root);
        const std::optional<Uuid> start = c.build(s, root);
        EXPECT_EQ(s.exporter.exportMarkdown(board.id, start), c.expected);
    }
}

// Late is added first but has the higher number, 9 against 1, so Early leads. Early's child,
// number 11, still comes before Late: a branch is finished before the next sibling starts.
TEST(MarkdownExport, ChildrenFollowTheirParentOldestFirstDepthFirst) {
    ExportStore s;
    NodeInfo root = s.add("Root", nullptr, 0);
    NodeInfo late = s.add("Late", &root, 9);
    NodeInfo early = s.add("Early", &root, 1);
    s.add("Late's child", &late, 10);
    s.add("Early's child", &early, 11);
    const KnowledgeGraphInfo board = s.board(root);

    EXPECT_EQ(s.exporter.exportMarkdown(board.id),
              "# Root\n\n## Early\n\n### Early's child\n\n## Late\n\n### Late's child\n");
}

}  // namespace
