/*
 * Checks how inline Markdown turns into styled runs. The strict conversion either gives runs or
 * rejects the text; inlineText tries it first, then tries it again on a repaired copy, and at last
 * shows the input unstyled. The stages are tested one by one and then joined, and highlighting is
 * tested on the joined result as well as on hand-made runs. Results are compared through describe,
 * which writes runs as tagged strings, so an expected value shows where one run ends and the next
 * begins.
 */
#include <gtest/gtest.h>

#include "presentation/richtext/markdown_inline.h"
#include "richtext/richtext_test_support.h"

namespace kelvra {
namespace {

using test::describe;

struct ConvertCase {
    const char* name;
    QString text;
    std::optional<std::string> shown;  // none: the conversion rejects the text
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ConvertCase; failures then show the case name instead of raw bytes.
void PrintTo(const ConvertCase& c, std::ostream* os) {
    *os << c.name;
}

class InlineConversion : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(InlineConversion, GivesTheRuns) {
    const auto result = MarkdownInline::convert(GetParam().text);
    // The streamed message is evaluated only when the expectation fails, which is just when result
    // holds a value, so the dereference is valid there.
    if (!GetParam().shown) {
        EXPECT_FALSE(result) << describe(*result);
        return;
    }
    // Fatal on purpose: the next line dereferences result.
    ASSERT_TRUE(result) << "rejected";
    EXPECT_EQ(describe(*result), *GetParam().shown);
}

// The case name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores. Runs are flat: in "nested" the inner b carries both styles as a
// run of its own. The NUL case passes lengths because a plain literal would end at the NUL: 5
// characters in, and 1 + 1 + 3 + 1 + 4 = 10 bytes out.
INSTANTIATE_TEST_SUITE_P(
    Table, InlineConversion,
    ::testing::Values(
        ConvertCase{"plain", "plain text", "plain text"},
        ConvertCase{"emphasis_and_strong", "**bold** and *em* and _em_",
                    "<b>bold</b> and <i>em</i> and <i>em</i>"},
        ConvertCase{"strong_emphasis", "***both***", "<b><i>both</i></b>"},
        ConvertCase{"nested", "*a **b** c*", "<i>a </i><b><i>b</i></b><i> c</i>"},
        ConvertCase{"code_span_keeps_markers", "`code *not em*`", "<code>code *not em*</code>"},
        ConvertCase{"double_backticks_hold_one", "`` a ` b ``", "<code>a ` b</code>"},
        ConvertCase{"link", "[site](https://x.org)", "<a https://x.org>site</a>"},
        ConvertCase{"link_with_title_and_strong", "[**b** t](https://x.org \"title\")",
                    "<a https://x.org><b>b</b></a><a https://x.org> t</a>"},
        ConvertCase{"link_with_parentheses", "[w](https://x.org/a_(b))", "<a https://x.org/a_(b)>w</a>"},
        ConvertCase{"inner_link_wins", "[a [b](u1)](u2)", "[a <a u1>b</a>](u2)"},
        ConvertCase{"autolink", "see <https://x.org/a>.", "see <a https://x.org/a>https://x.org/a</a>."},
        ConvertCase{"image_shows_its_description", "![a cat](https://x/a.png) here", "a cat here"},
        ConvertCase{"backslash_escapes", "\\*not em\\* \\[x\\] \\\\", "*not em* [x] \\"},
        ConvertCase{"backslash_before_letter_stays", "C:\\path", "C:\\path"},
        ConvertCase{"brackets_without_link", "[text] and ]", "[text] and ]"},
        ConvertCase{"intraword_underscores_are_characters", "snake_case_name", "snake_case_name"},
        ConvertCase{"spaced_asterisks_are_characters", "2 * 3 * 4", "2 * 3 * 4"},
        ConvertCase{"block_syntax_and_white_space_stay", "# not heading\n- not  list",
                    "# not heading\n- not  list"},
        ConvertCase{"html_is_text", "<script>alert(1)</script> <img src=x onerror=y>",
                    "<script>alert(1)</script> <img src=x onerror=y>"},
        ConvertCase{"nul_characters", QString::fromUtf8("a\0*b*", 5), std::string("a\0<i>b</i>", 10)},
        // Rejections: a marker that could open or close found no partner.
        ConvertCase{"asterisk_inside_a_word", "word*word", std::nullopt},
        ConvertCase{"one_asterisk_short", "**bold*", std::nullopt},
        ConvertCase{"underscore_opening_nothing", "_a", std::nullopt},
        ConvertCase{"unclosed_code_span", "`unclosed", std::nullopt},
        ConvertCase{"code_span_runs_of_other_length", "``a`", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrayMarkerRepair, EscapesTheFirstOccurrenceOfEachOddMarker) {
    // Each pair is input and expected repair. A marker character is escaped when its count is odd:
    // "*em* and *" has three asterisks, so the first gets a backslash, while the four in "**b**"
    // stay as they are.
    const std::pair<QString, QString> cases[] = {
        {"a * b", "a \\* b"},
        {"word*word", "word\\*word"},
        // An emphasised word and a lone asterisk later: the first asterisk is escaped, not the third.
        {"*em* and *", "\\*em* and *"},
        {"**b**", "**b**"},
        {"_a_ * `c`", "_a_ \\* `c`"},
        {"`a` `b", "\\`a` `b"},
        {"*_`", "\\*\\_\\`"},
        {"", ""},
    };
    for (const auto& [text, repaired] : cases)
        EXPECT_EQ(MarkdownInline::escapingStrayEmphasis(text), repaired) << text.toStdString();
}

TEST(InlineText, FallsBackToTheRepairThenToThePlainInput) {
    // Accepted at once.
    EXPECT_EQ(describe(MarkdownInline::inlineText("**a**")), "<b>a</b>");
    // Rejected, then the repair escapes the stray asterisk and the rest keeps its styles.
    EXPECT_EQ(describe(MarkdownInline::inlineText("x*y and **bold**")), "x*y and <b>bold</b>");
    // One backtick is an odd count, so the repair applies here; the shown text equals the input
    // whether the repaired copy or the plain fallback supplied it.
    EXPECT_EQ(describe(MarkdownInline::inlineText("`unclosed code")), "`unclosed code");
    // Rejected twice: the input itself, markers visible, nothing styled or linked.
    const StyledText plain = MarkdownInline::inlineText("*em* and x*y [l](https://x.org)");
    // The input has three asterisks. Escaping the first leaves the one after "em" and the one
    // inside "x*y", which still do not pair, so the second attempt fails too.
    EXPECT_EQ(describe(plain), "*em* and x*y [l](https://x.org)");
    ASSERT_EQ(plain.runs.size(), 1u);
    // Compares the format itself, not only its description, with a default one.
    EXPECT_EQ(plain.runs[0].format, QTextCharFormat());
}

struct HighlightCase {
    const char* name;
    QString markdown;
    QString term;
    std::string shown;
};
void PrintTo(const HighlightCase& c, std::ostream* os) {
    *os << c.name;
}

class Highlight : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(Highlight, MarksEveryOccurrence) {
    EXPECT_EQ(describe(MarkdownInline::inlineText(GetParam().markdown, GetParam().term)), GetParam().shown);
}

// A term needs at least two characters after trimming. The emoji takes two UTF-16 units but counts
// as one character, so it marks nothing. In "aaaa" the term "aa" matches at 0 and 2, not at 1. A
// match across runs is marked piecewise, so that "Hel" stays bold and "lo" plain.
INSTANTIATE_TEST_SUITE_P(
    Table, Highlight,
    ::testing::Values(HighlightCase{"one_character_marks_nothing", "a cat", "a", "a cat"},
                      HighlightCase{"spaces_only_mark_nothing", "a  cat", "  ", "a  cat"},
                      HighlightCase{"one_emoji_is_one_character", "\U0001F44D\U0001F44D", "\U0001F44D",
                                    "\U0001F44D\U0001F44D"},
                      HighlightCase{"trimmed_and_case_insensitive", "Swift, swift and SWIFT", " swift\n",
                                    "<mark>Swift</mark>, <mark>swift</mark> and <mark>SWIFT</mark>"},
                      HighlightCase{"non_overlapping_left_to_right", "aaaa", "aa",
                                    "<mark>aa</mark><mark>aa</mark>"},
                      HighlightCase{"across_runs_keeping_their_styles", "**Hel**lo", "hello",
                                    "<b><mark>Hel</mark></b><mark>lo</mark>"},
                      HighlightCase{"inside_a_link_keeps_the_link", "[hello world](u)", "world",
                                    "<a u>hello </a><a u><mark>world</mark></a>"},
                      HighlightCase{"inside_a_code_span", "`find me`", "find",
                                    "<code><mark>find</mark></code><code> me</code>"},
                      HighlightCase{"diacritics_still_count", "café", "cafe", "café"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HighlightBackground, WinsOverABackgroundAlreadyThere) {
    StyledText text;
    QTextCharFormat red;
    red.setBackground(QColor(Qt::red));
    red.setFontItalic(true);
    text.append("marked", red);
    // The text is changed in place: the red run "marked" is split into "mark" and "ed". The first
    // part takes the highlight colour but keeps its italics, and the second keeps the red.
    MarkdownInline::applyHighlight(text, "mark");
    ASSERT_EQ(text.runs.size(), 2u);
    EXPECT_EQ(text.runs[0].format.background().color(), MarkdownInline::highlightColor());
    EXPECT_TRUE(text.runs[0].format.fontItalic());
    EXPECT_EQ(text.runs[1].format.background().color(), QColor(Qt::red));
    EXPECT_EQ(text.plainText(), "marked");
}

}  // namespace
}  // namespace kelvra
