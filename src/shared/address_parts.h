#pragma once

// An address (a URI such as "https://host/a.mp4" or "file:///home/a.mp4") read strictly: no space,
// no control character, none of `"<>\^`{|}`, every "%" followed by two hexadecimal digits, a
// scheme that starts with a letter, a port of digits and a host of the characters a host may
// hold. Letters beyond ASCII may appear anywhere but in the scheme.

#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

struct AddressParts {
    std::string scheme;               // lower-cased; empty: a relative address
    std::optional<std::string> host;  // lower-cased; none: no "//" authority
    std::string path;                 // as written, still percent-encoded

    // The parts of `text`; none when it is not a valid address.
    static std::optional<AddressParts> parse(std::string_view text);
    // The path with its percent escapes decoded.
    std::string decodedPath() const;
};

// "<base>/<path>" with exactly one "/" between them (the slashes at the end of `base` and at the
// start of `path` fold into one).
std::string joinedAddress(std::string_view base, std::string_view path);

}  // namespace kelvra
