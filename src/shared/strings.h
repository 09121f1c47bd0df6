#pragma once

// Plain byte-string helpers (no Unicode awareness; see text.h for that).

#include <string>
#include <string_view>
#include <vector>

namespace kelvra::strings {

// Removes every occurrence of `needle` from `s` (left to right, non-overlapping).
void removeAll(std::string& s, std::string_view needle);

// The items with `separator` between each two.
std::string joined(const std::vector<std::string>& items, std::string_view separator);

// The text in double quotes, with '"' and '\\' escaped by a backslash (diagnostic forms of errors).
std::string quoted(std::string_view s);

// ASCII letters lower-cased; every other byte as it is.
char asciiLower(char c);
std::string asciiLowercased(std::string_view s);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The value of a hexadecimal digit (either case); -1 for any other character.
int hexDigitValue(char c);

// Everything but the characters a URL path segment may hold as they are (letters, digits,
// "-._~!$&'()*+,;=:@") percent-encoded, byte by byte: a "/" or "?" inside is data, never structure.
std::string percentEncodedPathSegment(std::string_view segment);
// Everything outside the unreserved set (letters, digits, "-._~") percent-encoded: a space is %20.
std::string percentEncodedComponent(std::string_view text);

}  // namespace kelvra::strings
