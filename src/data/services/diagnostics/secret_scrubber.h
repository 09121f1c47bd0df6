#pragma once

#include <string>
#include <string_view>

namespace kelvra {

// Removes credentials of four known forms from a text: Anthropic API keys, OpenAI secret API
// keys, HTTP bearer credentials and API-key assignments ("api_key: …", "\"apiKey\":\"…\"").
// Each match, in that order of patterns, becomes "[REDACTED]". The patterns are compiled once,
// on first use, safely across threads.
class SecretScrubber {
public:
    SecretScrubber() = delete;

    inline static constexpr std::string_view kReplacement = "[REDACTED]";

    // The text with every match replaced. A text without any match comes back byte for byte.
    static std::string scrub(std::string_view text);
};

}  // namespace kelvra
