/*
 * Trims both ends of a UTF-8 text; the two trims differ only in the predicate that decides which
 * characters go.
 */
#include "domain/generation/trimming.h"

#include "shared/text.h"

namespace kelvra::ai {

bool isSpaceNotNewline(char32_t c) {
    // Line breaks are ruled out first because the shared test below accepts them too.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return false;
    return text::isWhitespaceOrNewline(c);
}

std::string trimSpaces(std::string_view s) {
    return std::string(text::trimmedWhere(s, isSpaceNotNewline));
}

std::string trimAll(std::string_view s) {
    return std::string(text::trimmedWhere(s, text::isWhitespaceOrNewline));
}

}  // namespace kelvra::ai
