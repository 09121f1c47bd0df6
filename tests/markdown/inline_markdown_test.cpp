// What the inline conversion hands its readers beyond the styles (those are checked through the
// views' runs): one address per link, neighbours set apart alike as one span, bytes that are not
// UTF-8 passed on, and deep nesting.

#include <gtest/gtest.h>

#include <string>

#include "domain/markdown/inline_markdown.h"

namespace kelvra {
namespace {

TEST(InlineMarkdown, SpansLinksAndBytes) {
    const auto shown = InlineMarkdown::convert("a *b* c [x **y** z](https://x.org/a) <mailto:m@x.org>!");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->links, (std::vector<std::string>{"https://x.org/a", "mailto:m@x.org"}));
    const std::vector<InlineSpan> spans{
        {"a ", false, false, false, -1},  {"b", true, false, false, -1},
        {" c ", false, false, false, -1}, {"x ", false, false, false, 0},
        {"y", false, true, false, 0},     {" z", false, false, false, 0},
        {" ", false, false, false, -1},   {"mailto:m@x.org", false, false, false, 1},
        {"!", false, false, false, -1},
    };
    EXPECT_EQ(shown->spans, spans);

    // Bytes that are not UTF-8 pass through, in a span and around emphasis.
    const std::string bytes = "\xff\xfe *\xc3(x* \xe2\x82";
    const auto raw = InlineMarkdown::convert(bytes);
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->spans.size(), 3u);
    EXPECT_EQ(raw->spans[0].text, "\xff\xfe ");
    EXPECT_EQ(raw->spans[1].text, "\xc3(x");
    EXPECT_TRUE(raw->spans[1].italic);
    EXPECT_EQ(raw->spans[2].text, " \xe2\x82");

    // Rejected twice: the input as one plain span.
    EXPECT_EQ(InlineMarkdown::spans("*a* x*y `z").spans, (std::vector<InlineSpan>{{"*a* x*y `z"}}));
    EXPECT_TRUE(InlineMarkdown::spans("").spans.empty());
}

TEST(InlineMarkdown, DeepNestingPairsAsShallowNesting) {
    constexpr int kDepth = 20000;
    // Emphasis inside emphasis: every level is italic or bold, the innermost word both.
    std::string nested;
    for (int i = 0; i < kDepth; ++i) nested += "*a ";
    nested += "word";
    for (int i = 0; i < kDepth; ++i) nested += " a*";
    const auto emphasis = InlineMarkdown::convert(nested);
    ASSERT_TRUE(emphasis);
    EXPECT_TRUE(emphasis->spans.at(emphasis->spans.size() / 2).italic);
    for (const InlineSpan& span : emphasis->spans) EXPECT_EQ(span.text.find('*'), std::string::npos);

    // Links inside links: the innermost wins, every other bracket stays text.
    std::string links(kDepth, '[');
    links += "x";
    for (int i = 0; i < kDepth; ++i) links += "](u)";
    const auto linked = InlineMarkdown::convert(links);
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->links, (std::vector<std::string>{"u"}));
    ASSERT_EQ(linked->spans.size(), 3u);
    EXPECT_EQ(linked->spans[0].text, std::string(kDepth - 1, '['));
    EXPECT_EQ(linked->spans[1].text, "x");
    EXPECT_EQ(linked->spans[1].link, 0);
    EXPECT_EQ(linked->spans[2].text.size(), static_cast<std::size_t>(kDepth - 1) * 4);
}

}  // namespace
}  // namespace kelvra
