/*
 * Turns Markdown into one string plus character format ranges that a text layout can draw. The
 * entry function walks the parser's blocks in order with a cursor over the source lines, and lines
 * that no block covers go out unparsed. A renderer picks a base format for each block and splits
 * inline markup into spans, while a line collector gathers text and ranges. The collected result
 * is moved out, so taking it must be the last step.
 */
#include "data/services/pdf_export/pdf_markdown.h"

#include <QFont>
#include <QStringList>
#include <QTextCharFormat>
#include <optional>
#include <string>
#include <vector>

#include "data/services/pdf_export/pdf_text_block.h"
#include "domain/markdown/inline_markdown.h"
#include "domain/markdown/markdown_parser.h"

namespace kelvra::pdf {

namespace {

// The text as drawn, one line after another, each piece in its format.
class Lines {
public:
    // The separator goes in front of each line except the first, so three calls give two
    // separators and an empty line still takes up a line.
    void newLine() {
        if (started_) out_.text += QChar(QChar::LineSeparator);
        started_ = true;
    }

    // Range offsets count UTF-16 units of the cleaned text. Measuring `utf8` instead would shift
    // the ranges, since cleaning drops characters and non-ASCII text has a different length.
    void append(std::string_view utf8, const QTextCharFormat& format = {}) {
        const QString piece = drawableText(std::string(utf8));
        if (piece.isEmpty()) return;
        const auto start = static_cast<int>(out_.text.size());
        out_.text += piece;
        if (format.properties().isEmpty()) return;
        // A piece that directly follows a range of the same format extends it: range {0, 3} plus
        // two more characters becomes {0, 5}. A separator written by newLine() leaves a gap, so
        // ranges on either side of it stay apart.
        if (!out_.formats.isEmpty()) {
            QTextLayout::FormatRange& last = out_.formats.last();
            if (last.start + last.length == start && last.format == format) {
                last.length += static_cast<int>(piece.size());
                return;
            }
        }
        out_.formats.append({start, static_cast<int>(piece.size()), format});
    }

    DrawableMarkdown take() { return std::move(out_); }

private:
    DrawableMarkdown out_;
    // Kept apart from the text being empty, because the first line may itself be empty and the
    // next one still needs its separator.
    bool started_ = false;
};

bool isLiveAddress(const std::string& address) {
    const auto startsWith = [&](std::string_view prefix) {
        if (address.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const char c = address[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
        }
        return true;
    };
    return startsWith("https://") || startsWith("http://") || startsWith("mailto:");
}

void setCode(QTextCharFormat& format) {
    format.setFontFamilies({QStringLiteral("monospace")});
    format.setFontStyleHint(QFont::Monospace);
    format.setFontFixedPitch(true);
}

// Each block method starts its own line before writing. inlineText() does not, which lets item()
// continue behind the marker.
class Renderer {
public:
    Renderer(double bodyPointSize, const MarkdownColours& colours)
        : bodyPointSize_(bodyPointSize), colours_(colours) {}

    // Inline Markdown over `base`.
    void inlineText(std::string_view text, const QTextCharFormat& base = {}) {
        const InlineText shown = InlineMarkdown::spans(text);
        // One slot for each link, filled on first use, so that several spans of one link convert
        // its address only once.
        std::vector<std::optional<QString>> anchors(shown.links.size());
        for (const InlineSpan& span : shown.spans) {
            // Each span starts again from `base`, so bold or code in one span does not leak into
            // the next, while a heading's size or a quote's colour carries through.
            QTextCharFormat format = base;
            if (span.italic) format.setFontItalic(true);
            if (span.bold) format.setFontWeight(QFont::Bold);
            if (span.code) setCode(format);
            if (span.link >= 0) {
                const auto link = static_cast<std::size_t>(span.link);
                // Every link gets the link look, replacing the colour of `base`, but only a live
                // address also becomes an anchor.
                format.setForeground(colours_.link);
                format.setFontUnderline(true);
                if (isLiveAddress(shown.links[link])) {
                    if (!anchors[link])
                        anchors[link] = QString::fromUtf8(shown.links[link].data(),
                                                          static_cast<qsizetype>(shown.links[link].size()));
                    format.setAnchor(true);
                    format.setAnchorHref(*anchors[link]);
                }
            }
            lines_.append(span.text, format);
        }
    }

    void heading(int level, std::string_view text) {
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        // With a body size of 10, levels 1 to 3 give 15, 13 and 11.5. Deeper levels keep the body
        // size and stand out by weight alone.
        const double larger = level == 1 ? 5 : level == 2 ? 3 : level == 3 ? 1.5 : 0;
        if (larger > 0) format.setFontPointSize(bodyPointSize_ + larger);
        lines_.newLine();
        inlineText(text, format);
    }

    void code(std::string_view line) {
        QTextCharFormat format;
        setCode(format);
        lines_.newLine();
        // Bypasses the inline parser, so asterisks and backquotes in code show as written.
        lines_.append(line, format);
    }

    void quote(std::string_view text) {
        QTextCharFormat format;
        format.setForeground(colours_.quote);
        lines_.newLine();
        inlineText(text, format);
    }

    // A list item: its marker (a bullet for an unordered list) and its text.
    void item(std::string_view indent, std::string_view marker, std::string_view text) {
        lines_.newLine();
        // Indent and marker also bypass the inline parser; only the item's text may hold markup.
        lines_.append(indent);
        lines_.append(marker);
        inlineText(text);
    }

    void paragraph(std::string_view text) {
        lines_.newLine();
        inlineText(text);
    }

    // A line drawn as it stands.
    void verbatim(std::string_view line) {
        lines_.newLine();
        lines_.append(line);
    }

    DrawableMarkdown take() { return lines_.take(); }

private:
    double bodyPointSize_;
    MarkdownColours colours_;
    Lines lines_;
};

// The lines as the block parser cuts them (at line feeds), and each without a carriage return
// that ends it.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A final line feed yields one more, empty line: "a\nb\n" gives "a", "b" and "". Empty text
    // gives one empty line. The views point into `text`, which must outlive them.
    for (;;) {
        const std::size_t lf = text.find('\n', start);
        lines.push_back(
            text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
        if (lf == std::string_view::npos) return lines;
        start = lf + 1;
    }
}

// drawableText() turns a carriage return into a line break, so one left at the end of a line would
// draw an extra empty line.
std::string_view withoutCarriageReturn(std::string_view line) {
    return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// Lines [from, to) joined with line feeds, carriage returns at their ends left out; of a quote,
// each line without its marker and the space after it.
std::string joinedLines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to,
                        bool quote = false) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) {
        if (k > from) out += '\n';
        std::string_view line = withoutCarriageReturn(lines[k]);
        // Only one quote level is taken off: "> > a" becomes "> a".
        if (quote && !line.empty() && line.front() == '>') line.remove_prefix(1);
        if (quote && !line.empty() && line.front() == ' ') line.remove_prefix(1);
        out += line;
    }
    return out;
}

}  // namespace

