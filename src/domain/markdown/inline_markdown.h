#pragma once

// Inline Markdown (emphasis, strong emphasis, code spans, links, autolinks, backslash escapes)
// turned into spans of shown text, with white space and line breaks kept as they stand; block
// syntax (heading or list markers) stays literal text. Pure functions, in time linear in the
// text. Invalid UTF-8 passes through byte for byte.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// A piece of the shown text and how it is set apart.
struct InlineSpan {
    std::string text;
    bool italic = false;
    bool bold = false;
    bool code = false;
    int link = -1;  // the place of the link's address in InlineText::links; -1: not a link

    friend bool operator==(const InlineSpan&, const InlineSpan&) = default;
};

// The shown text, piece by piece, and the addresses its links lead to (each address once per
// link, however many pieces its text has).
struct InlineText {
    std::vector<InlineSpan> spans;
    std::vector<std::string> links;

    friend bool operator==(const InlineText&, const InlineText&) = default;
};

namespace InlineMarkdown {

// The conversion: one span per run of text set apart alike. It rejects a text (nothing) that leaves a marker
// open: a run of backticks without a closing run of the same length, or a run of "*" or "_" that could open
// or close emphasis but found no partner. Markers that cannot open or close (a "*" between spaces, "_" inside
// a word) are plain characters and reject nothing.
std::optional<InlineText> convert(std::string_view text);

// The second chance for a rejected text: for "*", "_" and "`" in this order, when the text holds
// an odd number of that character, a backslash goes before its first occurrence.
std::string escapingStrayEmphasis(std::string_view text);

// The spans shown for one piece of inline Markdown: the conversion; when rejected, the conversion
// of the repaired text; when rejected again, the input as one plain span with its markers.
InlineText spans(std::string_view text);

}  // namespace InlineMarkdown

}  // namespace kelvra
