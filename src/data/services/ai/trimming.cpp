/*
 * Trims white space from both ends of UTF-8 text, with or without newlines counted as white space.
 * Both variants share one forward pass that differs only in its character test.
 */
#include "data/services/ai/trimming.h"

#include <unicode/utf8.h>

#include "shared/text.h"

namespace kelvra::ai {

bool isSpaceNotNewline(char32_t c) {
    // Line breaks are ruled out first because the general test below accepts them as well.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return false;
    return text::isWhitespaceOrNewline(c);
}

namespace {

template <class Pred>
std::string trimWhere(std::string_view s, Pred isTrimmed) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    // A begin equal to the size means nothing kept yet. For "  a b " begin becomes 2 and end
    // finishes at 5, giving "a b"; all-white or empty input leaves end at 0 and returns an empty
    // string.
    std::size_t begin = s.size(), end = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, length, c);
        // Invalid bytes are not white space: they stay where they are.
        if (c < 0 || !isTrimmed(static_cast<char32_t>(c))) {
            if (begin == s.size()) begin = static_cast<std::size_t>(start);
            end = static_cast<std::size_t>(i);
        }
    }
    if (begin >= end) return {};
    return std::string(s.substr(begin, end - begin));
}

}  // namespace

std::string trimSpaces(std::string_view s) { return trimWhere(s, isSpaceNotNewline); }

std::string trimAll(std::string_view s) { return trimWhere(s, text::isWhitespaceOrNewline); }

}  // namespace kelvra::ai
