#include "presentation/richtext/markdown_inline.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <map>
#include <vector>

namespace kelvra {

namespace {

bool isAsciiPunctuation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`') ||
           (u >= '{' && u <= '~');
}

bool isUnicodeWhitespace(char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r' || c == U' ') return true;
    return QChar::category(c) == QChar::Separator_Space;
}

bool isUnicodePunctuation(char32_t c) {
    if (c < 0x80) return isAsciiPunctuation(QChar(static_cast<char16_t>(c)));
    switch (QChar::category(c)) {
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
        case QChar::Symbol_Math:
        case QChar::Symbol_Currency:
        case QChar::Symbol_Modifier:
        case QChar::Symbol_Other:
            return true;
        default:
            return false;
    }
}

struct Atom {
    enum class Kind { text, code, delimiter, bracket };
    Kind kind = Kind::text;
    QString text;  // what is shown (a delimiter shows what is left of its run)
    int italic = 0;
    int bold = 0;
    bool linked = false;
    QString href;
    // delimiter runs
    QChar marker;
    int count = 0;
    int originalCount = 0;
    bool canOpen = false;
    bool canClose = false;
    // brackets
    bool image = false;
    bool active = true;
};

class Converter {
public:
    explicit Converter(const QString& s) : s_(s), n_(s.size()) {}

    std::optional<StyledText> run() {
        qsizetype i = 0;
        while (i < n_) {
            const QChar c = s_[i];
            if (c == u'\\' && i + 1 < n_ && isAsciiPunctuation(s_[i + 1])) {
                addText(QString(s_[i + 1]));
                i += 2;
            } else if (c == u'`') {
                if (!codeSpan(i)) return std::nullopt;
            } else if (c == u'*' || c == u'_') {
                delimiterRun(i);
            } else if (c == u'!' && i + 1 < n_ && s_[i + 1] == u'[') {
                openBracket(true);
                i += 2;
            } else if (c == u'[') {
                openBracket(false);
                i += 1;
            } else if (c == u']') {
                i = closeBracket(i);
            } else if (c == u'<' && autolink(i)) {
                // consumed
            } else {
                qsizetype j = i + 1;
                while (j < n_ && !isSpecial(s_[j])) ++j;
                addText(s_.mid(i, j - i));
                i = j;
            }
        }
        processEmphasis(-1);
        StyledText out;
        for (const Atom& a : atoms_) {
            if (a.kind == Atom::Kind::delimiter && a.count > 0) return std::nullopt;  // a marker left open
            if (a.text.isEmpty()) continue;
            QTextCharFormat f;
            if (a.italic > 0) f.setFontItalic(true);
            if (a.bold > 0) f.setFontWeight(QFont::Bold);
            if (a.kind == Atom::Kind::code) {
                StyledText::markAsCode(f);
            }
            if (a.linked) {
                f.setAnchor(true);
                f.setAnchorHref(a.href);
            }
            out.append(a.text, f);
        }
        return out;
    }

