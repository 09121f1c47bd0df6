// The produced document read back by poppler: its pages, their texts and their links.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/services/pdf_export/pdf_export_service.h"
#include "pdf_export/pdf_board_fixture.h"
#include "pdf_export/pdf_reading.h"

namespace kelvra {
namespace {

using test::findWord;
using test::linkAt;
using test::linkOver;
using test::PdfBoard;
using test::ReadDocument;
using test::ReadPage;

constexpr const char* kBackLink = "← Back to Graph Overview";

// Root with three children, the middle one flagged with two concepts below it; a note on the
// root and an empty one on the first child.
struct FamilyBoard {
    PdfBoard board{"Root"};
    Uuid child, flagged, sibling;

    FamilyBoard() {
        child = board.add(board.rootId(), "Child", 1, NodeState::expanded, "Body of the child");
        flagged = board.add(board.rootId(), "Flagged", 2, NodeState::flagged, "Not for print");
        const Uuid hidden = board.add(flagged, "Hidden one", 3);
        board.add(hidden, "Hidden two", 4);
        sibling = board.add(board.rootId(), "Sibling", 5);
        board.note(board.rootId(), "Remember the roots");
        board.note(child, "");
    }
};

ReadDocument exported(PdfBoard& board) {
    return test::readPdf(PDFExportService{}.makePDF(board.snapshot()));
}

bool has(const ReadPage& page, const std::string& text) {
    return page.text.find(text) != std::string::npos;
}

TEST(PdfDocument, OneA4PageForEachVisibleConceptInPageOrder) {
    FamilyBoard family;
    const ReadDocument doc = exported(family.board);
    ASSERT_TRUE(doc.loaded);
    ASSERT_EQ(doc.pages.size(), 3u);
    for (const ReadPage& page : doc.pages) {
        EXPECT_DOUBLE_EQ(page.width, 595);
        EXPECT_DOUBLE_EQ(page.height, 842);
        EXPECT_FALSE(has(page, "Flagged"));
        EXPECT_FALSE(has(page, "Hidden"));
        EXPECT_FALSE(has(page, "Not for print"));
    }
    EXPECT_FALSE(has(doc.pages[0], "Root >"));
    EXPECT_TRUE(has(doc.pages[1], "Root > Child"));
    EXPECT_TRUE(has(doc.pages[2], "Root > Sibling"));
}

TEST(PdfDocument, PagesShowPathTitleDepthExplanationSubConceptsAndNote) {
    FamilyBoard family;
    const ReadDocument doc = exported(family.board);
    ASSERT_EQ(doc.pages.size(), 3u);

    const ReadPage& root = doc.pages[0];
    for (const char* text : {"Depth 0", "(No content yet.)", "Sub-concepts", "• Child", "• Sibling",
                             "My Notes", "Remember the roots", kBackLink}) {
        EXPECT_TRUE(has(root, text)) << text;
    }
    // The title stands below the path line, large, with the depth badge on the right.
    const auto* title = findWord(root, "Root", 1);  // the first is the path line's
    const auto* badge = findWord(root, "Depth");
    ASSERT_TRUE(title && badge);
    EXPECT_GT(title->y2 - title->y1, 20);
    EXPECT_GE(badge->x1, 515);
    EXPECT_LE(badge->x2, 575.5);

    const ReadPage& child = doc.pages[1];
    for (const char* text : {"Root > Child", "Depth 1", "Body of the child", kBackLink}) {
        EXPECT_TRUE(has(child, text)) << text;
    }
    // No visible sub-concepts and an empty note: neither heading nor box.
    for (const char* text : {"Sub-concepts", "•", "My Notes", "(No content yet.)"}) {
        EXPECT_FALSE(has(child, text)) << text;
    }

    const ReadPage& sibling = doc.pages[2];
    EXPECT_TRUE(has(sibling, "(No content yet.)"));
    EXPECT_FALSE(has(sibling, "My Notes"));
}

TEST(PdfDocument, LinksLeadToThePagesOfTheConceptsTheyName) {
    FamilyBoard family;
    const ReadDocument doc = exported(family.board);
    ASSERT_EQ(doc.pages.size(), 3u);

    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        SCOPED_TRACE(i);
        const auto* back = linkOver(doc.pages[i], 20, 20, 575, 34);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->targetPage, 0);
        EXPECT_TRUE(back->destIsXYZ);
        EXPECT_DOUBLE_EQ(back->destLeft, 0);
        EXPECT_DOUBLE_EQ(back->destTop, 842);
    }

