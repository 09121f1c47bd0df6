/*
 * Builds media failures with their sentence composed once, at creation, so what() can return a
 * pointer into a stored string, and shortens failure texts for display.
 */
#include "domain/entities/media_provider_error.h"

#include <utility>

#include "shared/text.h"

namespace kelvra {

MediaProviderError MediaProviderError::noAPIKey(std::string provider, std::string keyPageUrl) {
    MediaProviderError e(Kind::noAPIKey);
    e.description_ = "No API key for " + provider + ". Get one at " + keyPageUrl + ".";
    // Moved only after the sentence above has read both strings.
    e.provider_ = std::move(provider);
    e.url_ = std::move(keyPageUrl);
    return e;
}

MediaProviderError MediaProviderError::requestFailed(std::string text) {
    MediaProviderError e(Kind::requestFailed);
    e.description_ = text;
    e.text_ = std::move(text);
    return e;
}

std::string mediaFailureLine(std::string_view text) {
    return text::boundedLine(text, MediaProviderError::kShownTextLimit);
}

}  // namespace kelvra