private:
    static bool isSpecial(QChar c) {
        return c == u'\\' || c == u'`' || c == u'*' || c == u'_' || c == u'!' || c == u'[' || c == u']' ||
               c == u'<';
    }

    void addText(const QString& t) {
        if (!atoms_.empty() && atoms_.back().kind == Atom::Kind::text) {
            atoms_.back().text += t;
            return;
        }
        Atom a;
        a.text = t;
        atoms_.push_back(std::move(a));
    }

    // The code point that ends right before `i`, or a space at the start.
    char32_t before(qsizetype i) const {
        if (i <= 0) return U' ';
        const QChar c = s_[i - 1];
        if (c.isLowSurrogate() && i >= 2 && s_[i - 2].isHighSurrogate())
            return QChar::surrogateToUcs4(s_[i - 2], c);
        return c.unicode();
    }
    // The code point at `i`, or a space at the end.
    char32_t at(qsizetype i) const {
        if (i >= n_) return U' ';
        const QChar c = s_[i];
        if (c.isHighSurrogate() && i + 1 < n_ && s_[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, s_[i + 1]);
        return c.unicode();
    }

    // A run of backticks opens a code span that ends at the next run of the same length.
    bool codeSpan(qsizetype& i) {
        qsizetype length = 0;
        while (i + length < n_ && s_[i + length] == u'`') ++length;
        qsizetype k = i + length;
        for (;;) {
            k = s_.indexOf(u'`', k);
            if (k < 0) return false;  // never closed: the text is rejected
            qsizetype run = 0;
            while (k + run < n_ && s_[k + run] == u'`') ++run;
            if (run == length) break;
            k += run;
        }
        QString content = s_.mid(i + length, k - i - length);
        if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' &&
            content.count(u' ') != content.size())
            content = content.mid(1, content.size() - 2);
        Atom a;
        a.kind = Atom::Kind::code;
        a.text = content;
        atoms_.push_back(std::move(a));
        i = k + length;
        return true;
    }

    void delimiterRun(qsizetype& i) {
        const QChar marker = s_[i];
        qsizetype length = 0;
        while (i + length < n_ && s_[i + length] == marker) ++length;
        const char32_t prev = before(i);
        const char32_t next = at(i + length);
        const bool nextSpace = isUnicodeWhitespace(next);
        const bool prevSpace = isUnicodeWhitespace(prev);
        const bool nextPunct = isUnicodePunctuation(next);
        const bool prevPunct = isUnicodePunctuation(prev);
        const bool left = !nextSpace && (!nextPunct || prevSpace || prevPunct);
        const bool right = !prevSpace && (!prevPunct || nextSpace || nextPunct);
        bool canOpen = left;
        bool canClose = right;
        if (marker == u'_') {
            canOpen = left && (!right || prevPunct);
            canClose = right && (!left || nextPunct);
        }
        const QString run = s_.mid(i, length);
        i += length;
        if (!canOpen && !canClose) {
            addText(run);
            return;
        }
        Atom a;
        a.kind = Atom::Kind::delimiter;
        a.text = run;
        a.marker = marker;
        a.count = a.originalCount = static_cast<int>(length);
        a.canOpen = canOpen;
        a.canClose = canClose;
        atoms_.push_back(std::move(a));
        delimiters_.push_back(static_cast<int>(atoms_.size()) - 1);
    }

    void openBracket(bool image) {
        Atom a;
        a.kind = Atom::Kind::bracket;
        a.text = image ? QStringLiteral("![") : QStringLiteral("[");
        a.image = image;
        atoms_.push_back(std::move(a));
        brackets_.push_back(static_cast<int>(atoms_.size()) - 1);
    }

    // Skips spaces and tabs and at most one line break; answers whether anything was skipped.
    bool skipSpace(qsizetype& q) const {
        const qsizetype from = q;
        bool lineBreak = false;
        while (q < n_) {
            const QChar c = s_[q];
            if (c == u' ' || c == u'\t') {
                ++q;
            } else if ((c == u'\n' || c == u'\r') && !lineBreak) {
                lineBreak = true;
                q += (c == u'\r' && q + 1 < n_ && s_[q + 1] == u'\n') ? 2 : 1;
            } else {
                break;
            }
        }
        return q > from;
    }

    // "(destination "title")" right after "]": the address and where the link ends.
    std::optional<std::pair<QString, qsizetype>> inlineLink(qsizetype p) const {
        if (p >= n_ || s_[p] != u'(') return std::nullopt;
        qsizetype q = p + 1;
        skipSpace(q);
        QString destination;
        if (q < n_ && s_[q] == u'<') {
            ++q;
            for (;; ++q) {
                if (q >= n_ || s_[q] == u'\n' || s_[q] == u'\r' || s_[q] == u'<') return std::nullopt;
                if (s_[q] == u'>') break;
                if (s_[q] == u'\\' && q + 1 < n_ && isAsciiPunctuation(s_[q + 1])) ++q;
                destination += s_[q];
            }
            ++q;
        } else {
            int depth = 0;
            while (q < n_) {
                const QChar c = s_[q];
                if (c == u'\\' && q + 1 < n_ && isAsciiPunctuation(s_[q + 1])) {
                    destination += s_[q + 1];
                    q += 2;
                    continue;
                }
                if (c.unicode() <= u' ' || c.unicode() == 0x7F) break;
                if (c == u'(') ++depth;
                if (c == u')') {
                    if (depth == 0) break;
                    --depth;
                }
                destination += c;
                ++q;
            }
            if (depth != 0) return std::nullopt;
        }
        const bool spaced = skipSpace(q);
        if (spaced && q < n_ && (s_[q] == u'"' || s_[q] == u'\'' || s_[q] == u'(')) {
            const QChar close = s_[q] == u'(' ? QChar(u')') : s_[q];
            for (++q;; ++q) {
                if (q >= n_) return std::nullopt;
                if (s_[q] == u'\\' && q + 1 < n_ && isAsciiPunctuation(s_[q + 1])) {
                    ++q;
                    continue;
                }
                if (s_[q] == close) break;
            }
            ++q;
            skipSpace(q);
        }
        if (q >= n_ || s_[q] != u')') return std::nullopt;
        return std::make_pair(destination, q + 1);
    }

    qsizetype closeBracket(qsizetype i) {
        if (brackets_.empty()) {
            addText(QStringLiteral("]"));
            return i + 1;
        }
        const int b = brackets_.back();
        brackets_.pop_back();
        const auto link = atoms_[b].active ? inlineLink(i + 1) : std::nullopt;
        if (!link) {
            addText(QStringLiteral("]"));
            return i + 1;
        }
        processEmphasis(b);
        const bool image = atoms_[b].image;
        for (std::size_t k = static_cast<std::size_t>(b) + 1; k < atoms_.size(); ++k) {
            if (image) continue;  // an image shows its description as text
            atoms_[k].linked = true;
            atoms_[k].href = link->first;
        }
        atoms_[b].kind = Atom::Kind::text;
        atoms_[b].text.clear();
        if (!image)
            for (int open : brackets_)
                if (!atoms_[open].image) atoms_[open].active = false;  // no links inside links
        // What follows starts a fresh text atom: the link's own text keeps its address.
        Atom boundary;
        boundary.kind = Atom::Kind::bracket;
        atoms_.push_back(boundary);
        return link->second;
    }

    // <scheme:address> becomes a link showing the address.
    bool autolink(qsizetype& i) {
        qsizetype q = i + 1;
        if (q >= n_ || !(s_[q].isLetter() && s_[q].unicode() < 0x80)) return false;
        qsizetype schemeEnd = q + 1;
        while (schemeEnd < n_ && schemeEnd - q < 32 &&
               ((s_[schemeEnd].unicode() < 0x80 && s_[schemeEnd].isLetterOrNumber()) ||
                s_[schemeEnd] == u'+' || s_[schemeEnd] == u'.' || s_[schemeEnd] == u'-'))
            ++schemeEnd;
        if (schemeEnd - q < 2 || schemeEnd >= n_ || s_[schemeEnd] != u':') return false;
        qsizetype end = schemeEnd + 1;
        while (end < n_ && s_[end] != u'>' && s_[end] != u'<' && s_[end].unicode() > u' ' &&
               s_[end].unicode() != 0x7F)
            ++end;
        if (end >= n_ || s_[end] != u'>') return false;
        Atom a;
        a.text = s_.mid(i + 1, end - i - 1);
        a.linked = true;
        a.href = a.text;
        atoms_.push_back(std::move(a));
        Atom boundary;  // keeps the text that follows out of the link
        boundary.kind = Atom::Kind::bracket;
        atoms_.push_back(boundary);
        i = end + 1;
        return true;
    }

    // Pairs the delimiter runs above the atom `bottom` (-1: all of them) into emphasis.
    void processEmphasis(int bottom) {
        std::size_t first = 0;
        while (first < delimiters_.size() && delimiters_[first] <= bottom) ++first;
        std::map<int, int> openersBottom;  // per kind of closer: openers must lie after this atom
        std::size_t ci = first;
        while (ci < delimiters_.size()) {
            Atom& closer = atoms_[delimiters_[ci]];
            if (!closer.canClose) {
                ++ci;
                continue;
            }
            const int key =
                (closer.marker == u'*' ? 0 : 6) + (closer.canOpen ? 3 : 0) + closer.originalCount % 3;
            const int lowest = openersBottom.count(key) ? std::max(openersBottom[key], bottom) : bottom;
            std::size_t oi = ci;
            bool found = false;
            while (oi > first) {
                --oi;
                if (delimiters_[oi] <= lowest) break;
                const Atom& opener = atoms_[delimiters_[oi]];
                if (opener.marker != closer.marker || !opener.canOpen) continue;
                const bool both = opener.canClose || closer.canOpen;
                const int sum = opener.originalCount + closer.originalCount;
                if (both && sum % 3 == 0 && !(opener.originalCount % 3 == 0 && closer.originalCount % 3 == 0))
                    continue;
                found = true;
                break;
            }
            if (!found) {
                openersBottom[key] = ci > first ? delimiters_[ci - 1] : bottom;
                if (!closer.canOpen) {
                    delimiters_.erase(delimiters_.begin() + static_cast<std::ptrdiff_t>(ci));
                } else {
                    ++ci;
                }
                continue;
            }
            Atom& opener = atoms_[delimiters_[oi]];
            const int k = (closer.count >= 2 && opener.count >= 2) ? 2 : 1;
            for (int a = delimiters_[oi] + 1; a < delimiters_[ci]; ++a)
                (k == 2 ? atoms_[a].bold : atoms_[a].italic)++;
            opener.count -= k;
            closer.count -= k;
            opener.text.chop(k);
            closer.text.remove(0, k);
            // Runs between the pair can no longer pair with anything.
            delimiters_.erase(delimiters_.begin() + static_cast<std::ptrdiff_t>(oi) + 1,
                              delimiters_.begin() + static_cast<std::ptrdiff_t>(ci));
            ci = oi + 1;
            if (opener.count == 0) {
                delimiters_.erase(delimiters_.begin() + static_cast<std::ptrdiff_t>(oi));
                --ci;
            }
            if (closer.count == 0) delimiters_.erase(delimiters_.begin() + static_cast<std::ptrdiff_t>(ci));
        }
        delimiters_.erase(delimiters_.begin() + static_cast<std::ptrdiff_t>(first), delimiters_.end());
    }

    const QString& s_;
    const qsizetype n_;
    std::vector<Atom> atoms_;
    std::vector<int> delimiters_;  // atoms of delimiter runs still able to pair, in text order
    std::vector<int> brackets_;    // atoms of "[" and "![" still open
};

}  // namespace

std::optional<StyledText> MarkdownInline::convert(const QString& text) {
    return Converter(text).run();
}

QString MarkdownInline::escapingStrayEmphasis(const QString& text) {
    QString out = text;
    for (QChar marker : {QChar(u'*'), QChar(u'_'), QChar(u'`')}) {
        if (out.count(marker) % 2 == 0) continue;
        out.insert(out.indexOf(marker), u'\\');
    }
    return out;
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

void MarkdownInline::applyHighlight(StyledText& text, const QString& term) {
    const QString needle = term.trimmed();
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
    std::size_t m = 0;
    for (auto& run : text.runs) {
        const qsizetype runEnd = runStart + run.text.size();
        qsizetype pos = runStart;
        while (pos < runEnd) {
            while (m < matches.size() && matches[m].second <= pos) ++m;
            const bool inside = m < matches.size() && matches[m].first <= pos;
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
