/*
 * Unicode-aware helpers over UTF-8 byte strings, built on ICU. Code-point work goes through one
 * walker that turns malformed bytes into U+FFFD, while case mapping and normalization convert to
 * ICU's UTF-16 strings and back. Counting and cutting by visible character use grapheme break
 * iterators, kept one per thread and given new text on each use. The display functions build on
 * these: they measure a text in graphemes and cut it with an ellipsis when it is too long.
 */
#include "shared/text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kelvra::text {

namespace {

icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string fromUnicode(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Walks UTF-8 code points; invalid bytes yield U+FFFD.
template <class F>
void forEachCodePoint(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past one code point or one malformed sequence and makes c negative for
        // the latter. The offsets given to f therefore count bytes of the input, not of the
        // replaced text.
        U8_NEXT(p, i, length, c);
        if (c < 0) c = 0xFFFD;
        f(static_cast<char32_t>(c), static_cast<std::size_t>(start), static_cast<std::size_t>(i));
    }
}

}  // namespace

bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(p, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Expects a Unicode scalar value. The lead byte holds the top bits and each following byte six
// more: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string sanitizeUtf8(std::string_view s) {
    if (isValidUtf8(s)) return std::string(s);
    std::string out;
    // Only a first guess: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(s.size());
    forEachCodePoint(s, [&](char32_t c, std::size_t, std::size_t) { appendUtf8(out, c); });
    return out;
}

std::u32string toUtf32(std::string_view s) {
    std::u32string out;
    // A code point takes at least one byte, so this is enough room for the whole result.
    out.reserve(s.size());
    forEachCodePoint(s, [&](char32_t c, std::size_t, std::size_t) { out.push_back(c); });
    return out;
}

std::string toUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) appendUtf8(out, c);
    return out;
}

namespace {

// Grapheme boundaries of s (UTF-8 offsets), calling f(offset) for each boundary after the start.
template <class F>
void forEachGraphemeEnd(std::string_view s, F&& f) {
    if (s.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!iterator) return;
    UText ut = UTEXT_INITIALIZER;
    // The boundaries are offsets into this repaired copy, which can be longer than s; that is why
    // f receives it along with the offset. The UText reads its bytes in place, so the copy must
    // live until the walk is over.
    std::string valid = sanitizeUtf8(s);
    utext_openUTF8(&ut, valid.data(), static_cast<int64_t>(valid.size()), &status);
    if (U_FAILURE(status)) return;
    iterator->setText(&ut, status);
    for (int32_t b = iterator->next(); b != icu::BreakIterator::DONE; b = iterator->next()) {
        // Leaving by break rather than return lets the UText be closed.
        if (!f(static_cast<std::size_t>(b), valid)) break;
    }
    // The iterator outlives this text, so it must be given a new one before its next use.
    utext_close(&ut);
}

}  // namespace

std::size_t graphemeCount(std::string_view s) {
    // Fast path: printable ASCII without CR has one grapheme per byte.
    bool simple = true;
    for (unsigned char c : s) {
        // CR is excluded because CR LF forms one grapheme: "a\r\n" has three bytes but two
        // graphemes.
        if (c >= 0x80 || c == '\r') {
            simple = false;
            break;
        }
    }
    if (simple) return s.size();
    std::size_t count = 0;
    forEachGraphemeEnd(s, [&](std::size_t, const std::string&) {
        ++count;
        return true;
    });
    return count;
}

// The walk stops at the end of the n-th grapheme. With n = 2, "e", U+0301, "a", "b" gives the
// first three code points, four bytes, since the accent belongs to the "e".
std::string graphemePrefix(std::string_view s, std::size_t n) {
    if (n == 0) return {};
    std::string out;
    std::size_t count = 0;
    bool done = false;
    forEachGraphemeEnd(s, [&](std::size_t end, const std::string& valid) {
        if (++count == n) {
            out = valid.substr(0, end);
            done = true;
            return false;
        }
        return true;
    });
    // Reached when the text has fewer than n graphemes: it is returned whole, with malformed bytes
    // replaced as in a cut result.
    if (!done) return sanitizeUtf8(s);
    return out;
}

