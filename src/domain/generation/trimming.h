#pragma once

// Trimming helpers shared by the skill parser and the reply validators.

#include <string>
#include <string_view>

namespace kelvra::ai {

// Horizontal white space: the space separators (Zs) and U+0009, without any line break.
bool isSpaceNotNewline(char32_t c);

// Both trims keep invalid UTF-8 bytes as they are (they are not white space).

// `s` without leading and trailing horizontal white space (line breaks stay).
std::string trimSpaces(std::string_view s);

// `s` without leading and trailing white space and line breaks.
std::string trimAll(std::string_view s);

}  // namespace kelvra::ai
