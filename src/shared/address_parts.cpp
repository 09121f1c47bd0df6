/*
 * Splits an address into scheme, host and path, and joins addresses. Parsing first checks the
 * characters of the whole text, then cuts scheme, authority and path in turn off the front of a
 * shrinking view; a failed check ends it with no value. User information is dropped, a port is
 * checked but not kept, and query and fragment are left out. The path stays encoded until
 * decodedPath, so an escaped "/" cannot change where the address was split.
 */
#include "shared/address_parts.h"

#include <algorithm>
#include <cctype>

namespace kelvra {

namespace {

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Expects a hexadecimal digit, which decodedPath checks with isHex first; "F" lowers to "f" and
// gives 5 + 10 = 15.
int escapeDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether every character may stand in an address and every "%" starts an escape.
bool charactersAllowed(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f || c == ' ') return false;
        if (std::string_view("\"<>\\^`{|}").find(char(c)) != std::string_view::npos) return false;
        // An escape needs two more characters: for "a%2" the "%" is at 1 and 1 + 2 reaches the
        // size 3, so the text is refused before reading past its end.
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return false;
    }
    return true;
}

// A host name: dot-separated labels of letters (any script), digits, "-" and "_", none empty
// (but for one trailing dot), none starting or ending with "-"; or an IP literal in brackets.
bool validHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2))
            if (!isHex(c) && c != ':' && c != '.') return false;
        return true;
    }
    if (host.empty()) return true;
    if (host.back() == '.') host.remove_suffix(1);  // a trailing dot ends the name
    std::size_t labelStart = 0;
    // Running one step past the end closes the last label through the same branch as a dot does.
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            const std::string_view label = host.substr(labelStart, i - labelStart);
            if (label.empty() || label.front() == '-' || label.back() == '-') return false;
            labelStart = i + 1;
            continue;
        }
        const char c = host[i];
        if (static_cast<unsigned char>(c) >= 0x80 || isAsciiAlpha(c) || isAsciiDigit(c) || c == '-' ||
            c == '_')
            continue;
        return false;
    }
    return true;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

}  // namespace

std::optional<AddressParts> AddressParts::parse(std::string_view text) {
    if (!charactersAllowed(text)) return std::nullopt;
    AddressParts parts;
    std::string_view rest = text;
    const std::size_t colon = rest.find(':');
    const std::size_t structure = rest.find_first_of("/?#");
    // A colon ends a scheme when it comes before the first "/", "?" or "#"; in "a/b:c" it belongs
    // to the path. With none of these, structure is npos, which is larger than the colon's
    // position.
    if (colon != std::string_view::npos && colon < structure) {
        const std::string_view scheme = rest.substr(0, colon);
        if (scheme.empty() || !isAsciiAlpha(scheme.front())) return std::nullopt;
        for (char c : scheme)
            if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        parts.scheme = lowered(scheme);
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        std::string_view host = authority;
        const std::size_t bracket = authority.rfind(']');
        const std::size_t portColon = authority.rfind(':');
        // In "[::1]" the last colon is at 2, before the bracket at 4, so there is no port; in
        // "[::1]:80" it is at 5.
        if (portColon != std::string_view::npos &&
            (bracket == std::string_view::npos || portColon > bracket)) {
            const std::string_view port = authority.substr(portColon + 1);
            // The limit of five digits keeps std::stoi within int; an empty port, as in "host:",
            // is accepted.
            if (!std::all_of(port.begin(), port.end(), isAsciiDigit) || port.size() > 5) return std::nullopt;
            if (!port.empty() && std::stoi(std::string(port)) > 65535) return std::nullopt;
            host = authority.substr(0, portColon);
        }
        if (!validHost(host)) return std::nullopt;
        parts.host = lowered(host);
    }
    parts.path = std::string(rest.substr(0, std::min(rest.find_first_of("?#"), rest.size())));
    return parts;
}

std::string AddressParts::decodedPath() const {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // path is a public field, so escapes are checked again and an incomplete "%" is copied as
        // it stands. "%41" gives 4 * 16 + 1 = 65, "A".
        if (path[i] == '%' && i + 2 < path.size() && isHex(path[i + 1]) && isHex(path[i + 2])) {
            out += char(escapeDigitValue(path[i + 1]) * 16 + escapeDigitValue(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

std::string joinedAddress(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return std::string(base) + "/" + std::string(path);
}

}  // namespace kelvra
