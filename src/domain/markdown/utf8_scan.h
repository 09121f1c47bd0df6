#pragma once

// Code point steps over UTF-8 for the Markdown scanners. A byte that does not start a valid
// sequence reads as U+FFFD, one byte long, so every step advances.

#include <cstddef>
#include <string_view>

namespace kelvra::utf8 {

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes, at least 1
};

inline CodePoint decodeAt(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t need = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    if (i + need >= s.size()) return {0xFFFD, 1};
    for (std::size_t k = 1; k <= need; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {cp, need + 1};
}

// The code point that ends at byte `end` (exclusive), found by stepping back over continuation
// bytes; a stray continuation byte reads as U+FFFD, one byte long.
inline CodePoint decodeBefore(std::string_view s, std::size_t end) {
    std::size_t start = end - 1;
    const std::size_t floor = end >= 4 ? end - 4 : 0;
    while (start > floor && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const CodePoint cp = decodeAt(s, start);
    if (start + cp.length == end) return cp;
    return {0xFFFD, 1};
}

}  // namespace kelvra::utf8
