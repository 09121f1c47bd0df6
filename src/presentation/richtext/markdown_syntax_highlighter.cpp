/*
 * Colours Markdown source one line at a time, as QSyntaxHighlighter hands over the blocks.
 * highlightBlock() first settles what kind of line it has; fences, indented code, headings and
 * thematic breaks get one format throughout, and the other lines go on to highlightInline() from
 * the end of their marker. The only knowledge passed between lines is the block state, which says
 * whether a code fence is still open. Later formats replace earlier ones on the same characters,
 * so the order of the setFormat() calls matters.
 */
#include "presentation/richtext/markdown_syntax_highlighter.h"

namespace kelvra {

namespace {

// Stored with each block. Qt reports -1 before the first line, which is not kInsideFence and so
// counts as normal.
constexpr int kNormal = 0;
constexpr int kInsideFence = 1;

QTextCharFormat colored(const QColor& color) {
    QTextCharFormat f;
    f.setForeground(color);
    return f;
}

bool startsWithFence(const QString& text) {
    return text.startsWith(QLatin1String("```"));
}

int headingMarks(const QString& text) {
    int count = 0;
    while (count < text.size() && text[count] == u'#') ++count;
    if (count < 1 || count > 6) return 0;
    // The marks must be followed by a space or the line's end: "## Title" gives 2 and "#" gives 1,
    // while "#tag" and seven marks give 0.
    return count == text.size() || text[count] == u' ' ? count : 0;
}

// Three or more of one marker with nothing but spaces between: "* * *" passes, "--" and "-*-" do
// not. An empty line ends with a count of 0 and fails.
bool isThematicBreak(const QString& text) {
    QChar marker;
    int count = 0;
    for (QChar c : text) {
        if (c == u' ') continue;
        if (count == 0) {
            if (c != u'-' && c != u'*' && c != u'_') return false;
            marker = c;
        } else if (c != marker) {
            return false;
        }
        ++count;
    }
    return count >= 3;
}

// The end of a list marker with its space ("- ", "12. "), or 0 when the line has none.
qsizetype listMarkerEnd(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    if (i >= text.size()) return 0;
    // A bullet that ends the line counts as a marker by itself; otherwise a space must follow, so
    // "-x" is no list item.
    if (text[i] == u'-' || text[i] == u'*' || text[i] == u'+')
        return i + 1 == text.size() ? i + 1 : (text[i + 1] == u' ' ? i + 2 : 0);
    const qsizetype digits = i;
    while (i < text.size() && text[i].isDigit()) ++i;
    // A number needs its space as well: for "12. x" the digits end at index 2 and the result is 4,
    // while "12." at the line's end gives 0.
    if (i == digits || i + 1 >= text.size() || (text[i] != u'.' && text[i] != u')') || text[i + 1] != u' ')
        return 0;
    return i + 2;
}

qsizetype runLength(const QString& text, qsizetype i, QChar c) {
    qsizetype n = 0;
    while (i + n < text.size() && text[i + n] == c) ++n;
    return n;
}

}  // namespace

const MarkdownSyntaxTheme& MarkdownSyntaxTheme::light() {
    // The values fill the fields by position, so their order must match the struct's declaration.
    static const MarkdownSyntaxTheme t{
        QColor(0x1F, 0x5B, 0xD6),  // heading
        QColor(0x8A, 0x4B, 0x08),  // marker
        QColor(0xA3, 0x1C, 0x5E),  // code
        QColor(0x1F, 0x5B, 0xD6),  // link
        QColor(0x5B, 0x5E, 0x66),  // address
        QColor(0x4A, 0x5A, 0x3A),  // quote
    };
    return t;
}

const MarkdownSyntaxTheme& MarkdownSyntaxTheme::dark() {
    static const MarkdownSyntaxTheme t{
        QColor(0x7A, 0xAB, 0xFF),  // heading
        QColor(0xE8, 0xA3, 0x5C),  // marker
        QColor(0xF2, 0x8C, 0xC3),  // code
        QColor(0x7A, 0xAB, 0xFF),  // link
        QColor(0xB1, 0xB2, 0xBA),  // address
        QColor(0xA8, 0xC8, 0x8A),  // quote
    };
    return t;
}

MarkdownSyntaxHighlighter::MarkdownSyntaxHighlighter(QTextDocument* document, bool dark)
    : QSyntaxHighlighter(document), dark_(dark) {}

void MarkdownSyntaxHighlighter::setDark(bool dark) {
    // Recolouring visits the whole document, so it is skipped when nothing changes.
    if (dark_ == dark) return;
    dark_ = dark;
    rehighlight();
}

void MarkdownSyntaxHighlighter::highlightBlock(const QString& text) {
    ++linesHighlighted_;
    const MarkdownSyntaxTheme& t = theme();
    const auto length = static_cast<int>(text.size());
    // Comes before the other checks because inside a fence a heading or list marker is plain code.
    // The closing fence line is coloured as code too, but leaves the state normal for the next
    // line.
    if (previousBlockState() == kInsideFence) {
        setFormat(0, length, colored(t.code));
        setCurrentBlockState(startsWithFence(text) ? kNormal : kInsideFence);
        return;
    }
    if (startsWithFence(text)) {
        setFormat(0, length, colored(t.code));
        setCurrentBlockState(kInsideFence);
        return;
    }
    // A block keeps its state from the previous pass, so it is reset before any return below.
    // Otherwise a line that used to open a fence would still mark the next lines as code.
    setCurrentBlockState(kNormal);
    if (text.startsWith(QLatin1String("    ")) || text.startsWith(u'\t')) {
        setFormat(0, length, colored(t.code));
        return;
    }
    if (headingMarks(text) > 0) {
        QTextCharFormat f = colored(t.heading);
        f.setFontWeight(QFont::Bold);
        setFormat(0, length, f);
        return;
    }
    // Must come before the list check, which would take "- - -" for a bullet item.
    if (isThematicBreak(text)) {
        setFormat(0, length, colored(t.marker));
        return;
    }
    if (text.startsWith(u'>')) {
        setFormat(0, length, colored(t.quote));
        // Laid over the quote colour just set for the whole line; inline formats then replace it
        // in the same way.
        setFormat(0, 1, colored(t.marker));
        highlightInline(text, 1);
        return;
    }
    if (const qsizetype marker = listMarkerEnd(text)) {
        setFormat(0, static_cast<int>(marker), colored(t.marker));
        highlightInline(text, marker);
        return;
    }
    highlightInline(text, 0);
}

// Scans once from left to right. A construct that is complete is painted and jumped over, so
// nothing inside it is examined again; one that is not complete is stepped past as plain text.
// Each branch moves i forward, which ends the loop.
void MarkdownSyntaxHighlighter::highlightInline(const QString& text, qsizetype from) {
    const MarkdownSyntaxTheme& t = theme();
    auto paint = [this](qsizetype start, qsizetype count, const QTextCharFormat& f) {
        setFormat(static_cast<int>(start), static_cast<int>(count), f);
    };
    const qsizetype n = text.size();
    qsizetype i = from;
    while (i < n) {
        const QChar c = text[i];
        // The escaped character is skipped with its backslash. At the line's end i may pass n,
        // which just ends the loop.
        if (c == u'\\') {
            i += 2;
            continue;
        }
        if (c == u'`') {
            const qsizetype run = runLength(text, i, c);
            // The closing run is searched as a string of the same length: in "``a`b``" the single
            // backtick is passed over and the close is found at 5, so all 7 characters are
            // coloured.
            const qsizetype close = text.indexOf(QString(run, u'`'), i + run);
            if (close < 0) {
                i += run;
                continue;
            }
            paint(i, close + run - i, colored(t.code));
            i = close + run;
            continue;
        }
        if (c == u'*' || c == u'_') {
            const qsizetype run = std::min<qsizetype>(runLength(text, i, c), 3);
            const QString marks(run, c);
            const qsizetype close = text.indexOf(marks, i + run);
            // No partner, nothing between the markers, or a space before the closing one means no
            // emphasis. The whole run is then skipped, so its remaining marks are not tried as a
            // shorter marker.
            if (close < 0 || close == i + run || text[close - 1] == u' ') {
                i += runLength(text, i, c);
                continue;
            }
            QTextCharFormat inner;
            // One mark is italic, two are bold, three are both. For "**hi**" run is 2 and close is
            // 4: "hi" turns bold, the marks at 0 and 4 get the marker colour, and i becomes 6.
            if (run != 2) inner.setFontItalic(true);
            if (run >= 2) inner.setFontWeight(QFont::Bold);
            paint(i + run, close - i - run, inner);
            paint(i, run, colored(t.marker));
            paint(close, run, colored(t.marker));
            i = close + run;
            continue;
        }
        if (c == u'[' || (c == u'!' && i + 1 < n && text[i + 1] == u'[')) {
            // For an image the bracket is one past the "!". In "![alt](u)" close is 5 and end is
            // 8, so the first 6 characters get the link colour and the last 3 the address colour.
            const qsizetype open = c == u'!' ? i + 1 : i;
            const qsizetype close = text.indexOf(u']', open + 1);
            if (close > 0 && close + 1 < n && text[close + 1] == u'(') {
                const qsizetype end = text.indexOf(u')', close + 2);
                if (end > 0) {
                    paint(i, close + 1 - i, colored(t.link));
                    paint(close + 1, end + 1 - close - 1, colored(t.address));
                    i = end + 1;
                    continue;
                }
            }
            // Resumes just inside the bracket, so emphasis or code in a bracketed text that is no
            // link is still coloured.
            i = open + 1;
            continue;
        }
        if (c == u'<') {
            const qsizetype end = text.indexOf(u'>', i + 1);
            const qsizetype colon = text.indexOf(u':', i + 1);
            // An autolink needs a colon with something before it and no space inside, which leaves
            // tags such as "<b>" uncoloured.
            if (end > 0 && colon > i + 1 && colon < end && !text.mid(i + 1, end - i - 1).contains(u' ')) {
                paint(i, end + 1 - i, colored(t.address));
                i = end + 1;
                continue;
            }
        }
        if (c == u'h' && (QStringView(text).mid(i).startsWith(u"http://") ||
                          QStringView(text).mid(i).startsWith(u"https://"))) {
            qsizetype end = i;
            while (end < n && !text[end].isSpace() && text[end] != u')' && text[end] != u'>') ++end;
            paint(i, end - i, colored(t.address));
            i = end;
            continue;
        }
        ++i;
    }
}

}  // namespace kelvra
