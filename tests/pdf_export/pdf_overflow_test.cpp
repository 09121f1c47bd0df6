// Text that does not fit on one page, and input a board should never hold but may: every case
// still gives a whole, valid document, with nothing drawn over the back link.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "data/services/pdf_export/pdf_export_service.h"
#include "pdf_export/pdf_board_fixture.h"
#include "pdf_export/pdf_reading.h"

namespace kelvra {
namespace {

using test::findWord;
using test::linkAt;
using test::PdfBoard;
using test::ReadDocument;
using test::ReadPage;

// The back link's text as it comes back split at spaces; a change of its wording has to be
// repeated here.
const std::set<std::string> kBackLinkWords = {"←", "Back", "to", "Graph", "Overview"};

// "<prefix>1 <prefix>2 … <prefix>count", each word once, so a lost word shows.
std::string numberedWords(const std::string& prefix, int count, const char* separator = " ") {
    std::string out;
    for (int i = 1; i <= count; ++i) out += (i > 1 ? separator : "") + prefix + std::to_string(i);
    return out;
}

// Words of all pages fall into one set, so a word that was lost shows but one drawn twice does
// not.
std::set<std::string> wordsOf(const ReadDocument& doc) {
    std::set<std::string> out;
    for (const ReadPage& p : doc.pages) {
        for (const auto& w : p.words) out.insert(w.text);
    }
    return out;
}

// Below y = 40 only the back link stands, and it stands on every page, leading to the first.
void expectFootIsOnlyTheBackLink(const ReadDocument& doc) {
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        const ReadPage& page = doc.pages[i];
        for (const auto& w : page.words) {
            // Word boxes are measured from the foot of the page. A word whose lower edge is under
            // 40 must be part of the back link and lie between 20 and 35, which catches body text
            // that runs down into it.
            if (w.y1 < 40) {
                EXPECT_TRUE(kBackLinkWords.count(w.text)) << w.text;
                EXPECT_GE(w.y1, 20) << w.text;
                EXPECT_LE(w.y2, 35) << w.text;
            }
        }
        // The height 27 is the middle of the link's line, and x = 300 lies well to the right of
        // its words, so the link has to cover the line and not just the text.
        const auto* back = linkAt(page, 300, 27);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->targetPage, 0);
    }
}

TEST(PdfOverflow, LongExplanationAndNoteContinueOnFollowOnPages) {
    PdfBoard board("Root");
    // The prefixes w and n keep explanation and note apart when the words are read back. The
    // note's words are separated by line feeds, so they make 400 lines.
    const Uuid long_ = board.add(board.rootId(), "Long", 1, NodeState::expanded, numberedWords("w", 2500));
    board.note(long_, numberedWords("n", 400, "\n"));
    board.add(board.rootId(), "After", 2, NodeState::expanded, "Short.");
    const std::string bytes = PDFExportService{}.makePDF(board.snapshot());
    const ReadDocument doc = test::readPdf(bytes);
    ASSERT_TRUE(doc.loaded);
    // The root and the concept After take a page each, which leaves at least four for the long
    // one.
    ASSERT_GE(doc.pages.size(), 6u);

    // Nothing is lost.
    const std::set<std::string> words = wordsOf(doc);
    // ASSERT ends the test at the first missing word, where EXPECT could report thousands.
    for (int i = 1; i <= 2500; ++i) ASSERT_TRUE(words.count("w" + std::to_string(i))) << "w" << i;
    for (int i = 1; i <= 400; ++i) ASSERT_TRUE(words.count("n" + std::to_string(i))) << "n" << i;

    // Follow-on pages carry the concept's path line; the next concept starts on a page of its own.
    const std::size_t last = doc.pages.size() - 1;
    for (std::size_t i = 1; i < last; ++i)
        EXPECT_NE(doc.pages[i].text.find("Root > Long"), std::string::npos) << i;
    EXPECT_NE(doc.pages[last].text.find("Root > After"), std::string::npos);

    // Links lead to each concept's first page.
    const ReadPage& root = doc.pages[0];
    for (const auto& [title, page] : {std::pair{"Long", 1}, std::pair{"After", static_cast<int>(last)}}) {
        const auto* word = findWord(root, title);
        ASSERT_NE(word, nullptr) << title;
        // One point in from the word's left edge and halfway up its box is a spot inside the title
        // as drawn in the root's list.
        const auto* link = linkAt(root, word->x1 + 1, (word->y1 + word->y2) / 2);
        ASSERT_NE(link, nullptr) << title;
        EXPECT_EQ(link->targetPage, page) << title;
    }
    expectFootIsOnlyTheBackLink(doc);

    // The note's boxes never reach below y = 50; the note's lines stand inside them.
    for (std::size_t i = 1; i < last; ++i) {
        // The edges of the box are not in the extracted text, so each page is rendered and its
        // long horizontal lines are measured. The limit is 49 because a line at y = 50 may be
        // measured as 49.5.
        for (double rule : test::ruleHeights(test::renderPage(bytes, static_cast<int>(i)))) {
            EXPECT_GE(rule, 49) << "page " << i;
        }
        for (const auto& w : doc.pages[i].words) {
            // On these pages a small n begins only the note's own words: the explanation uses w,
            // and the label and titles begin with capitals.
            if (w.text.starts_with("n")) {
                EXPECT_GE(w.y1, 50) << w.text;
            }
        }
    }
}

