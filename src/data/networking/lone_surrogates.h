#pragma once

// Text that a server cut between the two halves of a UTF-16 surrogate pair: one streamed chunk
// ends in "\ud83c", the next begins with "\udf89". The JSON parser refuses either chunk on its
// own, so both would be lost. Here such a chunk still parses, each lone half is kept as a mark in
// the decoded text, and the marks are joined into characters across chunks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/json.h"

namespace kelvra {

// Parses `text` as one JSON document, accepting "\uD800"–"\uDFFF" escapes that have no other half
// beside them. `marked` tells whether the strings of the result carry marks of lone halves (read
// them with SurrogateJoiner::append). Nothing when the text is not JSON for any other reason.
std::optional<Json> parseKeepingLoneSurrogates(std::string_view text, bool& marked);

// Joins text pieces in stream order: a high half at the end of one piece is held back and joined
// with a low half at the start of the next; a half that finds no partner becomes U+FFFD.
class SurrogateJoiner {
public:
    // The text of `piece` that is ready to show. `marked` as parsed: unmarked text is taken as it
    // is, apart from a held half that it leaves alone.
    std::string append(std::string_view piece, bool marked);
    // At the end of the stream: U+FFFD for a half still held, else nothing.
    std::string finish();

private:
    std::optional<char16_t> held_;
};

}  // namespace kelvra