bool isGraphemeBoundary(std::string_view s, std::size_t offset) {
    if (offset == 0 || offset >= s.size()) return true;
    // Break iterators address text with 32-bit offsets.
    if (s.size() > static_cast<std::size_t>(INT32_MAX)) return true;
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!iterator) return true;
    UText ut = UTEXT_INITIALIZER;
    // Opened on the caller's own bytes, not on a repaired copy, because replacements would shift
    // the offset being asked about.
    utext_openUTF8(&ut, s.data(), static_cast<int64_t>(s.size()), &status);
    // ICU calls do nothing once status holds an error, so the single check below covers the open
    // and this call.
    iterator->setText(&ut, status);
    // The iterator looks only at the characters around the offset, not at the whole text.
    const bool boundary = U_FAILURE(status) || iterator->isBoundary(static_cast<int32_t>(offset));
    utext_close(&ut);
    return boundary;
}

std::string clippedForDisplay(const std::string& s, std::size_t limit) {
    if (s.size() <= limit) return s;  // never more characters than bytes
    // Bounds the grapheme work for huge texts: with a limit of 10, at most 160 bytes are examined.
    std::string_view head(s.data(), std::min(s.size(), limit * 16));
    if (head.size() == s.size() && graphemeCount(head) <= limit) return s;
    // The ellipsis comes on top of the limit here, so the result can show limit + 1 characters;
    // displayForm and boundedLine count it within theirs.
    return graphemePrefix(head, limit) + "\u2026";
}

std::string boundedLine(std::string_view s, std::size_t limit) {
    if (limit == 0) return {};
    // Enough bytes for `limit` characters of up to four code points each, spaces between.
    const std::string_view head = s.substr(0, std::min(s.size(), limit * 32));
    std::string line;
    bool spaceDue = false;
    forEachCodePoint(head, [&](char32_t c, std::size_t, std::size_t) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || isWhitespaceOrNewline(c)) {
            // A run of blanks or control characters only leaves a note that a space is due,
            // written when the next visible character comes. Leading and trailing runs thus
            // vanish: "  a\n\tb " becomes "a b".
            spaceDue = !line.empty();
            return;
        }
        if (spaceDue) line.push_back(' ');
        spaceDue = false;
        appendUtf8(line, c);
    });
    // If bytes were left out, the ellipsis is added even when the collapsed line would fit the
    // limit.
    const bool cut = head.size() < s.size();
    if (!cut && graphemeCount(line) <= limit) return line;
    // One character is kept free for the ellipsis. "hello world" with a limit of 5 gives "hell…";
    // with 7 the cut falls after the space, which is dropped, giving "hello…".
    std::string shown = graphemePrefix(line, limit - 1);
    if (!shown.empty() && shown.back() == ' ') shown.pop_back();
    return shown + "\u2026";
}

std::size_t utf16Length(std::string_view s) {
    std::size_t n = 0;
    // Code points above U+FFFF need a surrogate pair in UTF-16, so "a" followed by U+1F600 counts
    // 3.
    forEachCodePoint(s, [&](char32_t c, std::size_t, std::size_t) { n += c > 0xFFFF ? 2 : 1; });
    return n;
}

// Tests the top bit of eight bytes at once, then the rest singly: 13 bytes take one word and five
// single checks. memcpy is used because the data need not be aligned for a 64-bit read.
bool isAscii(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    }
    return true;
}

std::string lowercased(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString u = toUnicode(s);
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "I" into a dotless i.
    u.toLower(icu::Locale::getRoot());
    return fromUnicode(u);
}

// The length may change, as full case mapping turns "ß" into "SS".
std::string uppercased(std::string_view s) {
    icu::UnicodeString u = toUnicode(s);
    u.toUpper(icu::Locale::getRoot());
    return fromUnicode(u);
}