// The explanation's end walks down the page line by line, past where the note still fits, past
// where the explanation itself fits: the note is drawn once, whole, and never over the back link.
TEST(PdfOverflow, NotesBoxMovesOnRatherThanReachTheBackLink) {
    for (int lines = 44; lines <= 60; ++lines) {
        SCOPED_TRACE(std::to_string(lines) + " lines of explanation");
        PdfBoard board("Root");
        // One word to a line, so each round of the loop moves the end of the explanation down by
        // exactly one line.
        const Uuid child =
            board.add(board.rootId(), "Child", 1, NodeState::expanded, numberedWords("line", lines, "\n"));
        board.note(child, "Short note");
        const std::string bytes = PDFExportService{}.makePDF(board.snapshot());
        const ReadDocument doc = test::readPdf(bytes);
        ASSERT_TRUE(doc.loaded);

        int labels = 0;
        for (std::size_t i = 0; i < doc.pages.size(); ++i) {
            const ReadPage& page = doc.pages[i];
            // Adds one for a page that holds the label, however often it stands there. The total
            // of 1 below thus rules out both a lost note and one continued under a second label.
            labels += page.text.find("My Notes") != std::string::npos;
            const std::vector<double> rules = test::ruleHeights(test::renderPage(bytes, static_cast<int>(i)));
            for (double rule : rules) EXPECT_GE(rule, 49) << "page " << i;
        }
        EXPECT_EQ(labels, 1);
        // The last numbered line is the one that would go missing if the explanation were cut to
        // make room for the note.
        EXPECT_TRUE(wordsOf(doc).count("line" + std::to_string(lines)));
        expectFootIsOnlyTheBackLink(doc);
    }
}

