#include "domain/utilities/secret_scrubber.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "shared/base64.h"

namespace kelvra {

namespace {

// Greedy, case-insensitive as a whole; the whole run of allowed characters goes.
constexpr const char* kPatterns[] = {
    // Anthropic API keys.
    R"(sk-ant-[A-Za-z0-9_\-]{8,})",
    // OpenAI project keys written with a dot after the prefix.
    R"(sk-proj\.[A-Za-z0-9_\-]{8,})",
    // OpenAI secret API keys; a line break inside the run (a wrapped key) is part of it.
    R"(sk-(?:[A-Za-z0-9_\-]|\r?\n(?=[A-Za-z0-9_\-])){16,})",
    // HTTP bearer credentials.
    R"(Bearer\s+[A-Za-z0-9._\-]{8,})",
    // HTTP basic credentials (user and key in Base64) after their header name.
    R"(Authorization["']?\s*[:=]\s*["']?Basic\s+[A-Za-z0-9+/]+={0,2})",
    // API-key assignments in text or JSON: the name and its separator go with the value.
    R"(api[_\-]?key["'\s:=]+[A-Za-z0-9._\-]{16,})",
};

using Pattern = std::shared_ptr<const icu::RegexPattern>;

Pattern compile(const icu::UnicodeString& source, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::shared_ptr<const icu::RegexPattern> pattern(
        icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status)) return nullptr;
    return pattern;
}

class Patterns {
public:
    Patterns() {
        for (const char* source : kPatterns)
            if (auto p = compile(icu::UnicodeString::fromUTF8(source), UREGEX_CASE_INSENSITIVE))
                builtIn_.push_back(p);
    }

    // The built-in patterns, then those of the remembered secrets.
    std::vector<Pattern> all() const {
        std::vector<Pattern> out = builtIn_;
        std::lock_guard lock(mutex_);
        out.insert(out.end(), remembered_.begin(), remembered_.end());
        return out;
    }

    void remember(std::string_view secret) {
        if (secret.size() < 8) return;
        std::lock_guard lock(mutex_);
        if (!known_.emplace(secret).second) return;
        for (const std::string& form : {std::string(secret), base64::encode(secret)}) {
            // Each character literally, a line break allowed between any two.
            icu::UnicodeString source;
            const icu::UnicodeString chars = icu::UnicodeString::fromUTF8(form);
            for (int32_t i = 0; i < chars.length(); ++i) {
                if (i > 0) source += u"(?:\\r?\\n)?";
                const char16_t c = chars[i];
                const bool plain =
                    (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
                if (!plain) source += u'\\';
                source += c;
            }
            if (auto p = compile(source, 0)) remembered_.push_back(p);
        }
    }

private:
    std::vector<Pattern> builtIn_;
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> known_;
    std::vector<Pattern> remembered_;
};

// Compiled once, on first use; a function-local static is initialised safely across threads,
// and a compiled pattern is only read afterwards (each use makes its own matcher).
Patterns& patterns() {
    static Patterns instance;
    return instance;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether a character may be part of a credential (and so is worth reading through an escape).
bool credentialCharacter(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '_' || c == '.' || c == '+' || c == '/' || c == '=' || c == ':';
}

// The text with JSON escapes ("\u002d") and percent escapes ("%2D") of credential characters
// replaced by those characters; every other byte as it was.
std::string readThroughEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && text.size() - i >= 6 && text[i + 1] == 'u' && text[i + 2] == '0' &&
            text[i + 3] == '0') {
            const int hi = hexValue(text[i + 4]), lo = hexValue(text[i + 5]);
            if (hi >= 0 && lo >= 0 && credentialCharacter(hi * 16 + lo)) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 5;
                continue;
            }
        }
        if (text[i] == '%' && text.size() - i >= 3) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0 && credentialCharacter(hi * 16 + lo)) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The patterns applied to the text as it stands; nothing when none matched.
std::optional<std::string> scrubAsWritten(std::string_view text) {
    icu::UnicodeString current =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    const icu::UnicodeString replacement = icu::UnicodeString::fromUTF8(
        icu::StringPiece(SecretScrubber::kReplacement.data(), int32_t(SecretScrubber::kReplacement.size())));
    bool changed = false;
    for (const auto& pattern : patterns().all()) {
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
    if (!changed) return std::nullopt;
    std::string out;
    current.toUTF8String(out);
    return out;
}

}  // namespace

std::string SecretScrubber::scrub(std::string_view text) {
    if (text.empty()) return std::string();
    // An escaped credential is caught in the text read through its escapes; that form is
    // returned only when it held something to redact.
    const std::string unescaped = readThroughEscapes(text);
    if (unescaped != text) {
        if (auto scrubbed = scrubAsWritten(unescaped)) return *std::move(scrubbed);
    }
    if (auto scrubbed = scrubAsWritten(text)) return *std::move(scrubbed);
    return std::string(text);
}

void SecretScrubber::rememberSecret(std::string_view secret) {
    patterns().remember(secret);
}

}  // namespace kelvra
