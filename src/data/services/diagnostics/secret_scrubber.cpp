#include "data/services/diagnostics/secret_scrubber.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace kelvra {

namespace {

// Greedy, case-insensitive as a whole; the whole run of allowed characters goes.
constexpr const char* kPatterns[] = {
    // Anthropic API keys.
    R"(sk-ant-[A-Za-z0-9_\-]{8,})",
    // OpenAI secret API keys.
    R"(sk-[A-Za-z0-9_\-]{16,})",
    // HTTP bearer credentials.
    R"(Bearer\s+[A-Za-z0-9._\-]{8,})",
    // API-key assignments in text or JSON: the name and its separator go with the value.
    R"(api[_\-]?key["'\s:=]+[A-Za-z0-9._\-]{16,})",
};

class Patterns {
public:
    Patterns() {
        for (const char* source : kPatterns) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
                icu::UnicodeString::fromUTF8(source), UREGEX_CASE_INSENSITIVE, parseError, status));
            if (U_SUCCESS(status) && pattern) list_.push_back(std::move(pattern));
        }
    }
    const std::vector<std::unique_ptr<icu::RegexPattern>>& list() const { return list_; }

private:
    std::vector<std::unique_ptr<icu::RegexPattern>> list_;
};

// Compiled once, on first use; a function-local static is initialised safely across threads,
// and a compiled pattern is only read afterwards (each use makes its own matcher).
const Patterns& patterns() {
    static const Patterns instance;
    return instance;
}

}  // namespace

std::string SecretScrubber::scrub(std::string_view text) {
    if (text.empty()) return std::string();
    icu::UnicodeString current =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    const icu::UnicodeString replacement =
        icu::UnicodeString::fromUTF8(icu::StringPiece(kReplacement.data(), int32_t(kReplacement.size())));
    bool changed = false;
    for (const auto& pattern : patterns().list()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(current, status));
        if (U_FAILURE(status) || !matcher) continue;
        if (!matcher->find(status) || U_FAILURE(status)) continue;
        matcher->reset();
        icu::UnicodeString replaced = matcher->replaceAll(replacement, status);
        matcher.reset();
        if (U_FAILURE(status)) continue;
        current = std::move(replaced);
        changed = true;
    }
    if (!changed) return std::string(text);
    std::string out;
    current.toUTF8String(out);
    return out;
}

}  // namespace kelvra
