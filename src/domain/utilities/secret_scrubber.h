#pragma once

#include <string>
#include <string_view>

namespace kelvra {

// Removes credentials from a text: Anthropic API keys, OpenAI secret API keys (also "sk-proj."
// keys and keys broken by a line break), HTTP bearer credentials, "Authorization: Basic"
// credentials and API-key assignments ("api_key: …", "\"apiKey\":\"…\""), and the literal value
// of every secret remembered with rememberSecret (also in Base64 and broken by line breaks).
// Characters written as JSON escapes ("\u0073k-…") or percent escapes ("sk%2D…") are read as
// the characters they stand for, so an escaped key is caught as well. Each match becomes
// "[REDACTED]". The patterns are compiled once, on first use, safely across threads.
class SecretScrubber {
public:
    SecretScrubber() = delete;

    inline static constexpr std::string_view kReplacement = "[REDACTED]";

    // The text with every match replaced. A text without any match comes back byte for byte.
    static std::string scrub(std::string_view text);

    // A secret of this process (an API key the key store holds) that is redacted wherever it
    // shows from now on. Texts shorter than 8 bytes are ignored (they would redact common words).
    // Safe from any thread.
    static void rememberSecret(std::string_view secret);
};

}  // namespace kelvra