DrawableMarkdown drawableMarkdown(std::string_view markdown, double bodyPointSize,
                                  const MarkdownColours& colours) {
    const std::vector<std::string_view> lines = splitLines(markdown);
    Renderer out(bodyPointSize, colours);
    std::size_t next = 0;  // the first line not drawn yet
    for (const MarkdownParser::LocatedBlock& located : MarkdownParser::parseLocated(markdown)) {
        for (; next < located.firstLine; ++next) out.verbatim(withoutCarriageReturn(lines[next]));
        const MarkdownBlock& block = located.block;
        switch (block.kind) {
            case MarkdownBlock::Kind::heading:
                out.heading(block.level, withoutCarriageReturn(block.text));
                break;
            case MarkdownBlock::Kind::paragraph:
                // Built from the source lines to keep their breaks, and passed as one text so that
                // inline markup can run across them.
                out.paragraph(joinedLines(lines, located.firstLine, located.endLine));
                break;
            case MarkdownBlock::Kind::bulletList:
            case MarkdownBlock::Kind::orderedList:
                for (std::size_t k = 0; k < block.items.size(); ++k) {
                    // Relies on each item taking exactly one source line, in order.
                    const std::string_view line = lines[located.firstLine + k];
                    const std::string_view text = block.items[k];
                    // The item's text is the tail of its line, so what precedes it is indent and
                    // marker. For "  - tea" the text has 3 of 7 characters, the marker part is "
                    // - " and the indent 2. The carriage return must stay on both until after this
                    // subtraction, or the lengths would not match.
                    const std::string_view marker = line.substr(0, line.size() - text.size());
                    const std::size_t indent = marker.find_first_not_of(' ');
                    const bool bullet = block.kind == MarkdownBlock::Kind::bulletList;
                    out.item(marker.substr(0, indent),
                             bullet ? std::string_view("\u2022 ") : marker.substr(indent),
                             withoutCarriageReturn(text));
                }
                break;
            case MarkdownBlock::Kind::codeBlock:
                for (std::string_view line : splitLines(block.text)) out.code(withoutCarriageReturn(line));
                break;
            case MarkdownBlock::Kind::blockquote:
                out.quote(joinedLines(lines, located.firstLine, located.endLine, true));
                break;
            case MarkdownBlock::Kind::thematicBreak:
                out.verbatim({});
                break;
        }
        next = located.endLine;
    }
    // Lines after the last block, or the whole text when there are no blocks.
    for (; next < lines.size(); ++next) out.verbatim(withoutCarriageReturn(lines[next]));
    return out.take();
}

}  // namespace kelvra::pdf