    // Each sub-concept line jumps to its concept's page; the flagged concept takes no page.
    const ReadPage& root = doc.pages[0];
    struct Line {
        const char* word;
        int page;
    };
    for (const Line line : {Line{"Child", 1}, Line{"Sibling", 2}}) {
        const auto* word = findWord(root, line.word);
        ASSERT_NE(word, nullptr) << line.word;
        const auto* link = linkAt(root, (word->x1 + word->x2) / 2, (word->y1 + word->y2) / 2);
        ASSERT_NE(link, nullptr) << line.word;
        EXPECT_EQ(link->targetPage, line.page) << line.word;
        EXPECT_DOUBLE_EQ(link->destTop, 842);
        EXPECT_DOUBLE_EQ(link->x1, 20);
        EXPECT_DOUBLE_EQ(link->x2, 575);
    }

    // The path line of the child: "Root" and "Child" share the line's width 4 : 5.
    const ReadPage& child = doc.pages[1];
    const auto* rootArea = linkAt(child, 21, 815);
    const auto* childArea = linkAt(child, 574, 815);
    ASSERT_TRUE(rootArea && childArea);
    EXPECT_EQ(rootArea->targetPage, 0);
    EXPECT_EQ(childArea->targetPage, 1);
    EXPECT_NEAR(rootArea->x2, 20 + 555.0 * 4 / 9, 0.01);
    EXPECT_NEAR(childArea->x1, rootArea->x2, 0.01);
    EXPECT_EQ(child.links.size(), 3u);  // back link and two path segments
}

TEST(PdfDocument, PathLineAreasFollowTheTitlesCharacterCounts) {
    struct Case {
        const char* name;
        const char* rootTitle;
        const char* childTitle;
        double rootWidth;
    };
    for (const Case c :
         {Case{"AB and ABCD", "AB", "ABCD", 185}, Case{"an empty root title", "", "ABCD", 0}}) {
        SCOPED_TRACE(c.name);
        PdfBoard board(c.rootTitle);
        board.add(board.rootId(), c.childTitle, 1);
        const ReadDocument doc = exported(board);
        ASSERT_EQ(doc.pages.size(), 2u);
        const ReadPage& page = doc.pages[1];
        const auto* own = linkAt(page, 574, 815);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->targetPage, 1);
        EXPECT_NEAR(own->x1, 20 + c.rootWidth, 0.01);
        EXPECT_NEAR(own->x2, 575, 0.01);
        const auto* top = linkOver(page, 20, own->y1, 20 + c.rootWidth, own->y2);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->targetPage, 0);
    }
}

