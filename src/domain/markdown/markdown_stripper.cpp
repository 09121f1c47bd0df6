#include "domain/markdown/markdown_stripper.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

namespace kelvra {

namespace {

struct Rule {
    const char* pattern;
    const char* replacement;
};

// In this order; each works on the text the one before left.
constexpr std::array<Rule, 11> kRules{{
    {"```[\\s\\S]*?```", ""},               // fenced code, with its contents
    {"`([^`]+)`", "$1"},                    // inline code keeps its text
    {"!\\[([^\\]]*)\\]\\([^)]+\\)", "$1"},  // an image becomes its alt text
    {"\\[([^\\]]+)\\]\\([^)]+\\)", "$1"},   // a link becomes its text
    {"\\*{1,3}|_{1,3}", ""},                // emphasis marks, inside words too
    {"(?m)^#{1,6}\\s*", ""},                // heading markers with the space after
    {"(?m)^>\\s?", ""},                     // one quote marker per line
    {"(?m)^\\s*[-*+]\\s+", ""},             // bullet markers
    {"(?m)^\\s*\\d+\\.\\s+", ""},           // numbered-item markers with a full stop
    {"(?m)^[-*_]{3,}\\s*$", ""},            // rule lines (the line break stays)
    {"\\n{3,}", "\n\n"},                    // one blank line at most
}};

// The compiled rules, made once; a rule that does not compile is left out (it changes nothing).
const std::array<std::unique_ptr<icu::RegexPattern>, kRules.size()>& compiled() {
    static const auto patterns = [] {
        std::array<std::unique_ptr<icu::RegexPattern>, kRules.size()> out;
        for (std::size_t i = 0; i < kRules.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parse;
            std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
                icu::UnicodeString::fromUTF8(kRules[i].pattern), 0, parse, status));
            if (U_SUCCESS(status)) out[i] = std::move(p);
        }
        return out;
    }();
    return patterns;
}

bool isTrimmed(UChar32 c) {
    return u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string MarkdownStripper::strip(const std::string& markdown) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(markdown);
    const auto& patterns = compiled();
    for (std::size_t i = 0; i < kRules.size(); ++i) {
        if (!patterns[i]) continue;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(patterns[i]->matcher(text, status));
        if (U_FAILURE(status)) continue;
        icu::UnicodeString replaced =
            matcher->replaceAll(icu::UnicodeString::fromUTF8(kRules[i].replacement), status);
        // A rule that fails on this text (its matcher ran out of room) leaves it as it was.
        if (U_SUCCESS(status)) text = std::move(replaced);
    }
    std::int32_t begin = 0;
    std::int32_t end = text.length();
    while (begin < end && isTrimmed(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
    while (end > begin) {
        const std::int32_t before = text.moveIndex32(end, -1);
        if (!isTrimmed(text.char32At(before))) break;
        end = before;
    }
    std::string out;
    text.tempSubStringBetween(begin, end).toUTF8String(out);
    return out;
}

}  // namespace kelvra
