#include "domain/markdown/inline_markdown.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>

#include "domain/markdown/utf8_scan.h"

namespace kelvra {

namespace {

bool isAsciiPunctuation(char32_t u) {
    return (u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`') ||
           (u >= '{' && u <= '~');
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiLetterOrDigit(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

// A byte as an unsigned value: bytes of characters beyond ASCII are above every ASCII one.
unsigned byteValue(char c) {
    return static_cast<unsigned char>(c);
}

bool isUnicodeWhitespace(char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r' || c == U' ') return true;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isUnicodePunctuation(char32_t c) {
    if (c < 0x80) return isAsciiPunctuation(c);
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONNECTOR_PUNCTUATION:
        case U_DASH_PUNCTUATION:
        case U_START_PUNCTUATION:
        case U_END_PUNCTUATION:
        case U_INITIAL_PUNCTUATION:
        case U_FINAL_PUNCTUATION:
        case U_OTHER_PUNCTUATION:
        case U_MATH_SYMBOL:
        case U_CURRENCY_SYMBOL:
        case U_MODIFIER_SYMBOL:
        case U_OTHER_SYMBOL:
            return true;
        default:
            return false;
    }
}

struct Atom {
    enum class Kind : std::uint8_t { text, code, delimiter, bracket };
    Kind kind = Kind::text;
    // delimiter runs
    char marker = 0;
    bool canOpen = false;
    bool canClose = false;
    // brackets
    bool image = false;
    // What is shown: the bytes [begin, end) of the text, or the owned text of that number when
    // it is not one piece of the text. A delimiter shows what is left of its run.
    std::size_t begin = 0;
    std::size_t end = 0;
    int owned = -1;
    // Emphasis starting at this atom (positive) or ending right before it (negative); an atom
    // is emphasised when the sum over it and the atoms before it is positive.
    int italicChange = 0;
    int boldChange = 0;
    int link = -1;  // the place of its address in the links
    // delimiter runs, linked in text order while they may still pair
    int originalCount = 0;
    int previous = -1;
    int next = -1;

    // What is left of a delimiter run.
    int count() const { return static_cast<int>(end - begin); }
};

class Converter {
public:
    explicit Converter(std::string_view s) : s_(s), n_(s.size()) {
        // Every atom but text starts at a marker or follows a link; a text atom follows another
        // atom or starts the text. Room for all of them at once: the list is never copied.
        const auto markers = static_cast<std::size_t>(std::count_if(s_.begin(), s_.end(), isSpecial));
        atoms_.reserve(4 * markers + 2);
    }

    std::optional<InlineText> run() {
        std::size_t i = 0;
        while (i < n_) {
            const char c = s_[i];
            if (c == '\\' && i + 1 < n_ && isAsciiPunctuation(byteValue(s_[i + 1]))) {
                addText(i + 1, i + 2);
                i += 2;
            } else if (c == '`') {
                if (!codeSpan(i)) return std::nullopt;
            } else if (c == '*' || c == '_') {
                delimiterRun(i);
            } else if (c == '!' && i + 1 < n_ && s_[i + 1] == '[') {
                openBracket(i, true);
                i += 2;
            } else if (c == '[') {
                openBracket(i, false);
                i += 1;
            } else if (c == ']') {
                i = closeBracket(i);
            } else if (c == '<' && autolink(i)) {
                // consumed
            } else {
                std::size_t j = i + 1;
                while (j < n_ && !isSpecial(s_[j])) ++j;
                addText(i, j);
                i = j;
            }
        }
        processEmphasis(-1);
        InlineText out;
        out.links = std::move(links_);
        int italic = 0;
        int bold = 0;
        for (Atom& a : atoms_) {
            italic += a.italicChange;
            bold += a.boldChange;
            if (a.kind == Atom::Kind::delimiter && a.count() > 0) return std::nullopt;  // a marker left open
            const std::string_view text = shown(a);
            if (text.empty()) continue;
            InlineSpan* last = out.spans.empty() ? nullptr : &out.spans.back();
            if (last && last->italic == (italic > 0) && last->bold == (bold > 0) &&
                last->code == (a.kind == Atom::Kind::code) && last->link == a.link) {
                last->text += text;
            } else {
                out.spans.push_back(
                    InlineSpan{std::string(text), italic > 0, bold > 0, a.kind == Atom::Kind::code, a.link});
            }
        }
        return out;
    }

private:
    static bool isSpecial(char c) {
        return c == '\\' || c == '`' || c == '*' || c == '_' || c == '!' || c == '[' || c == ']' || c == '<';
    }

