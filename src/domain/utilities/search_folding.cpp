#include "domain/utilities/search_folding.h"

#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "shared/text.h"

namespace kelvra {

namespace {

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

struct CaseMapClose {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Folds `s` into `out` straight in UTF-8: the Unicode default lower-case mapping of the root locale
// (as text::lowercased applies it), then NFC (as text::nfc), the composing pass skipped when the
// lower-cased text is composed already. False for text that is no valid UTF-8 (the long way
// replaces what is broken) and when ICU fails.
bool foldWhole(std::string_view s, std::string& out) {
    if (!text::isValidUtf8(s)) return false;
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<UCaseMap, CaseMapClose> caseMap(ucasemap_open("", 0, &status));
    if (!caseMap) return false;
    status = U_ZERO_ERROR;
    out.resize(s.size() + s.size() / 2 + 16);
    int32_t length = ucasemap_utf8ToLower(caseMap.get(), out.data(), static_cast<int32_t>(out.size()),
                                          s.data(), static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(static_cast<std::size_t>(length));
        length = ucasemap_utf8ToLower(caseMap.get(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                                      static_cast<int32_t>(s.size()), &status);
    }
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<std::size_t>(length));
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    const icu::StringPiece lowered(out.data(), static_cast<int32_t>(out.size()));
    if (nfc->isNormalizedUTF8(lowered, status) && U_SUCCESS(status)) return true;
    status = U_ZERO_ERROR;
    std::string composed;
    icu::StringByteSink<std::string> sink(&composed, static_cast<int32_t>(out.size()));
    nfc->normalizeUTF8(0, lowered, sink, nullptr, status);
    if (U_FAILURE(status)) return false;
    out = std::move(composed);
    return true;
}

// The same fold, with ICU only where the text leaves ASCII. Lower-casing maps each character on its
// own but for the capital sigma (final or not by the letters around it: such text is folded
// whole), and composing never reaches back past an ASCII character, which is a starter, nor
// joins one to what comes before it: so each run of other characters is folded with the one
// character before it, and the ASCII between them is only lower-cased.
bool foldInto(std::string_view s, std::string& out) {
    if (s.find("\xCE\xA3") != std::string_view::npos) return foldWhole(s, out);
    thread_local std::string piece;
    out.clear();
    out.reserve(s.size() + 16);
    auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        while (j < s.size() && ascii(s[j])) ++j;
        const std::size_t at = out.size();
        out.append(s.data() + i, j - i);
        for (std::size_t k = at; k < out.size(); ++k) out[k] = asciiLower(out[k]);
        if (j == s.size()) break;
        std::size_t k = j;
        while (k < s.size() && !ascii(s[k])) ++k;
        std::size_t from = j;
        if (j > 0 && ascii(s[j - 1])) {
            from = j - 1;
            out.pop_back();
        }
        if (!foldWhole(s.substr(from, k - from), piece)) return false;
        out += piece;
        i = k;
    }
    return true;
}

// Whether a character outside ASCII lower-cases, on its own, to one character outside ASCII that
// NFC leaves as it is and that never combines with what comes before it (the capital sigma does
// not count: its lower case depends on the letters around it). In text whose characters are all
// such characters or ASCII, every character starts a normalization segment of its own.
bool foldsInert(UChar32 c) {
    thread_local std::unordered_map<UChar32, bool> known;
    if (auto it = known.find(c); it != known.end()) return it->second;
    bool inert = false;
    if (c != 0x3A3) {
        UChar in[2];
        int32_t length = 0;
        U16_APPEND_UNSAFE(in, length, c);
        UChar lowered[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t size = u_strToLower(lowered, 8, in, length, "", &status);
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_SUCCESS(status) && size > 0) {
            int32_t i = 0;
            UChar32 l = 0;
            U16_NEXT(lowered, i, size, l);
            inert = i == size && l >= 0x80 && nfc->hasBoundaryBefore(l) &&
                    nfc->isNormalized(icu::UnicodeString(l), status) && U_SUCCESS(status);
        }
    }
    if (known.size() > 4096) known.clear();
    known.emplace(c, inert);
    return inert;
}

// Where the first byte outside ASCII at or after `from` is; the size when there is none.
std::size_t firstOutsideAscii(std::string_view s, std::size_t from) {
    const char* p = s.data();
    std::size_t i = from;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80) return i;
    }
    return s.size();
}

// Whether the text, from its first byte outside ASCII at `at`, folds character by character with
// its ASCII left ASCII and nothing else turned into ASCII: valid UTF-8 whose characters outside
// ASCII all fold inert. An ASCII needle is then found in such a text exactly where it is found
// ignoring ASCII case.
bool foldsByCharacter(std::string_view s, std::size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    while (at < s.size()) {
        auto i = static_cast<int32_t>(at);
        UChar32 c = 0;
        U8_NEXT(p, i, length, c);
        if (c < 0 || !foldsInert(c)) return false;
        at = firstOutsideAscii(s, static_cast<std::size_t>(i));
    }
    return true;
}

// Whether `needle` (ASCII, lower-case, not empty) is in `haystack` ignoring ASCII case.
bool asciiFind(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    const char first = needle.front();
    const char firstUpper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
    const char* data = haystack.data();
    const std::size_t last = haystack.size() - needle.size();  // the last possible start
    auto nextOf = [&](char c, std::size_t from) -> std::size_t {
        if (from > last) return std::string_view::npos;
        const void* hit = std::memchr(data + from, c, last - from + 1);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : std::string_view::npos;
    };
    std::size_t lower = nextOf(first, 0);
    std::size_t upper = firstUpper == first ? std::string_view::npos : nextOf(firstUpper, 0);
    while (lower != std::string_view::npos || upper != std::string_view::npos) {
        const std::size_t at = std::min(lower, upper);
        std::size_t k = 1;
        while (k < needle.size() && asciiLower(data[at + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
        if (at == lower) lower = nextOf(first, at + 1);
        if (at == upper) upper = nextOf(firstUpper, at + 1);
    }
    return false;
}

}  // namespace

std::string searchFolded(std::string_view s) {
    if (text::isAscii(s)) return text::lowercased(s);
    std::string out;
    if (foldInto(s, out)) return out;
    return text::nfc(text::lowercased(s));
}

bool foldedContains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    const std::size_t outside = firstOutsideAscii(haystack, 0);
    if (outside == haystack.size()) return asciiFind(haystack, needle);
    if (firstOutsideAscii(needle, 0) == needle.size() && foldsByCharacter(haystack, outside))
        return asciiFind(haystack, needle);
    thread_local std::string folded;
    if (!foldInto(haystack, folded)) folded = text::nfc(text::lowercased(haystack));
    const bool found = std::string_view(folded).find(needle) != std::string_view::npos;
    if (folded.capacity() > (1u << 20)) std::string().swap(folded);  // a rare long text's buffer goes
    return found;
}

bool foldedEquals(std::string_view text, std::string_view folded) {
    if (!text::isAscii(text)) return searchFolded(text) == folded;
    if (text.size() != folded.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (asciiLower(text[i]) != folded[i]) return false;
    }
    return true;
}

}  // namespace kelvra