// Meant for comparing, not for showing: "Straße" and "STRASSE" both fold to "strasse".
std::string caseFolded(std::string_view s) {
    icu::UnicodeString u = toUnicode(s);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return fromUnicode(u);
}

// Both sides are folded but not normalized, so a precomposed "é" doesn't match "e" with a
// combining accent. An empty phrase is found in any text.
bool containsIgnoringCase(std::string_view s, std::string_view phrase) {
    return caseFolded(s).find(caseFolded(phrase)) != std::string::npos;
}

bool isWhitespaceOrNewline(char32_t c) {
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Differs from isWhitespaceOrNewline in two characters: U+000B and U+0085 are not spaces here.
bool isRegexSpace(char32_t c) {
    if (c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D) return true;
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isLetterOrNumber(char32_t c) {
    // The mask has one bit per general category. Combining marks are in neither group, so the
    // accent of a decomposed "é" doesn't count as a letter.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Returns a view into s, so the caller's bytes must outlive it. A malformed byte ends the trimming
// at either end, without the predicate being asked.
std::string_view trimmedWhere(std::string_view s, bool (*isTrimmed)(char32_t)) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = static_cast<int32_t>(s.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(p, next, length, c);
        if (c < 0 || !isTrimmed(static_cast<char32_t>(c))) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        // Bounded by begin, so the backward step can't enter what was trimmed at the front.
        U8_PREV(p, begin, previous, c);
        if (c < 0 || !isTrimmed(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string trimmed(std::string_view s) {
    return sanitizeUtf8(trimmedWhere(s, isWhitespaceOrNewline));
}

// Runs at the ends shrink to one space but are not removed: " a \t b" becomes " a b".
std::string collapseSpaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool inRun = false;
    forEachCodePoint(s, [&](char32_t c, std::size_t, std::size_t) {
        if (isRegexSpace(c)) {
            if (!inRun) out.push_back(' ');
            inRun = true;
        } else {
            appendUtf8(out, c);
            inRun = false;
        }
    });
    return out;
}

std::string displayForm(std::string_view s, std::size_t maxCharacters) {
    std::string t = trimmed(s);
    if (maxCharacters == 0) return {};
    if (graphemeCount(t) <= maxCharacters) return t;
    // The ellipsis counts towards the maximum: "abcdef" with 5 gives "abcd…", and with 1 just the
    // ellipsis.
    return graphemePrefix(t, maxCharacters - 1) + "\u2026";
}

std::string nfc(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString u = toUnicode(s);
    icu::UnicodeString out = normalizer->normalize(u, status);
    if (U_FAILURE(status)) return std::string(s);
    return fromUnicode(out);
}

// Decomposing splits accents off as separate marks, which are then dropped, so "é" becomes "e".
// Full-width and half-width forms are swapped for their ordinary ones, as U+FF21 for "A".
std::string foldedDiacriticsAndWidth(std::string_view s) {
    if (isAscii(s)) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::Normalizer2* nfcForm = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return sanitizeUtf8(s);
    const icu::UnicodeString decomposed = nfd->normalize(toUnicode(s), status);
    if (U_FAILURE(status)) return sanitizeUtf8(s);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Steps by one or two UTF-16 units, so surrogate pairs stay whole.
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        const auto type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString ordinary;
        // Compatibility mappings are applied for these two types only; others, such as the
        // superscript "²", stay as they are.
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd->getDecomposition(c, ordinary)) {
            kept.append(ordinary);
        } else {
            kept.append(c);
        }
    }
    // Puts back together what the decomposition split without dropping, such as Hangul syllables.
    const icu::UnicodeString composed = nfcForm->normalize(kept, status);
    return fromUnicode(U_FAILURE(status) ? kept : composed);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Equal bytes skip the normalization. Otherwise U+00E9 and "e" with U+0301 compare equal, as
    // both normalize to U+00E9.
    return a == b || nfc(a) == nfc(b);
}

}  // namespace kelvra::text
