#pragma once

// Cuts a Markdown text into its blocks: headings, paragraphs, bullet and ordered lists, code
// blocks, block quotes and thematic breaks. Inline syntax stays untouched in the payloads.
// Pure functions: one forward pass over the lines, linear in the text.

#include <cstddef>
#include <string_view>
#include <vector>

#include "domain/markdown/markdown_block.h"

namespace kelvra {

class MarkdownParser {
public:
    // The blocks of `text` in document order; any text (the empty one included) gives a list.
    // Lines end at line feeds only: a carriage return before one stays at the end of its line.
    static std::vector<MarkdownBlock> parse(std::string_view text);

    // A block with the lines it was made of: [firstLine, endLine), zero-based. Lines between
    // two blocks are blank lines.
    struct LocatedBlock {
        MarkdownBlock block;
        std::size_t firstLine = 0;
        std::size_t endLine = 0;
    };
    static std::vector<LocatedBlock> parseLocated(std::string_view text);
};

}  // namespace kelvra