TEST(PdfOverflow, UnusualInputStillGivesAWholeDocument) {
    std::string megabyte;
    while (megabyte.size() < 1'000'000) megabyte += "lorem ipsum dolor sit amet ";
    // Stands at the very end, so finding it shows that the text was drawn to its end. The phrase
    // has 27 characters, so 37,038 repeats come before it.
    megabyte += "FinalWord";

    // `build` fills a fresh board that already holds Root, and `check` looks at the document read
    // back from it. What holds for every case, such as page size and back link, is tested in the
    // loop at the end.
    struct Case {
        const char* name;
        std::function<void(PdfBoard&)> build;
        std::function<void(const ReadDocument&)> check;
    };
    // Finds text only where it is read back in one piece: a phrase broken over two lines or pages
    // does not match, so the phrases looked for are short.
    const auto hasText = [](const ReadDocument& doc, const std::string& text) {
        return test::allText(doc).find(text) != std::string::npos;
    };
    const std::vector<Case> cases = {
        {"a 10,000-character title is cut, on its page and in its parent's list",
         [](PdfBoard& b) { b.add(b.rootId(), std::string(10'000, 'W'), 1); },
         [](const ReadDocument& doc) {
             ASSERT_EQ(doc.pages.size(), 2u);
             for (const ReadPage& page : doc.pages) {
                 // Counts each W on the page, in whichever line it stands. The range demands that
                 // a good part of the title is left but far less than its 10,000 letters.
                 const auto ws = std::count(page.text.begin(), page.text.end(), 'W');
                 EXPECT_GE(ws, 400);
                 EXPECT_LE(ws, 1200);
                 EXPECT_NE(page.text.find("\u2026"), std::string::npos);
             }
         }},
        {"a 1 MB explanation",
         [&](PdfBoard& b) { b.add(b.rootId(), "Big", 1, NodeState::expanded, megabyte); },
         [&](const ReadDocument& doc) {
             EXPECT_GT(doc.pages.size(), 100u);
             EXPECT_TRUE(hasText(doc, "FinalWord"));
         }},
        {"right-to-left text",
         [](PdfBoard& b) {
             b.add(b.rootId(), "שלום עולם", 1, NodeState::expanded, "مرحبا بالعالم and more");
         },
         [&](const ReadDocument& doc) {
             EXPECT_EQ(doc.pages.size(), 2u);
             // Only the Latin tail is looked for; the right-to-left words themselves are not
             // compared.
             EXPECT_TRUE(hasText(doc, "and more"));
         }},
        {"emoji",
         [](PdfBoard& b) {
             b.add(b.rootId(), "🌱 Growth 👍🏽", 1, NodeState::expanded, "Plants 🌿 grow");
         },
         [&](const ReadDocument& doc) {
             EXPECT_EQ(doc.pages.size(), 2u);
             EXPECT_TRUE(hasText(doc, "Growth"));
         }},
        {"NUL and other control characters",
         [](PdfBoard& b) {
             // The explicit lengths keep the NUL, at which a plain literal would end: 7 for the
             // title, 8 for the text. The text's literal is split after \x07 because d and e are
             // hex digits and would be read as part of the escape.
             b.add(b.rootId(), std::string("be\0fore", 7), 1, NodeState::expanded,
                   std::string("in\0si\x07"
                               "de",
                               8));
         },
         [&](const ReadDocument& doc) {
             // The control characters must vanish without leaving a gap, so that the halves join
             // into one word.
             EXPECT_TRUE(hasText(doc, "before"));
             EXPECT_TRUE(hasText(doc, "inside"));
         }},
        {"invalid UTF-8",
         [](PdfBoard& b) { b.add(b.rootId(), "Bytes", 1, NodeState::expanded, "start \xFF\xFE end"); },
         [&](const ReadDocument& doc) {
             // Only the words around the bad bytes are checked; what is drawn in place of the
             // bytes is left open.
             EXPECT_TRUE(hasText(doc, "start"));
             EXPECT_TRUE(hasText(doc, "end"));
         }},
        {"markup is shown as written, never interpreted",
         [](PdfBoard& b) {
             b.add(b.rootId(), "<b>Bold</b>", 1, NodeState::expanded, "<h1>Big</h1> &amp; <img src=x>");
         },
         [&](const ReadDocument& doc) {
             EXPECT_TRUE(hasText(doc, "<b>Bold</b>"));
             EXPECT_TRUE(hasText(doc, "<h1>Big</h1> &amp; <img src=x>"));
         }},
        {"a concept whose parent is missing",
         [](PdfBoard& b) {
             b.add(b.rootId(), "Child", 1);
             b.add(Uuid::random(), "Orphan", 2);
         },
         [&](const ReadDocument& doc) {
             // Root and Child have the two pages; the orphan gets neither a page nor a mention.
             EXPECT_EQ(doc.pages.size(), 2u);
             EXPECT_FALSE(hasText(doc, "Orphan"));
         }},
        {"the start concept missing from the concepts read",
         [](PdfBoard& b) {
             b.add(b.rootId(), "Child", 1);
             // Relies on the start concept being first in `nodes`, as the board is created with it
             // before others are added.
             b.snapshot().nodes.erase(b.snapshot().nodes.begin());
         },
         [&](const ReadDocument& doc) {
             ASSERT_EQ(doc.pages.size(), 2u);
             EXPECT_FALSE(hasText(doc, "Root >"));
             // The child's path line holds only its own title, linked to its own page.
             const auto* own = linkAt(doc.pages[1], 300, 815);
             ASSERT_NE(own, nullptr);
             EXPECT_EQ(own->targetPage, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBoard board("Root");
        c.build(board);
        const ReadDocument doc = test::readPdf(PDFExportService{}.makePDF(board.snapshot()));
        ASSERT_TRUE(doc.loaded);
        for (const ReadPage& page : doc.pages) {
            EXPECT_DOUBLE_EQ(page.width, 595);
            EXPECT_DOUBLE_EQ(page.height, 842);
        }
        // An ASSERT that fails inside a check leaves only that lambda, so the back link is still
        // examined and the remaining cases still run.
        c.check(doc);
        expectFootIsOnlyTheBackLink(doc);
    }
}

}  // namespace
}  // namespace kelvra
