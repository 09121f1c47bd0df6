#include "data/networking/lone_surrogates.h"

#include "shared/json_read.h"
#include "shared/strings.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// A lone half h is written as the noncharacter U+FDD0 followed by U+E000 + (h - U+D800); a real
// U+FDD0 in marked text is written twice. Both are plain characters to the parser, and the pair
// cannot be confused with anything the server sent.
constexpr char32_t kMark = 0xFDD0;
constexpr char32_t kHalfBase = 0xE000;
constexpr std::string_view kMarkEscape = "\\uFDD0";
constexpr std::string_view kMarkUtf8 = "\xEF\xB7\x90";

bool isHigh(std::uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(std::uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
bool isHalf(std::uint32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}

// The value of the "\uXXXX" escape at `at`, or nothing.
std::optional<std::uint32_t> escapeAt(std::string_view s, std::size_t at) {
    if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = strings::hexDigitValue(s[i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string markEscape(std::uint32_t half) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::uint32_t offset = kHalfBase + (half - 0xD800);
    std::string out(kMarkEscape);
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(offset >> shift) & 0xF];
    return out;
}

// The text with every lone half escape replaced by its mark; nothing when there is none.
std::optional<std::string> markLoneHalves(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 16);
    bool marked = false;
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, kMarkUtf8.size(), kMarkUtf8) == 0) {
            out += kMarkEscape;
            out += kMarkEscape;
            i += kMarkUtf8.size();
            continue;
        }
        if (s[i] != '\\') {
            out += s[i++];
            continue;
        }
        const std::optional<std::uint32_t> unit = escapeAt(s, i);
        if (!unit) {
            // Any other escape is two characters; the second may be a backslash itself.
            out.append(s.substr(i, 2));
            i += 2;
            continue;
        }
        if (isHigh(*unit)) {
            const std::optional<std::uint32_t> next = escapeAt(s, i + 6);
            if (next && isLow(*next)) {
                out.append(s.substr(i, 12));
                i += 12;
                continue;
            }
        }
        if (isHalf(*unit)) {
            out += markEscape(*unit);
            marked = true;
        } else if (*unit == kMark) {
            out += kMarkEscape;
            out += kMarkEscape;
        } else {
            out.append(s.substr(i, 6));
        }
        i += 6;
    }
    if (!marked) return std::nullopt;
    return out;
}

void appendReplacement(std::string& out) {
    text::appendUtf8(out, 0xFFFD);
}

}  // namespace

std::optional<Json> parseKeepingLoneSurrogates(std::string_view text, bool& marked) {
    marked = false;
    if (auto plain = json::parse(text)) return plain;
    const std::optional<std::string> withMarks = markLoneHalves(text);
    if (!withMarks) return std::nullopt;
    auto parsed = json::parse(*withMarks);
    marked = parsed.has_value();
    return parsed;
}

std::string SurrogateJoiner::append(std::string_view piece, bool marked) {
    if (!marked && !held_) return std::string(piece);
    const std::u32string chars = text::toUtf32(piece);
    std::string out;
    out.reserve(piece.size() + 3);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        std::optional<char16_t> half;
        if (marked && c == kMark && i + 1 < chars.size()) {
            const char32_t next = chars[++i];
            if (next >= kHalfBase && next < kHalfBase + 0x800) {
                half = static_cast<char16_t>(0xD800 + (next - kHalfBase));
            } else {
                c = next;  // a doubled mark stands for one real U+FDD0
            }
        }
        if (!half) {
            if (held_) appendReplacement(out);
            held_.reset();
            text::appendUtf8(out, c);
        } else if (isHigh(*half)) {
            if (held_) appendReplacement(out);
            held_ = half;
        } else if (held_) {
            text::appendUtf8(out, 0x10000 + ((static_cast<char32_t>(*held_) - 0xD800) << 10) +
                                      (static_cast<char32_t>(*half) - 0xDC00));
            held_.reset();
        } else {
            appendReplacement(out);
        }
    }
    return out;
}

std::string SurrogateJoiner::finish() {
    std::string out;
    if (held_) appendReplacement(out);
    held_.reset();
    return out;
}

}  // namespace kelvra