// A path too long for its line stays one line: the top concept, an ellipsis (no link) and the
// nearest concepts, the page's own concept last and linked to its page; a title too long for
// the line beside the top concept is shortened after an ellipsis.
TEST(PdfDocument, APathTooLongForItsLineKeepsTheTopAndTheNearestConceptsOnOneLine) {
    struct Case {
        const char* name;
        int depth;              // concepts in the chain below the root
        std::string lastTitle;  // the deepest concept's title
        bool topShown;          // "Root" leads the line
        const char* nearWord;   // a word of the deepest concept's title that must show
    };
    const std::vector<Case> cases = {
        {"sixty levels", 60, "Level 60", true, "60"},
        {"a title of 10,000 characters", 1, std::string(10'000, 'W'), false, nullptr},
        {"sixty levels ending in a long title", 60, "Final " + std::string(300, 'W'), false, "Final"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBoard board("Root");
        Uuid parent = board.rootId();
        for (int i = 1; i <= c.depth; ++i)
            parent = board.add(parent, i == c.depth ? c.lastTitle : "Level " + std::to_string(i), i);
        const ReadDocument doc = exported(board);
        ASSERT_TRUE(doc.loaded);
        const int ownPage = c.depth;  // a chain: one page per concept
        ASSERT_GT(static_cast<int>(doc.pages.size()), ownPage);
        const ReadPage& page = doc.pages[static_cast<std::size_t>(ownPage)];

        // Every word of the path line stands on one line at the top.
        std::vector<const test::ReadTextBox*> line;
        for (const auto& word : page.words) {
            if (word.y1 > 805) line.push_back(&word);
        }
        ASSERT_FALSE(line.empty());
        for (const auto* word : line) EXPECT_NEAR(word->y1, line.front()->y1, 1) << word->text;
        EXPECT_TRUE(has(page, "\u2026"));
        if (c.topShown) {
            EXPECT_EQ(line.front()->text, "Root");
            const auto* top = linkAt(page, 21, 815);
            ASSERT_NE(top, nullptr);
            EXPECT_EQ(top->targetPage, 0);
        } else {
            EXPECT_EQ(linkAt(page, 21, 815), nullptr) << "the ellipsis leads nowhere";
        }
        if (c.nearWord) {
            EXPECT_TRUE(
                std::any_of(line.begin(), line.end(), [&](auto* w) { return w->text == c.nearWord; }));
        }
        const auto* own = linkAt(page, 574, 815);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->targetPage, ownPage);
        int pathLinks = 0;
        for (const auto& link : page.links) pathLinks += link.y1 > 790 ? 1 : 0;
        EXPECT_LT(pathLinks, 20);
        for (const auto& link : page.links) EXPECT_LT(link.x2, 575.01);
    }
}

TEST(PdfDocument, OnePageBoardLinksToItself) {
    PdfBoard board("Alone", "Only concept.");
    const ReadDocument doc = exported(board);
    ASSERT_EQ(doc.pages.size(), 1u);
    const ReadPage& page = doc.pages[0];
    EXPECT_FALSE(has(page, "Sub-concepts"));
    EXPECT_TRUE(has(page, "Alone"));
    ASSERT_EQ(page.links.size(), 2u);
    for (const auto& link : page.links) EXPECT_EQ(link.targetPage, 0);
    const auto* path = linkAt(page, 300, 815);
    ASSERT_NE(path, nullptr);
    EXPECT_DOUBLE_EQ(path->x1, 20);
    EXPECT_DOUBLE_EQ(path->x2, 575);
}

TEST(PdfDocument, ConceptsMadeAtTheSameTimeKeepTheSnapshotsOrder) {
    PdfBoard board("Root");
    for (const char* title : {"Zeta", "Alpha", "Mid"}) board.add(board.rootId(), title, 7);
    const ReadDocument doc = exported(board);
    ASSERT_EQ(doc.pages.size(), 4u);
    EXPECT_TRUE(has(doc.pages[1], "Root > Zeta"));
    EXPECT_TRUE(has(doc.pages[2], "Root > Alpha"));
    EXPECT_TRUE(has(doc.pages[3], "Root > Mid"));
    // The lines under "Sub-concepts" run top to bottom in the same order, each to its page.
    double above = 842;
    int page = 1;
    for (const char* title : {"Zeta", "Alpha", "Mid"}) {
        const auto* word = findWord(doc.pages[0], title);
        ASSERT_NE(word, nullptr) << title;
        EXPECT_LT(word->y2, above) << title;
        above = word->y1;
        const auto* link = linkAt(doc.pages[0], word->x1 + 1, (word->y1 + word->y2) / 2);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->targetPage, page++) << title;
    }
}

}  // namespace
}  // namespace kelvra
