#pragma once

#include <string>
#include <string_view>

namespace kelvra {

// The sentence a user sees for a refused request of the videos endpoint.
class SoraErrorMapper {
public:
    SoraErrorMapper() = delete;

    // By status: 401 the key, 402 billing, 403 moderation or missing video access, 404 an expired
    // job, 429 the rate limit; any other "Sora request failed (HTTP <status>)", followed by " — "
    // and the body when there is one, the whole as one bounded, scrubbed line
    // (openai_media::quotedLine). `body` is the reply as text, whole.
    static std::string message(int statusCode, const std::string& body);
    // Whether the body speaks of content moderation: "moderation", "policy" or "flagged" in any
    // letter case.
    static bool mentionsModeration(std::string_view body);
};

}  // namespace kelvra
