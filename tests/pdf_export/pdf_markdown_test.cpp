// An explanation's Markdown is drawn in its styles without its markers; text that is not Markdown
// is drawn as it stands. The document carries the board's title.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/services/pdf_export/pdf_export_service.h"
#include "data/services/pdf_export/pdf_markdown.h"
#include "data/services/pdf_export/pdf_text_block.h"
#include "pdf_export/pdf_board_fixture.h"
#include "pdf_export/pdf_reading.h"

namespace kelvra {
namespace {

using test::findWord;
using test::PdfBoard;
using test::ReadDocument;

// The quote check further down compares against kColours.quote, so it follows a change of shade
// here.
const pdf::MarkdownColours kColours{QColor(59, 130, 246), QColor(115, 115, 115)};

pdf::DrawableMarkdown drawn(const std::string& markdown) {
    // The base size is 11 points; the heading check relies on it by looking for sizes above 11.
    return pdf::drawableMarkdown(markdown, 11, kColours);
}

// The drawn text with its line separators as line feeds.
std::string shown(const pdf::DrawableMarkdown& d) {
    // Works on a copy, so the offsets of the format ranges in `d` still fit its text.
    QString text = d.text;
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text.toStdString();
}

// The text of every range whose format passes `pick`, in order.
template <class Pick>
std::vector<std::string> partsWhere(const pdf::DrawableMarkdown& d, Pick pick) {
    std::vector<std::string> out;
    // Ranges are offsets into the drawn text, after the markers are gone, so a wrong offset shows
    // as a shifted or cut word. Neighbouring ranges are not joined: a style that spans two ranges
    // gives two entries.
    for (const auto& range : d.formats) {
        if (pick(range.format)) out.push_back(d.text.mid(range.start, range.length).toStdString());
    }
    return out;
}

TEST(PdfMarkdown, TextThatIsNotMarkdownIsDrawnAsItStands) {
    const std::string rows[] = {
        "Energy moves through the system.\nIt changes the state a little.\n\n\nA second paragraph.\n",
        "Windows line ends\r\nare one break each\r\n\r\nand old ones\rtoo",
        "  indented by two, tabs\tinside, a \x01control character and a\x7f delete",
        "2 * 3 * 4 and snake_case_name and C:\\path and a # inside",
        "",
        "\n\n",
    };
    for (const std::string& text : rows) {
        // Two things are required of each row: the same text as drawableText gives, and no format
        // range at all. The rows include stars between spaces, underscores inside words and a # in
        // mid-line, which must not be taken for markers.
        const pdf::DrawableMarkdown d = drawn(text);
        EXPECT_EQ(d.text, pdf::drawableText(text)) << text;
        EXPECT_TRUE(d.formats.isEmpty()) << text;
    }
}

TEST(PdfMarkdown, MarkdownIsDrawnInItsStylesWithoutItsMarkers) {
    const pdf::DrawableMarkdown d = drawn(
        "# Plants\n"
        "Plants *(p1)* make **sugar** with `ATP`, see [the guide](https://example.org/guide)\n"
        "and [a note](notes/one.md).\n"
        "\n"
        "- light\n"
        "  * water\n"
        "1. first\n"
        "> quoted *words*\n"
        "```\n"
        "x = a*b*c\n"
        "```\n"
        "***");
    // The twelve input lines become ten: both fence lines vanish together with their breaks, and
    // the closing *** leaves an empty last line, which is why the expected text ends in a line
    // feed.
    EXPECT_EQ(shown(d),
              "Plants\n"
              "Plants (p1) make sugar with ATP, see the guide\n"
              "and a note.\n"
              "\n"
              "\u2022 light\n"
              "  \u2022 water\n"
              "1. first\n"
              "quoted words\n"
              "x = a*b*c\n");
    // The heading counts as bold too, so it is listed beside the word in double stars.
    const auto bold = [](const QTextCharFormat& f) { return f.fontWeight() == QFont::Bold; };
    EXPECT_EQ(partsWhere(d, bold), (std::vector<std::string>{"Plants", "sugar"}));
    EXPECT_EQ(partsWhere(d, [](const QTextCharFormat& f) { return f.fontPointSize() > 11; }),
              (std::vector<std::string>{"Plants"}));
    EXPECT_EQ(partsWhere(d, [](const QTextCharFormat& f) { return f.fontItalic(); }),
              (std::vector<std::string>{"(p1)", "words"}));
    // The stars in the fenced line survive and its b is missing from the italic list above, so
    // inline styles are not applied inside a code block.
    EXPECT_EQ(partsWhere(d, [](const QTextCharFormat& f) { return f.fontFixedPitch(); }),
              (std::vector<std::string>{"ATP", "x = a*b*c"}));
    // Both links are underlined, including the one to a relative path that the next check finds to
    // be no anchor.
    EXPECT_EQ(partsWhere(d, [](const QTextCharFormat& f) { return f.fontUnderline(); }),
              (std::vector<std::string>{"the guide", "a note"}));
    // Only an address on the web stays a live link.
    EXPECT_EQ(partsWhere(d, [](const QTextCharFormat& f) { return f.isAnchor(); }),
              (std::vector<std::string>{"the guide"}));
    // The quote comes out in two pieces because its italic word has a format range of its own;
    // both pieces must carry the quote colour.
    EXPECT_EQ(
        partsWhere(d, [](const QTextCharFormat& f) { return f.foreground().color() == kColours.quote; }),
        (std::vector<std::string>{"quoted ", "words"}));
}

// What a reader of the file gets: the styles in their fonts, the link, no markers; the title.
TEST(PdfMarkdown, TheDocumentShowsTheStylesAndCarriesTheBoardsTitle) {
    PdfBoard board("Photosynthesis",
                   "Plants *(p1)* make **sugar** with `ATP`, see [the guide](https://example.org/guide).");
    // The title differs from the start concept's, so the check below can tell which of the two was
    // written to the document.
    board.snapshot().graph.title = "Green plants";
    const ReadDocument doc = test::readPdf(PDFExportService{}.makePDF(board.snapshot()));
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_EQ(doc.title, "Green plants");
    const auto& page = doc.pages[0];
    EXPECT_NE(page.text.find("Plants (p1) make sugar with ATP, see the guide."), std::string::npos)
        << page.text;
    for (const char* marker : {"*", "`", "]("})
        EXPECT_EQ(page.text.find(marker), std::string::npos) << marker;

    // A word that is not found gives a marker string instead of a null dereference; the text check
    // above is what proves that the words are on the page.
    const auto fontOf = [&](const char* word) {
        const auto* box = findWord(page, word);
        return box ? box->font : std::string("<missing>");
    };
    // Fonts are compared with that of an unstyled word instead of with fixed names, so the test
    // does not depend on which font family is used.
    const std::string plain = fontOf("make");
    EXPECT_NE(fontOf("(p1)"), plain);
    EXPECT_NE(fontOf("sugar"), plain);
    EXPECT_NE(fontOf("ATP"), plain);
    EXPECT_NE(fontOf("(p1)"), fontOf("sugar"));

    // The full stop belongs to the word as it is read back, though it stands outside the link. The
    // probe is therefore taken 2 points into the word, on its first letters.
    const auto* guide = findWord(page, "guide.");
    ASSERT_TRUE(guide);
    const auto* link = test::linkAt(page, guide->x1 + 2, (guide->y1 + guide->y2) / 2);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->uri, "https://example.org/guide");

    // A board without a title of its own is named after its start concept.
    board.snapshot().graph.title.clear();
    EXPECT_EQ(test::readPdf(PDFExportService{}.makePDF(board.snapshot())).title, "Photosynthesis");
}

}  // namespace
}  // namespace kelvra
