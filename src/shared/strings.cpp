/*
 * Builds, compares and escapes strings byte by byte. The two percent-encoders share one loop and
 * differ only in the predicate that picks the bytes to keep. Case handling covers ASCII only, so
 * the locale has no influence.
 */
#include "shared/strings.h"

#include <cstring>
#include <utility>

namespace kelvra::strings {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isSegmentCharacter(unsigned char c) {
    // strchr also finds the terminating NUL, so without the zero check a NUL byte would pass
    // unencoded.
    return isUnreserved(c) || (c != 0 && std::strchr("!$&'()*+,;=:@", c) != nullptr);
}

template <class Keep>
std::string percentEncoded(std::string_view text, Keep keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // A negative char would give a negative index into kHex after the shift. As unsigned, 0xC3
        // splits into 12 and 3 and gives "%C3".
        auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace

// Text joined by a removal is not searched again: taking "ab" out of "aabb" leaves "ab".
void removeAll(std::string& s, std::string_view needle) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = s.find(needle, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        pos = hit + needle.size();
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowercased(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Lower-casing ASCII keeps the byte count, so different lengths can't match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%" is not a kept character, so text that is already encoded gets encoded again: "%20" becomes
// "%2520".
std::string percentEncodedPathSegment(std::string_view segment) {
    return percentEncoded(segment, isSegmentCharacter);
}

std::string percentEncodedComponent(std::string_view text) {
    return percentEncoded(text, isUnreserved);
}

}  // namespace kelvra::strings
