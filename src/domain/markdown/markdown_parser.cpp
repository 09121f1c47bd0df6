/*
 * Splits the text into views of its lines, then walks them once, letting small line tests decide
 * which kind of block starts at the current line. The tests run in a fixed order, since some lines
 * pass more than one of them; the first match takes its lines, builds the payload and records the
 * line range. A paragraph is what remains when no test matches. No state outlives a call, and the
 * line views point into the caller's text, while the finished blocks own their strings. The stream
 * operator at the end prints a block in a readable, escaped form.
 */
#include "domain/markdown/markdown_parser.h"

#include <unicode/uchar.h>

#include <optional>
#include <ostream>
#include <string>

#include "domain/markdown/utf8_scan.h"

namespace kelvra {

namespace {

using Line = std::string_view;

// Space, tab and the other Unicode space separators; line breaks are not in it.
bool isHorizontalWhitespace(char32_t c) {
    if (c == U' ' || c == U'\t') return true;
    // The other ASCII characters are settled here without a Unicode lookup; a carriage return
    // therefore doesn't count as white space.
    if (c < 0x80) return false;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// A character Unicode gives a numeric value: digits of any script, numeric symbols.
bool isNumeric(char32_t c) {
    if (c >= U'0' && c <= U'9') return true;
    if (c < 0x80) return false;
    return u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE;
}

// Walks inwards from both ends by whole code points, so a multi-byte space is dropped entirely or
// not at all. The second loop stops at `begin`, so a text made only of dropped characters gives an
// empty view. For "  a " begin is 2 and end is 3, leaving "a". The result points into `s`.
template <class Pred>
std::string_view trimmedBy(std::string_view s, Pred drop) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const auto cp = utf8::decodeAt(s, begin);
        if (!drop(cp.value)) break;
        begin += cp.length;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const auto cp = utf8::decodeBefore(s, end);
        if (!drop(cp.value)) break;
        end -= cp.length;
    }
    return s.substr(begin, end - begin);
}

bool isBlank(Line line) {
    return trimmedBy(line, isHorizontalWhitespace).empty();
}

std::size_t leadingSpaces(Line line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    return i;
}

bool startsWithFence(Line line) {
    return line.substr(0, 3) == "```";
}

bool startsIndented(Line line) {
    // `substr` shortens a line of fewer than four characters instead of failing, and the
    // comparison is then false. The emptiness test guards the access to the first character.
    return line.substr(0, 4) == "    " || (!line.empty() && line[0] == '\t');
}

// One to six "#" at the very start, followed by a space or the end of the line: "## a" gives 2 and
// a lone "#" gives 1, while "#a" and seven "#" give nothing.
std::optional<int> headingLevel(Line line) {
    std::size_t count = 0;
    while (count < line.size() && line[count] == '#') ++count;
    if (count < 1 || count > 6) return std::nullopt;
    if (count < line.size() && line[count] != ' ') return std::nullopt;
    return static_cast<int>(count);
}

std::string headingText(Line line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == '#') ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    // The trim works on both ends, so closing marks go as well: "## Title ##" gives "Title".
    return std::string(
        trimmedBy(line.substr(i), [](char32_t c) { return c == U'#' || isHorizontalWhitespace(c); }));
}

// At least three of one marker, with spaces allowed anywhere: "- - -" counts 3 and passes, "--"
// stops at 2, and "-*-" fails on the second marker.
bool isThematicBreak(Line line) {
    char marker = 0;
    std::size_t count = 0;
    for (char c : line) {
        if (c == ' ') continue;
        if (count == 0) {
            if (c != '-' && c != '*' && c != '_') return false;
            marker = c;
        } else if (c != marker) {
            return false;
        }
        ++count;
    }
    return count >= 3;
}

bool isBulletItem(Line line) {
    const std::size_t i = leadingSpaces(line);
    if (i >= line.size()) return false;
    const char c = line[i];
    if (c != '-' && c != '*' && c != '+') return false;
    // A marker alone on its line is an empty item. The required space keeps "**bold**" and "-5"
    // from being read as items.
    return i + 1 == line.size() || line[i + 1] == ' ';
}

// Where the run of numeric characters starting at `i` ends.
std::size_t numericRunEnd(Line line, std::size_t i) {
    while (i < line.size()) {
        const auto cp = utf8::decodeAt(line, i);
        if (!isNumeric(cp.value)) break;
        i += cp.length;
    }
    return i;
}

bool isOrderedItem(Line line) {
    const std::size_t start = leadingSpaces(line);
    const std::size_t i = numericRunEnd(line, start);
    // Needs at least one numeric character and something after the run. "12. a" has its run end at
    // 2, where the "." stands, followed by the space.
    if (i == start || i >= line.size()) return false;
    if (line[i] != '.' && line[i] != ')') return false;
    return i + 1 < line.size() && line[i + 1] == ' ';
}

// Call only for a line that passed isBulletItem or isOrderedItem: the character at `i` is read
// without a bounds check, and the ordered path skips its delimiter unseen.
std::string listItemText(Line line) {
    std::size_t i = leadingSpaces(line);
    if (line[i] == '-' || line[i] == '*' || line[i] == '+') {
        ++i;
        while (i < line.size() && line[i] == ' ') ++i;
        return std::string(line.substr(i));
    }
    i = numericRunEnd(line, i);
    ++i;  // the "." or ")"
    if (i < line.size() && line[i] == ' ') ++i;
    return std::string(line.substr(i));
}

