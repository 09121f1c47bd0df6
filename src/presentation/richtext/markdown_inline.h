#pragma once

// Inline Markdown (emphasis, strong emphasis, code spans, links, autolinks, backslash escapes)
// turned into styled runs, with white space and line breaks kept as they stand; block syntax
// (heading or list markers) stays literal text. Pure functions of their arguments.

#include <QColor>
#include <QString>
#include <optional>

#include "presentation/richtext/styled_text.h"

namespace kelvra {

class MarkdownInline {
public:
    // The conversion. It rejects a text (nothing) that leaves a marker open: a run of backticks
    // without a closing run of the same length, or a run of "*" or "_" that could open or close
    // emphasis but found no partner. Markers that cannot open or close (a "*" between spaces,
    // "_" inside a word) are plain characters and reject nothing.
    static std::optional<StyledText> convert(const QString& text);

    // The second chance for a rejected text: for "*", "_" and "`" in this order, when the text
    // holds an odd number of that character, a backslash goes before its first occurrence.
    static QString escapingStrayEmphasis(const QString& text);

    // The runs shown for one piece of inline Markdown: the conversion; when rejected, the
    // conversion of the repaired text; when rejected again, the input as plain text with its
    // markers. Then the highlight.
    static StyledText inlineText(const QString& text, const QString& highlight = {});

    // Marks every case-insensitive occurrence of the trimmed term, left to right without
    // overlap, with the highlight background (kept over any other background; every other
    // attribute of the runs stays). A term of fewer than two characters marks nothing.
    static void applyHighlight(StyledText& text, const QString& term);
    static QColor highlightColor();
};

}  // namespace kelvra
