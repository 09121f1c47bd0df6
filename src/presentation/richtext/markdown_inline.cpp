/*
 * Converts between QString and the UTF-8 that the domain's Markdown code works on, and turns its
 * spans into character formats. inlineText() ties the steps together: convert, retry with stray
 * markers escaped, fall back to plain text, then highlight. Highlighting comes last because it
 * searches the text as shown, without the markers, and so also finds a term that crosses a change
 * of style.
 */
#include "presentation/richtext/markdown_inline.h"

#include <QTextBoundaryFinder>
#include <string_view>
#include <vector>

#include "domain/markdown/inline_markdown.h"

namespace kelvra {

namespace {

QString qText(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The spans as runs: italic, bold, code marked as code, links as anchors.
StyledText styled(const InlineText& text) {
    std::vector<QString> addresses;  // each made once, however many runs its link has
    addresses.reserve(text.links.size());
    for (const std::string& link : text.links) addresses.push_back(qText(link));
    StyledText out;
    for (const InlineSpan& span : text.spans) {
        QTextCharFormat f;
        if (span.italic) f.setFontItalic(true);
        if (span.bold) f.setFontWeight(QFont::Bold);
        if (span.code) StyledText::markAsCode(f);
        // A negative link means the span belongs to no link; otherwise it is an index into the
        // text's links.
        if (span.link >= 0) {
            f.setAnchor(true);
            f.setAnchorHref(addresses[static_cast<std::size_t>(span.link)]);
        }
        out.append(qText(span.text), f);
    }
    return out;
}

}  // namespace

std::optional<StyledText> MarkdownInline::convert(const QString& text) {
    // The string view passed on points into this array, which therefore has to live through the
    // call.
    const QByteArray utf8 = text.toUtf8();
    const auto converted =
        InlineMarkdown::convert(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!converted) return std::nullopt;
    return styled(*converted);
}

QString MarkdownInline::escapingStrayEmphasis(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return qText(InlineMarkdown::escapingStrayEmphasis(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
}

StyledText MarkdownInline::inlineText(const QString& text, const QString& highlight) {
    std::optional<StyledText> converted = convert(text);
    if (!converted) converted = convert(escapingStrayEmphasis(text));
    StyledText out = converted ? std::move(*converted) : StyledText::plain(text);
    applyHighlight(out, highlight);
    return out;
}

QColor MarkdownInline::highlightColor() {
    QColor yellow(255, 204, 0);
    yellow.setAlphaF(0.35f);
    return yellow;
}

// Works in two passes: it collects the matches as offsets into the joined text, then cuts the runs
// at the match borders. With runs "ab" and "cd" and the term "bc", the match is [1, 3) and the new
// runs are "a", "b", "c", "d", the middle two highlighted.
void MarkdownInline::applyHighlight(StyledText& text, const QString& term) {
    const QString needle = term.trimmed();
    // Counts what a reader sees as characters: a letter with a combining accent is one, though it
    // takes two QChars. An empty term stops here too.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, needle);
    int characters = 0;
    while (characters < 2 && graphemes.toNextBoundary() > 0) ++characters;
    if (characters < 2) return;

    const QString plain = text.plainText();
    std::vector<std::pair<qsizetype, qsizetype>> matches;  // [begin, end)
    for (qsizetype from = 0; from < plain.size();) {
        const qsizetype found = plain.indexOf(needle, from, Qt::CaseInsensitive);
        if (found < 0) break;
        matches.emplace_back(found, found + needle.size());
        from = found + needle.size();
    }
    if (matches.empty()) return;

    StyledText out;
    qsizetype runStart = 0;
    // Matches and runs both ascend, so this index only moves forward, and a match that spans
    // several runs stays current until its end is passed.
    std::size_t m = 0;
    for (auto& run : text.runs) {
        const qsizetype runEnd = runStart + run.text.size();
        qsizetype pos = runStart;
        while (pos < runEnd) {
            while (m < matches.size() && matches[m].second <= pos) ++m;
            const bool inside = m < matches.size() && matches[m].first <= pos;
            // The piece ends at the run's end or the next match border, whichever comes first.
            // That is beyond pos in either case, so the loop advances.
            const qsizetype until = inside ? std::min(runEnd, matches[m].second)
                                           : std::min(runEnd, m < matches.size() ? matches[m].first : runEnd);
            QTextCharFormat f = run.format;
            if (inside) f.setBackground(highlightColor());
            out.runs.push_back({run.text.mid(pos - runStart, until - pos), f});
            pos = until;
        }
        runStart = runEnd;
    }
    text = std::move(out);
}

}  // namespace kelvra
