#pragma once

// Unicode text helpers over UTF-8 strings (ICU underneath; no ICU types leak out).

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvra::text {

bool isValidUtf8(std::string_view s);
// Invalid sequences replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view s);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view s);
// The first n grapheme clusters.
std::string graphemePrefix(std::string_view s, std::size_t n);
// Whether a boundary between user-perceived characters lies at byte offset `offset` of s (the
// start and the end of s always are). `offset` must fall between code points; invalid bytes count
// as U+FFFD.
bool isGraphemeBoundary(std::string_view s, std::size_t offset);
// The text as a message may quote it: whole when it has at most `limit` user-perceived
// characters, otherwise its first `limit` ones and an ellipsis. Only a bounded head of the text
// is looked at, so a megabyte costs no more than a short text.
std::string clippedForDisplay(const std::string& s, std::size_t limit);
// The text as one line a message or a log entry may quote: every run of white space, line breaks
// and other control characters made one space, trimmed at both ends; when more than `limit`
// user-perceived characters remain, their first `limit` - 1 followed by "…", `limit` in all. Only
// a bounded head of the text is looked at, so a megabyte costs no more than a short text.
std::string boundedLine(std::string_view s, std::size_t limit);
// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view s);

// Whether every byte is 7-bit ASCII.
bool isAscii(std::string_view s);

// Unicode default (locale-independent) full case mapping. Plain ASCII text is mapped without
// ICU (same result, faster).
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);
// Unicode full case folding (locale-independent): the form in which two texts that differ only in
// letter case are equal ("Straße" and "STRASSE" both fold to "strasse"). Invalid bytes become U+FFFD.
std::string caseFolded(std::string_view s);
// Whether `s` contains `phrase`, letter case ignored (both case-folded).
bool containsIgnoringCase(std::string_view s, std::string_view phrase);

// The white-space-and-newline set: Unicode space separators (Zs), U+0009, U+000A–U+000D,
// U+0085, U+2028, U+2029.
bool isWhitespaceOrNewline(char32_t c);
// What the regular expression "\s" matches: tab, LF, FF, CR and the separator categories (Z*).
bool isRegexSpace(char32_t c);
// Whether the code point is a letter or a number (general categories L* and N*).
bool isLetterOrNumber(char32_t c);

// Leading and trailing white-space-and-newline characters removed (invalid bytes replaced).
std::string trimmed(std::string_view s);
// The part of s between its leading and trailing code points for which `isTrimmed` holds, as a
// view into s. Invalid bytes are never trimmed. Walks in from both ends only.
std::string_view trimmedWhere(std::string_view s, bool (*isTrimmed)(char32_t));
// Every run of isRegexSpace characters replaced by one U+0020.
std::string collapseSpaces(std::string_view s);

// How a title is shown in one line: trimmed (as trimmed()); when more than `maxCharacters`
// user-perceived characters remain, their first `maxCharacters` - 1 followed by "…" (U+2026),
// `maxCharacters` in all. A text of exactly `maxCharacters` stays whole.
std::string displayForm(std::string_view s, std::size_t maxCharacters = 120);

// The text with its diacritics removed (canonical decomposition, nonspacing marks dropped,
// recomposed) and full-width and half-width forms replaced by their ordinary forms, for any
// locale. Letter case is left alone. Invalid bytes become U+FFFD.
std::string foldedDiacriticsAndWidth(std::string_view s);

// Canonical composition (NFC).
std::string nfc(std::string_view s);
// Equal after NFC.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Decoding helpers; invalid sequences decode to U+FFFD.
std::u32string toUtf32(std::string_view s);
std::string toUtf8(std::u32string_view s);
void appendUtf8(std::string& out, char32_t c);

}  // namespace kelvra::text
