#pragma once

// An explanation's Markdown as a page draws it: emphasis, strong emphasis, code and links in
// their styles, headings in bold, list bullets as "•", code blocks in a fixed-pitch font and
// quotes in grey, none of them with its markers. Every other line is drawn as it stands, with
// its line breaks.

#include <QColor>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <string_view>

namespace kelvra::pdf {

struct DrawableMarkdown {
    QString text;  // as drawableText() gives a text
    QList<QTextLayout::FormatRange> formats;
};

struct MarkdownColours {
    QColor link;
    QColor quote;
};

// `bodyPointSize` is the size of the text the headings stand out from. Links to web and mail
// addresses stay live in the document.
DrawableMarkdown drawableMarkdown(std::string_view markdown, double bodyPointSize,
                                  const MarkdownColours& colours);

}  // namespace kelvra::pdf
