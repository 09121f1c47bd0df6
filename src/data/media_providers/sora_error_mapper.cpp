/*
 * Turns a failed Sora request's status and body into one message for the user. Statuses with a
 * known remedy get fixed text; the rest quote the body through quotedLine(), which scrubs and
 * shortens it.
 */
#include "data/media_providers/sora_error_mapper.h"

#include "data/media_providers/openai_media_endpoint.h"
#include "shared/text.h"

namespace kelvra {

std::string SoraErrorMapper::message(int statusCode, const std::string& body) {
    switch (statusCode) {
        case 401:
            return "Invalid OpenAI key — check Settings → AI Provider (keys live in your keyring).";
        case 402:
            return "OpenAI billing problem — check your API credits at " +
                   std::string(OpenAIMediaEndpoint::kAccountHost) + ".";
        case 403:
            // The body is only searched here, not shown; it decides whether the message points at
            // the prompt or at the key.
            if (mentionsModeration(body))
                return "OpenAI flagged this concept's prompt as not allowed — rephrase or shorten it, then "
                       "retry.";
            return "OpenAI refused the request (403) — the key may lack video access.";
        case 404:
            return "The video job wasn't found on OpenAI (it may have expired) — generate again.";
        case 429:
            return "OpenAI rate limit reached — wait about a minute, then retry.";
        default: {
            std::string text = "Sora request failed (HTTP " + std::to_string(statusCode) + ")";
            // An empty body leaves just "Sora request failed (HTTP 500)" for status 500.
            if (!body.empty()) text += " — " + body;
            return openai_media::quotedLine(text);
        }
    }
}

bool SoraErrorMapper::mentionsModeration(std::string_view body) {
    const std::string lower = text::lowercased(body);
    // A plain substring search, so "content_policy_violation" counts through "policy".
    for (std::string_view word : {"moderation", "policy", "flagged"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace kelvra
