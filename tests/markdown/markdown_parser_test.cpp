/*
 * Checks which blocks the Markdown parser makes of a text. The table compares parse with an
 * expected block list, mostly one rule to a row. The random walk calls parseLocated, whose line
 * ranges show what each block took, and asks parse about every line left over, so the parser
 * itself decides what counts as blank. The last test covers NULs and very long input, and compares
 * the times of two sizes with each other instead of with a fixed limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "domain/markdown/markdown_parser.h"

namespace kelvra {
namespace {

using B = MarkdownBlock;
using Blocks = std::vector<MarkdownBlock>;

struct ParseCase {
    // Used as the test's name and repeated in the failure message; GoogleTest accepts only unique
    // names of letters, digits and underscores.
    const char* name;
    std::string text;
    // The blocks in source order. An empty list stands for a text of blank lines only.
    Blocks expected;
};

// Without this overload GoogleTest would fall back on printing the bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkdownParserExamples : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MarkdownParserExamples, GivesTheBlocks) {
    EXPECT_EQ(MarkdownParser::parse(GetParam().text), GetParam().expected) << GetParam().name;
}

// Must be defined above the table, whose rows join it to other text. Being a std::string, it also
// lets + work with the plain literals next to it.
const std::string fence = "```";

// Some rows show which rule wins. "* * *" is a break although it starts like a bullet, and four
// leading spaces make code even before "- " or "# ". Joining adds one space and keeps the line's
// own, so "Hello" and "  world" end up three spaces apart. Lines are cut at the line feed alone: a
// carriage return stays in the payload, and a line holding nothing else is a paragraph, not a
// blank line.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkdownParserExamples,
    ::testing::Values(
        ParseCase{"empty", "", {}}, ParseCase{"blank_and_whitespace_lines", "\n  \n\t\n\u00A0\u3000\n", {}},
        // Headings
        ParseCase{"heading_level_1", "# Title", {B::heading(1, "Title")}},
        ParseCase{"heading_level_6", "###### Six", {B::heading(6, "Six")}},
        ParseCase{"seven_hashes_is_a_paragraph", "####### Seven", {B::paragraph("####### Seven")}},
        ParseCase{"hash_without_space_is_a_paragraph", "#Title", {B::paragraph("#Title")}},
        ParseCase{"hash_then_tab_is_a_paragraph", "#\tTitle", {B::paragraph("#\tTitle")}},
        ParseCase{"lone_hashes_are_empty_headings", "#\n##", {B::heading(1, ""), B::heading(2, "")}},
        ParseCase{"indented_heading_is_a_paragraph", "  # Title", {B::paragraph("  # Title")}},
        ParseCase{"closing_hashes_removed", "## Title ##", {B::heading(2, "Title")}},
        ParseCase{"closing_hash_without_space_removed", "# C#", {B::heading(1, "C")}},
        ParseCase{"heading_text_trims_tabs_and_wide_spaces", "#   \tTitle\u3000 ", {B::heading(1, "Title")}},
        // Lists
        ParseCase{"mixed_bullet_markers_make_one_list", "- a\n* b\n+ c", {B::bulletList({"a", "b", "c"})}},
        ParseCase{"lone_marker_is_an_empty_item", "-", {B::bulletList({""})}},
        ParseCase{"indented_lone_marker", "  *", {B::bulletList({""})}},
        ParseCase{"marker_without_space_is_a_paragraph", "-item", {B::paragraph("-item")}},
        ParseCase{"bullet_text_drops_spaces_keeps_trailing", "-   a  ", {B::bulletList({"a  "})}},
        ParseCase{"ordered_items_renumbered_by_view", "1. a\n5) b", {B::orderedList({"a", "b"})}},
        ParseCase{"ordered_marker_alone_is_a_paragraph", "1.", {B::paragraph("1.")}},
        ParseCase{"digits_alone_are_a_paragraph", "2024", {B::paragraph("2024")}},
        ParseCase{"ordered_text_keeps_second_space", "1.  x", {B::orderedList({" x"})}},
        ParseCase{"other_script_digits_and_fractions",
                  "\u0663. three\n\u00BD) half",
                  {B::orderedList({"three", "half"})}},
        ParseCase{
            "bullet_then_ordered_are_two_lists", "- a\n1. b", {B::bulletList({"a"}), B::orderedList({"b"})}},
        ParseCase{"list_ends_at_unmarked_line", "- a\ntext", {B::bulletList({"a"}), B::paragraph("text")}},
        // Thematic breaks
        ParseCase{"break_ends_a_paragraph", "Text\n---", {B::paragraph("Text"), B::thematicBreak()}},
        ParseCase{"spaced_stars_are_a_break_not_a_list", "* * *", {B::thematicBreak()}},
        ParseCase{"breaks_of_each_marker",
                  "___\n- - -\n  * * *",
                  {B::thematicBreak(), B::thematicBreak(), B::thematicBreak()}},
        ParseCase{"two_dashes_are_no_break", "--", {B::paragraph("--")}},
        ParseCase{"mixed_markers_are_no_break", "-*-", {B::paragraph("-*-")}},
        // Paragraph joining
        ParseCase{"lines_joined_by_one_space", "Hello\nworld", {B::paragraph("Hello world")}},
        ParseCase{"line_spaces_kept", "Hello\n  world", {B::paragraph("Hello   world")}},
        ParseCase{"blank_line_separates_paragraphs", "a\n\nb", {B::paragraph("a"), B::paragraph("b")}},
        ParseCase{"paragraph_ends_at_a_heading", "a\n# H", {B::paragraph("a"), B::heading(1, "H")}},
        ParseCase{"unrecognised_block_syntax_is_paragraph_text",
                  "Title\n===\n~~~\n| a | b |",
                  {B::paragraph("Title === ~~~ | a | b |")}},
        // Quotes
        ParseCase{"quote_lines_joined_and_trimmed", "> a\n>b", {B::blockquote("a b")}},
        ParseCase{"indented_quote_is_a_paragraph", "  > a", {B::paragraph("  > a")}},
        ParseCase{"nested_marker_stays_as_text", "> > deep", {B::blockquote("> deep")}},
        ParseCase{"quote_ends_at_unmarked_line", "> a\nb", {B::blockquote("a"), B::paragraph("b")}},
        // Code
        ParseCase{"fence_with_language_keeps_blank_line",
                  fence + "python\nx = 1\n\n" + fence,
                  {B::codeBlock("x = 1\n")}},
        ParseCase{"unclosed_fence_takes_the_rest",
                  fence + "\na\n\n# not a heading",
                  {B::codeBlock("a\n\n# not a heading")}},
        ParseCase{
            "fence_on_last_line_is_empty_code", "text\n\n" + fence, {B::paragraph("text"), B::codeBlock("")}},
        ParseCase{"closing_fence_ignores_what_follows",
                  fence + "\ncode\n" + fence + "trailing\nafter",
                  {B::codeBlock("code"), B::paragraph("after")}},
        ParseCase{
            "indented_fence_opens_nothing", "  " + fence + "\ncode", {B::paragraph("  " + fence + " code")}},
        ParseCase{"indented_code_lines", "    x = 1\n    y = 2", {B::codeBlock("x = 1\ny = 2")}},
        ParseCase{"eight_spaces_keep_four", "        deep", {B::codeBlock("    deep")}},
        ParseCase{"tab_indent_loses_only_the_tab", "\t\tx", {B::codeBlock("\tx")}},
        ParseCase{
            "indented_list_or_heading_is_code", "    - item\n    # head", {B::codeBlock("- item\n# head")}},
        ParseCase{"empty_line_ends_indented_code", "    a\n\n    b", {B::codeBlock("a"), B::codeBlock("b")}},
        ParseCase{"four_space_line_continues_indented_code", "    a\n    \n    b", {B::codeBlock("a\n\nb")}},
        // Carriage returns stay at the ends of the payload lines
        ParseCase{
            "crlf_heading_and_quote", "# Title\r\n> q\r\n", {B::heading(1, "Title\r"), B::blockquote("q\r")}},
        ParseCase{"crlf_list_and_code",
                  "- a\r\n- b\r\n\r\n" + fence + "\r\nx\r\n" + fence + "\r\n",
                  {B::bulletList({"a\r", "b\r"}), B::paragraph("\r"), B::codeBlock("x\r")}},
        ParseCase{"crlf_paragraph_lines", "Hello\r\nworld\r\n", {B::paragraph("Hello\r world\r")}}),
    [](const auto& info) { return std::string(info.param.name); });

// The walk over the lines: every block covers at least one line, blocks follow one another
// without overlap, and only blank lines lie between them. Random texts built from the block
// markers reach every rule and every way a block can end.
TEST(MarkdownParserWalk, RandomTextsAlwaysAdvanceAndCoverEveryNonBlankLine) {
    // Besides the markers there are near misses such as "####### " and "1.", a lone carriage
    // return, a no-break space, and bytes that are invalid or cut-off UTF-8.
    const std::vector<std::string> pieces = {
        "#",    "## ",    "###### ", "####### ", "-",   "- ",    "* ",       "+ ",
        "1. ",  "2) ",    "1.",      "\u0663. ", ">",   "> ",    "```",      "```py",
        "    ", "\t",     "  ",      " ",        "---", "* * *", "___",      "text",
        "*em*", "`code`", "\r",      "\u00A0",   "#",   "\xFF",  "\xE2\x82", "",
    };
    // The fixed seed makes a failure repeatable. The distributions may differ between standard
    // libraries, so the same round can hold another text on another platform.
    std::mt19937 rng(20240518);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // Zero pieces is a wanted outcome: it gives the empty lines that separate blocks.
    std::uniform_int_distribution<int> pieceCount(0, 4);
    std::uniform_int_distribution<int> lineCount(0, 14);
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::string> lines(static_cast<std::size_t>(lineCount(rng)));
        for (auto& line : lines)
            for (int k = pieceCount(rng); k > 0; --k) line += pieces[pick(rng)];
        std::string text;
        // A line feed goes between lines and not after the last, so line k of the text is
        // lines[k], and the block ranges can be used as indexes.
        for (std::size_t k = 0; k < lines.size(); ++k) text += (k ? "\n" : "") + lines[k];
        // No lines at all still make the empty text, which counts as one empty line.
        const std::size_t totalLines = lines.empty() ? 1 : lines.size();

        const auto located = MarkdownParser::parseLocated(text);
        // The first line that no block has taken so far.
        std::size_t next = 0;
        for (const auto& b : located) {
            // endLine is the line after the block's last one, so equal numbers would mean a block
            // that took nothing and a parser that didn't advance.
            ASSERT_LT(b.firstLine, b.endLine) << "a block of no lines in: " << ::testing::PrintToString(text);
            ASSERT_LE(b.endLine, totalLines);
            for (std::size_t k = next; k < b.firstLine; ++k) {
                const std::string& skipped = lines[k];
                // Parsed alone, a line gives no blocks only if it is blank. Anything else here
                // means that the parser dropped text between two blocks.
                ASSERT_EQ(MarkdownParser::parse(skipped), Blocks{})
                    << "line " << k << " skipped but not blank in: " << ::testing::PrintToString(text);
            }
            next = b.endLine;
        }
        // The same check for the lines after the last block, or for all lines if there was no
        // block.
        for (std::size_t k = next; k < lines.size(); ++k)
            ASSERT_EQ(MarkdownParser::parse(lines[k]), Blocks{}) << ::testing::PrintToString(text);
    }
}

// Bad input: NUL characters, a 100,000-character line, long runs of markers.
TEST(MarkdownParserWalk, HostileInputStaysLinear) {
    // The three lines are "a\0b", "#\0" and "- \0". The NUL after the hash is neither a space nor
    // the line's end, so that line is no heading and joins the paragraph, giving 6 characters with
    // the joining space. The bullet's text is the one NUL.
    const char nulText[] = "a\0b\n#\0\n- \0";
    const std::string nul(nulText, sizeof nulText - 1);
    EXPECT_EQ(MarkdownParser::parse(nul),
              (Blocks{B::paragraph(std::string("a\0b #\0", 6)), B::bulletList({std::string("\0", 1)})}));

    const std::string longLine(100000, 'x');
    EXPECT_EQ(MarkdownParser::parse(longLine), Blocks{B::paragraph(longLine)});

    // Long runs of marker lines: ten times the lines take about ten times as long, not a hundred.
    // Each size's best of three runs is compared, so a busy or slow build moves both alike. The
    // parse's own work is what is compared, not the kernel's: the allocator keeps the memory it got
    // (instead of mapping each large vector afresh and faulting its pages in, which costs ten
    // times the parse on some virtual machines and depends on what earlier tests left behind),
    // and one unmeasured run of each size comes first so both run on memory already mapped.
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Both settings hold for the whole process, so tests that run later in it keep them too.
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
    // The three kinds alternate, so no line joins the block before it: every line is its own
    // block, and 5000 groups give 15000 blocks.
    const auto markerLines = [](int groups) {
        std::string text;
        for (int k = 0; k < groups; ++k) text += "- \n> \n1. \n";
        return text;
    };
    // Takes the shortest run, since interruptions can only add time. The count check makes sure
    // that the measured parse did the full work.
    const auto bestTime = [](const std::string& text, std::size_t blockCount) {
        auto best = std::chrono::steady_clock::duration::max();
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const auto blocks = MarkdownParser::parse(text);
            // The clock is read while blocks is still alive, which keeps freeing the result out of
            // the measured time.
            best = std::min(best, std::chrono::steady_clock::now() - start);
            EXPECT_EQ(blocks.size(), blockCount);
        }
        return best;
    };
    const auto smallText = markerLines(5000);
    const auto largeText = markerLines(50000);
    (void)MarkdownParser::parse(largeText);
    (void)MarkdownParser::parse(smallText);
    const auto small = bestTime(smallText, 15000u);
    const auto large = bestTime(largeText, 150000u);
    // The factor 40 lies between the 10 of linear growth and the 100 of quadratic growth, leaving
    // fourfold room for noise.
    EXPECT_LT(large, small * 40) << "small " << small.count() << ", large " << large.count();

    // More than six hashes are no heading, so the whole run has to come back as text.
    const std::string hashes(100000, '#');
    EXPECT_EQ(MarkdownParser::parse(hashes), Blocks{B::paragraph(hashes)});
}

}  // namespace
}  // namespace kelvra
