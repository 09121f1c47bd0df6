#include "domain/utilities/search_folding.h"

#include <algorithm>
#include <cstring>

#include "shared/text.h"

namespace kelvra {

std::string searchFolded(std::string_view s) {
    return text::isAscii(s) ? text::lowercased(s) : text::nfc(text::lowercased(s));
}

namespace {

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool foldedContains(std::string_view haystack, std::string_view needle) {
    if (!text::isAscii(haystack)) return searchFolded(haystack).find(needle) != std::string::npos;
    if (needle.empty()) return true;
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

bool foldedEquals(std::string_view text, std::string_view folded) {
    if (!text::isAscii(text)) return searchFolded(text) == folded;
    if (text.size() != folded.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (asciiLower(text[i]) != folded[i]) return false;
    }
    return true;
}

}  // namespace kelvra
