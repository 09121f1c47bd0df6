#pragma once

// The normal form of a concept title, for telling whether two titles name the same concept.

#include <string>
#include <string_view>

namespace kelvra {

// Leading and trailing white space and line breaks removed, lower-cased with the Unicode default
// (locale-independent) case mapping, composed (NFC, so a title typed two Unicode ways has one
// form), and every run of white space (tab, line feed, form feed, carriage return, any separator
// character) replaced by one space.
std::string normalizedTitle(std::string_view title);

}  // namespace kelvra