    std::string_view shown(const Atom& a) const {
        return a.owned >= 0 ? std::string_view(owned_[static_cast<std::size_t>(a.owned)])
                            : s_.substr(a.begin, a.end - a.begin);
    }

    // Shows the bytes [from, to) of the text, after the text atom before when there is one.
    void addText(std::size_t from, std::size_t to) {
        if (!atoms_.empty() && atoms_.back().kind == Atom::Kind::text) {
            Atom& a = atoms_.back();
            if (a.owned < 0 && a.end == from) {
                a.end = to;
                return;
            }
            if (a.owned < 0) {
                owned_.emplace_back(shown(a));
                a.owned = static_cast<int>(owned_.size()) - 1;
            }
            owned_[static_cast<std::size_t>(a.owned)] += s_.substr(from, to - from);
            return;
        }
        Atom a;
        a.begin = from;
        a.end = to;
        atoms_.push_back(a);
    }

    // The code point that ends right before `i`, or a space at the start.
    char32_t before(std::size_t i) const { return i == 0 ? U' ' : utf8::decodeBefore(s_, i).value; }
    // The code point at `i`, or a space at the end.
    char32_t at(std::size_t i) const { return i >= n_ ? U' ' : utf8::decodeAt(s_, i).value; }

    // A run of backticks opens a code span that ends at the next run of the same length.
    bool codeSpan(std::size_t& i) {
        std::size_t length = 0;
        while (i + length < n_ && s_[i + length] == '`') ++length;
        std::size_t k = i + length;
        for (;;) {
            k = s_.find('`', k);
            if (k == std::string_view::npos) return false;  // never closed: the text is rejected
            std::size_t run = 0;
            while (k + run < n_ && s_[k + run] == '`') ++run;
            if (run == length) break;
            k += run;
        }
        Atom a;
        a.kind = Atom::Kind::code;
        a.begin = i + length;
        a.end = k;
        const std::string_view content = s_.substr(a.begin, a.end - a.begin);
        if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
            content.find_first_not_of(' ') != std::string_view::npos) {
            ++a.begin;
            --a.end;
        }
        atoms_.push_back(a);
        i = k + length;
        return true;
    }

    void delimiterRun(std::size_t& i) {
        const char marker = s_[i];
        std::size_t length = 0;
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
        if (marker == '_') {
            canOpen = left && (!right || prevPunct);
            canClose = right && (!left || nextPunct);
        }
        const std::size_t start = i;
        i += length;
        if (!canOpen && !canClose) {
            addText(start, i);
            return;
        }
        Atom a;
        a.kind = Atom::Kind::delimiter;
        a.begin = start;
        a.end = i;
        a.marker = marker;
        a.originalCount = static_cast<int>(length);
        a.canOpen = canOpen;
        a.canClose = canClose;
        a.previous = last_;
        atoms_.push_back(a);
        const int index = static_cast<int>(atoms_.size()) - 1;
        if (last_ >= 0) atoms_[static_cast<std::size_t>(last_)].next = index;
        last_ = index;
    }

    // Takes a delimiter run out of the list of those that may still pair.
    void unlink(int d) {
        Atom& a = atoms_[static_cast<std::size_t>(d)];
        if (a.previous >= 0) atoms_[static_cast<std::size_t>(a.previous)].next = a.next;
        if (a.next >= 0)
            atoms_[static_cast<std::size_t>(a.next)].previous = a.previous;
        else
            last_ = a.previous;
        a.previous = a.next = -1;
    }

    void openBracket(std::size_t at, bool image) {
        Atom a;
        a.kind = Atom::Kind::bracket;
        a.begin = at;
        a.end = at + (image ? 2 : 1);
        a.image = image;
        atoms_.push_back(a);
        brackets_.push_back(static_cast<int>(atoms_.size()) - 1);
    }

    // Skips spaces and tabs and at most one line break; answers whether anything was skipped.
    bool skipSpace(std::size_t& q) const {
        const std::size_t from = q;
        bool lineBreak = false;
        while (q < n_) {
            const char c = s_[q];
            if (c == ' ' || c == '\t') {
                ++q;
            } else if ((c == '\n' || c == '\r') && !lineBreak) {
                lineBreak = true;
                q += (c == '\r' && q + 1 < n_ && s_[q + 1] == '\n') ? 2 : 1;
            } else {
                break;
            }
        }
        return q > from;
    }

    bool escapedAt(std::size_t q) const {
        return s_[q] == '\\' && q + 1 < n_ && isAsciiPunctuation(byteValue(s_[q + 1]));
    }

    // "(destination "title")" right after "]": the address and where the link ends.
    std::optional<std::pair<std::string, std::size_t>> inlineLink(std::size_t p) const {
        if (p >= n_ || s_[p] != '(') return std::nullopt;
        std::size_t q = p + 1;
        skipSpace(q);
        std::string destination;
        if (q < n_ && s_[q] == '<') {
            ++q;
            for (;; ++q) {
                if (q >= n_ || s_[q] == '\n' || s_[q] == '\r' || s_[q] == '<') return std::nullopt;
                if (s_[q] == '>') break;
                if (escapedAt(q)) ++q;
                destination += s_[q];
            }
            ++q;
        } else {
            int depth = 0;
            while (q < n_) {
                const char c = s_[q];
                if (escapedAt(q)) {
                    destination += s_[q + 1];
                    q += 2;
                    continue;
                }
                if (byteValue(c) <= ' ' || byteValue(c) == 0x7F) break;
                if (c == '(') ++depth;
                if (c == ')') {
                    if (depth == 0) break;
                    --depth;
                }
                destination += c;
                ++q;
            }
            if (depth != 0) return std::nullopt;
        }
        const bool spaced = skipSpace(q);
        if (spaced && q < n_ && (s_[q] == '"' || s_[q] == '\'' || s_[q] == '(')) {
            const char close = s_[q] == '(' ? ')' : s_[q];
            for (++q;; ++q) {
                if (q >= n_) return std::nullopt;
                if (escapedAt(q)) {
                    ++q;
                    continue;
                }
                if (s_[q] == close) break;
            }
            ++q;
            skipSpace(q);
        }
        if (q >= n_ || s_[q] != ')') return std::nullopt;
        return std::make_pair(std::move(destination), q + 1);
    }

    std::size_t closeBracket(std::size_t i) {
        if (brackets_.empty()) {
            addText(i, i + 1);
            return i + 1;
        }
        const int b = brackets_.back();
        // A link opener under a link made since it was opened cannot make a link: no links in links.
        const bool active = atoms_[static_cast<std::size_t>(b)].image || brackets_.size() - 1 >= linkFloor_;
        brackets_.pop_back();
        linkFloor_ = std::min(linkFloor_, brackets_.size());
        const auto link = active ? inlineLink(i + 1) : std::nullopt;
        if (!link) {
            addText(i, i + 1);
            return i + 1;
        }
        processEmphasis(b);
        const bool image = atoms_[static_cast<std::size_t>(b)].image;
        if (!image) {  // an image shows its description as text
            links_.push_back(std::move(link->first));
            const int address = static_cast<int>(links_.size()) - 1;
            for (std::size_t k = static_cast<std::size_t>(b) + 1; k < atoms_.size(); ++k)
                atoms_[k].link = address;
            linkFloor_ = brackets_.size();
        }
        atoms_[static_cast<std::size_t>(b)].kind = Atom::Kind::text;
        atoms_[static_cast<std::size_t>(b)].end = atoms_[static_cast<std::size_t>(b)].begin;
        // What follows starts a fresh text atom: the link's own text keeps its address.
        Atom boundary;
        boundary.kind = Atom::Kind::bracket;
        atoms_.push_back(boundary);
        return link->second;
    }

    // <scheme:address> becomes a link showing the address.
    bool autolink(std::size_t& i) {
        const std::size_t q = i + 1;
        if (q >= n_ || !isAsciiLetter(s_[q])) return false;
        std::size_t schemeEnd = q + 1;
        while (schemeEnd < n_ && schemeEnd - q < 32 &&
               (isAsciiLetterOrDigit(s_[schemeEnd]) || s_[schemeEnd] == '+' || s_[schemeEnd] == '.' ||
                s_[schemeEnd] == '-'))
            ++schemeEnd;
        if (schemeEnd - q < 2 || schemeEnd >= n_ || s_[schemeEnd] != ':') return false;
        std::size_t end = schemeEnd + 1;
        while (end < n_ && s_[end] != '>' && s_[end] != '<' && byteValue(s_[end]) > ' ' &&
               byteValue(s_[end]) != 0x7F)
            ++end;
        if (end >= n_ || s_[end] != '>') return false;
        Atom a;
        a.begin = i + 1;
        a.end = end;
        links_.emplace_back(s_.substr(a.begin, a.end - a.begin));
        a.link = static_cast<int>(links_.size()) - 1;
        atoms_.push_back(a);
        Atom boundary;  // keeps the text that follows out of the link
        boundary.kind = Atom::Kind::bracket;
        atoms_.push_back(boundary);
        i = end + 1;
        return true;
    }

    // Pairs the delimiter runs after the atom `bottom` (-1: all of them) into emphasis; none of
    // them is left to pair afterwards. Each run is passed over a bounded number of times.
    void processEmphasis(int bottom) {
        int first = -1;
        for (int d = last_; d > bottom; d = atoms_[static_cast<std::size_t>(d)].previous) first = d;
        if (first < 0) return;
        constexpr int kUnset = INT_MIN;
        std::array<int, 12> openersBottom;  // per kind of closer: openers must lie after this atom
        openersBottom.fill(kUnset);
        int ci = first;
        while (ci >= 0) {
            Atom& closer = atoms_[static_cast<std::size_t>(ci)];
            if (!closer.canClose) {
                ci = closer.next;
                continue;
            }
            const std::size_t key = static_cast<std::size_t>(
                (closer.marker == '*' ? 0 : 6) + (closer.canOpen ? 3 : 0) + closer.originalCount % 3);
            const int lowest = openersBottom[key] != kUnset ? std::max(openersBottom[key], bottom) : bottom;
            int oi = closer.previous;
            bool found = false;
            while (oi > lowest) {
                const Atom& opener = atoms_[static_cast<std::size_t>(oi)];
                const bool both = opener.canClose || closer.canOpen;
                const int sum = opener.originalCount + closer.originalCount;
                if (opener.marker != closer.marker || !opener.canOpen ||
                    (both && sum % 3 == 0 &&
                     !(opener.originalCount % 3 == 0 && closer.originalCount % 3 == 0))) {
                    oi = opener.previous;
                    continue;
                }
                found = true;
                break;
            }
            if (!found) {
                openersBottom[key] = closer.previous > bottom ? closer.previous : bottom;
                const int next = closer.next;
                if (!closer.canOpen) unlink(ci);
                ci = next;
                continue;
            }
            Atom& opener = atoms_[static_cast<std::size_t>(oi)];
            const int k = (closer.count() >= 2 && opener.count() >= 2) ? 2 : 1;
            // Everything between the pair is emphasised.
            Atom& inside = atoms_[static_cast<std::size_t>(oi) + 1];
            (k == 2 ? inside.boldChange : inside.italicChange) += 1;
            (k == 2 ? closer.boldChange : closer.italicChange) -= 1;
            opener.end -= static_cast<std::size_t>(k);
            closer.begin += static_cast<std::size_t>(k);
            // Runs between the pair can no longer pair with anything.
            for (int d = opener.next; d != ci;) {
                const int next = atoms_[static_cast<std::size_t>(d)].next;
                unlink(d);
                d = next;
            }
            if (opener.count() == 0) unlink(oi);
            if (closer.count() == 0) {
                const int next = closer.next;
                unlink(ci);
                ci = next;
            }
        }
        while (last_ > bottom) unlink(last_);
    }

    const std::string_view s_;
    const std::size_t n_;
    std::vector<Atom> atoms_;
    std::vector<std::string> owned_;  // texts of atoms that are not one piece of the text
    std::vector<std::string> links_;
    int last_ = -1;              // the last delimiter run still able to pair
    std::vector<int> brackets_;  // atoms of "[" and "![" still open
    std::size_t linkFloor_ = 0;  // link openers below this place of `brackets_` make no link
};

}  // namespace

std::optional<InlineText> InlineMarkdown::convert(std::string_view text) {
    return Converter(text).run();
}

std::string InlineMarkdown::escapingStrayEmphasis(std::string_view text) {
    std::string out(text);
    for (char marker : {'*', '_', '`'}) {
        if (std::count(out.begin(), out.end(), marker) % 2 == 0) continue;
        out.insert(out.find(marker), 1, '\\');
    }
    return out;
}

InlineText InlineMarkdown::spans(std::string_view text) {
    if (auto converted = convert(text)) return std::move(*converted);
    if (auto repaired = convert(escapingStrayEmphasis(text))) return std::move(*repaired);
    InlineText out;
    if (!text.empty()) out.spans.push_back(InlineSpan{std::string(text)});
    return out;
}

}  // namespace kelvra