// Decides whether a paragraph goes on, so it has to mirror the block tests in parseLocated; a kind
// tested only there would be swallowed by a paragraph above it. The blank test comes first because
// `line[0]` needs a non-empty line.
bool isParagraphLine(Line line) {
    if (isBlank(line)) return false;
    if (startsWithFence(line) || line[0] == '>' || startsIndented(line)) return false;
    if (headingLevel(line)) return false;
    if (isThematicBreak(line)) return false;
    return !isBulletItem(line) && !isOrderedItem(line);
}

// Always gives at least one line: an empty text yields one empty line, and "a\n" yields "a" and an
// empty line, which the parser skips as blank.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

std::string joined(const std::vector<Line>& lines, std::size_t from, std::size_t to, char separator) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) {
        if (k > from) out.push_back(separator);
        out.append(lines[k]);
    }
    return out;
}

void printEscaped(std::ostream& os, const std::string& s) {
    os << '"';
    for (char c : s) {
        if (c == '\n') {
            os << "\\n";
        } else if (c == '\r') {
            os << "\\r";
        } else if (c == '\t') {
            os << "\\t";
        } else if (c == '"' || c == '\\') {
            os << '\\' << c;
        } else {
            os << c;
        }
    }
    os << '"';
}

}  // namespace

std::vector<MarkdownParser::LocatedBlock> MarkdownParser::parseLocated(std::string_view text) {
    const std::vector<Line> lines = splitLines(text);
    const std::size_t n = lines.size();
    std::vector<LocatedBlock> blocks;
    std::size_t i = 0;
    // Every branch below consumes at least the current line, so the walk always advances.
    while (i < n) {
        const Line line = lines[i];
        const std::size_t first = i;
        // Has to come first: a line of four spaces would also pass as indented code, and the
        // `line[0]` below relies on a non-empty line.
        if (isBlank(line)) {
            ++i;
            continue;
        }
        if (startsWithFence(line)) {
            std::size_t end = i + 1;
            while (end < n && !startsWithFence(lines[end])) ++end;
            std::string code = joined(lines, i + 1, end, '\n');
            i = end < n ? end + 1 : n;  // the closing fence is consumed too
            blocks.push_back({MarkdownBlock::codeBlock(std::move(code)), first, i});
            continue;
        }
        // Tested ahead of breaks and lists, as "    - a" would pass for an item too.
        if (startsIndented(line)) {
            std::string code;
            for (; i < n && startsIndented(lines[i]); ++i) {
                if (i > first) code.push_back('\n');
                const Line l = lines[i];
                // Only one level of indentation goes, so a line with six leading spaces keeps two.
                code.append(l[0] == '\t' ? l.substr(1) : l.substr(4));
            }
            blocks.push_back({MarkdownBlock::codeBlock(std::move(code)), first, i});
            continue;
        }
        if (const auto level = headingLevel(line)) {
            blocks.push_back({MarkdownBlock::heading(*level, headingText(line)), first, ++i});
            continue;
        }
        // Must precede the list test, because "- - -" is also a valid bullet item.
        if (isThematicBreak(line)) {
            blocks.push_back({MarkdownBlock::thematicBreak(), first, ++i});
            continue;
        }
        if (line[0] == '>') {
            std::string quote;
            for (; i < n && !lines[i].empty() && lines[i][0] == '>'; ++i) {
                if (i > first) quote.push_back(' ');
                quote.append(trimmedBy(lines[i].substr(1), isHorizontalWhitespace));
            }
            blocks.push_back({MarkdownBlock::blockquote(std::move(quote)), first, i});
            continue;
        }
        if (isBulletItem(line) || isOrderedItem(line)) {
            const bool bullet = isBulletItem(line);
            // The first line fixes the kind: an ordered item after bullets starts a new list,
            // whereas a change from "-" to "*" doesn't.
            const auto belongs = bullet ? isBulletItem : isOrderedItem;
            std::vector<std::string> items;
            for (; i < n && belongs(lines[i]); ++i) items.push_back(listItemText(lines[i]));
            blocks.push_back({bullet ? MarkdownBlock::bulletList(std::move(items))
                                     : MarkdownBlock::orderedList(std::move(items)),
                              first, i});
            continue;
        }
        ++i;  // the current line is a paragraph line: it failed every test above
        while (i < n && isParagraphLine(lines[i])) ++i;
        blocks.push_back({MarkdownBlock::paragraph(joined(lines, first, i, ' ')), first, i});
    }
    return blocks;
}

std::vector<MarkdownBlock> MarkdownParser::parse(std::string_view text) {
    auto located = parseLocated(text);
    std::vector<MarkdownBlock> out;
    out.reserve(located.size());
    for (auto& each : located) out.push_back(std::move(each.block));
    return out;
}

std::ostream& operator<<(std::ostream& os, const MarkdownBlock& block) {
    switch (block.kind) {
        case MarkdownBlock::Kind::heading:
            os << "heading(" << block.level << ", ";
            printEscaped(os, block.text);
            return os << ")";
        case MarkdownBlock::Kind::paragraph:
            os << "paragraph(";
            break;
        case MarkdownBlock::Kind::codeBlock:
            os << "codeBlock(";
            break;
        case MarkdownBlock::Kind::blockquote:
            os << "blockquote(";
            break;
        case MarkdownBlock::Kind::thematicBreak:
            return os << "thematicBreak";
        case MarkdownBlock::Kind::bulletList:
        case MarkdownBlock::Kind::orderedList: {
            os << (block.kind == MarkdownBlock::Kind::bulletList ? "bulletList[" : "orderedList[");
            for (std::size_t k = 0; k < block.items.size(); ++k) {
                if (k) os << ", ";
                printEscaped(os, block.items[k]);
            }
            return os << "]";
        }
    }
    // Shared ending for the kinds that carry only text; the others have returned by now.
    printEscaped(os, block.text);
    return os << ")";
}

}  // namespace kelvra
