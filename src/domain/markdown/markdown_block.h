#pragma once

// One block of a Markdown text, as the block parser cuts it.

#include <iosfwd>
#include <string>
#include <vector>

namespace kelvra {

struct MarkdownBlock {
    enum class Kind { heading, paragraph, bulletList, orderedList, codeBlock, blockquote, thematicBreak };

    Kind kind = Kind::paragraph;
    int level = 0;                   // heading: 1 to 6
    std::string text;                // heading, paragraph, codeBlock, blockquote
    std::vector<std::string> items;  // bulletList, orderedList

    static MarkdownBlock heading(int level, std::string text) {
        return {Kind::heading, level, std::move(text), {}};
    }
    static MarkdownBlock paragraph(std::string text) { return {Kind::paragraph, 0, std::move(text), {}}; }
    static MarkdownBlock bulletList(std::vector<std::string> items) {
        return {Kind::bulletList, 0, {}, std::move(items)};
    }
    static MarkdownBlock orderedList(std::vector<std::string> items) {
        return {Kind::orderedList, 0, {}, std::move(items)};
    }
    static MarkdownBlock codeBlock(std::string code) { return {Kind::codeBlock, 0, std::move(code), {}}; }
    static MarkdownBlock blockquote(std::string text) { return {Kind::blockquote, 0, std::move(text), {}}; }
    static MarkdownBlock thematicBreak() { return {Kind::thematicBreak, 0, {}, {}}; }

    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

// "heading(2, \"Title\")", "bulletList[\"a\", \"b\"]", … with control characters escaped.
std::ostream& operator<<(std::ostream& os, const MarkdownBlock& block);

}  // namespace kelvra
