#include "domain/generation/trimming.h"

#include <unicode/utf8.h>

#include "shared/text.h"

namespace kelvra::ai {

bool isSpaceNotNewline(char32_t c) {
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return false;
    return text::isWhitespaceOrNewline(c);
}

namespace {

template <class Pred>
std::string trimWhere(std::string_view s, Pred isTrimmed) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t length = static_cast<int32_t>(s.size());
    // Invalid bytes are not white space: they stay where they are.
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
        U8_PREV(p, begin, previous, c);
        if (c < 0 || !isTrimmed(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return std::string(s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

}  // namespace

std::string trimSpaces(std::string_view s) { return trimWhere(s, isSpaceNotNewline); }

std::string trimAll(std::string_view s) { return trimWhere(s, text::isWhitespaceOrNewline); }

}  // namespace kelvra::ai
