#pragma once

#include <string>
#include <string_view>

namespace kelvra {

// The form the concept search compares text in: lower-cased with the Unicode default mapping,
// then composed (NFC), so text typed two Unicode ways (a letter and a combining accent, or the
// accented letter) is one. Plain ASCII text is only lower-cased.
std::string searchFolded(std::string_view text);

// Whether searchFolded(haystack) contains `needle` (already folded, not empty). Plain ASCII text
// is searched in place; other text is folded first (a letter outside ASCII may lower-case into
// ASCII, so only all-ASCII text takes the short way).
bool foldedContains(std::string_view haystack, std::string_view needle);
// Whether searchFolded(text) equals `folded`, without folding ASCII text.
bool foldedEquals(std::string_view text, std::string_view folded);

}  // namespace kelvra
