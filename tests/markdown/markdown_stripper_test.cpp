#include <gtest/gtest.h>

#include <string>

#include "domain/markdown/markdown_stripper.h"

namespace kelvra {
namespace {

// Each row's expectation follows the rules in their order (emphasis marks go before the bullet
// markers are looked for, and so on).
TEST(MarkdownStripper, EachRuleInItsOrder) {
    struct Row {
        const char* name;
        std::string markdown;
        std::string spoken;
    };
    const Row rows[] = {
        {"empty", "", ""},
        {"only white space", "  \n\t \n", ""},
        {"only a fence", "```cpp\nint x;\n```", ""},
        {"a fence between texts", "Before\n```\ncode\n```\nAfter", "Before\n\nAfter"},
        {"two fences, each the shortest", "a ```x``` b ```y``` c", "a  b  c"},
        {"an unterminated fence stays, its backticks too", "Text ```open", "Text ```open"},
        {"inline code", "Use `x` here", "Use x here"},
        {"an image with alt text", "See ![a chart](c.png) now", "See a chart now"},
        {"an image without alt text", "![](a.png)", ""},
        {"a link and inline code", "[Docs](https://example.org) and `x`", "Docs and x"},
        {"a link without text", "[](page)", "[](page)"},
        {"marks inside words", "snake_case and 2*3", "snakecase and 23"},
        {"bold and underline", "**bold**, __under__ and ***both***", "bold, under and both"},
        {"an asterisk bullet keeps a space", "Intro\n* item", "Intro\n item"},
        {"hyphen and plus bullets", "Intro\n- one\n  + two", "Intro\none\ntwo"},
        {"numbered with a full stop and with a parenthesis", "Intro\n1. First\n1) Second",
         "Intro\nFirst\n1) Second"},
        {"a doubled quote marker keeps one", ">> quoted\n> once", "> quoted\nonce"},
        {"rule lines", "Text\n***\nMid\n---\nMore\n___\nEnd", "Text\n\nMid\n\nMore\n\nEnd"},
        {"a heading", "## Title\nBody", "Title\nBody"},
        {"a heading-only line takes the line feeds after it", "Intro\n###\n\nNext", "Intro\nNext"},
        {"a run of line feeds", "a\n\n\n\n\nb", "a\n\nb"},
        {"table rows keep their pipes", "| a | b |\n|---|---|", "| a | b |\n|---|---|"},
        {"trimmed", "\n\n  text  \n", "text"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(MarkdownStripper::strip(r.markdown), r.spoken) << r.name;
    }
}

TEST(MarkdownStripper, BadInputGivesAResult) {
    // NUL characters stay text.
    EXPECT_EQ(MarkdownStripper::strip(std::string("a\0**b**", 7)), std::string("a\0b", 3));
    // Invalid UTF-8 reads as replacement characters.
    EXPECT_EQ(MarkdownStripper::strip("\xff `x` \xc3"), "\xef\xbf\xbd x \xef\xbf\xbd");
    // A megabyte on one line, and ten thousand nested brackets.
    const std::string line(1 << 20, 'w');
    EXPECT_EQ(MarkdownStripper::strip(line + "**"), line);
    // No link: the only "](" has brackets before it back to every "[".
    const std::string nested = std::string(10000, '[') + "x" + std::string(10000, ']') + "(u)";
    EXPECT_EQ(MarkdownStripper::strip(nested), nested);
    // An unterminated fence in front of a long text.
    const std::string open = "```\n" + std::string(200000, 'a');
    EXPECT_EQ(MarkdownStripper::strip(open), open);
}

}  // namespace
}  // namespace kelvra
