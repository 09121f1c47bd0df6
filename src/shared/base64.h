#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding).

#include <optional>
#include <string>
#include <string_view>

namespace kelvra::base64 {

// The bytes of `text` read strictly: a length that is a multiple of four, only the standard
// alphabet, and "=" only as one or two padding characters at the very end. Nothing is skipped
// (no white space, no line breaks); anything else gives nothing. The empty text gives no bytes.
std::optional<std::string> decodeStrict(std::string_view text);

// `bytes` written with padding, without line breaks.
std::string encode(std::string_view bytes);

}  // namespace kelvra::base64
