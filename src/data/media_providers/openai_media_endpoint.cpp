#include "data/media_providers/openai_media_endpoint.h"

#include "data/networking/curl_transport.h"
#include "data/networking/networking.h"
#include "data/networking/openai_provider.h"
#include "domain/entities/generation_error.h"
#include "domain/entities/media_provider_error.h"
#include "domain/utilities/secret_scrubber.h"
#include "shared/json_read.h"
#include "shared/text.h"

namespace kelvra {

OpenAIMediaEndpoint OpenAIMediaEndpoint::resolved() const {
    OpenAIMediaEndpoint out = *this;
    if (out.baseURL.empty()) out.baseURL = OpenAIProvider::configuredBaseURL();
    if (!out.transport) out.transport = std::make_shared<CurlTransport>();
    return out;
}

std::string OpenAIMediaEndpoint::url(std::string_view path) const {
    std::string out = baseURL;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += path;
    return out;
}

HTTPRequest OpenAIMediaEndpoint::authorized(std::string method, std::string_view path, const std::string& key,
                                            std::chrono::milliseconds timeout) const {
    HTTPRequest request;
    request.url = url(path);
    if (!Networking::allowsCredentials(request.url))
        throw MediaProviderError::requestFailed(std::string(OpenAIProvider::kInsecureAddressText));
    request.method = std::move(method);
    request.headers = {{"Authorization", "Bearer " + key}};
    request.timeout = timeout;
    return request;
}

HTTPRequest OpenAIMediaEndpoint::postJSON(std::string_view path, const std::string& key, const Json& body,
                                          std::chrono::milliseconds timeout) const {
    HTTPRequest request = authorized("POST", path, key, timeout);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json::dumpCompact(body);
    return request;
}

HTTPReply OpenAIMediaEndpoint::send(const HTTPRequest& request, std::string_view invalidResponseText,
                                    std::stop_token stop) const {
    try {
        return transport->send(request, stop);
    } catch (const GenerationError&) {
        // The transport says so for a reply that is not HTTP and for an oversized body.
        throw MediaProviderError::requestFailed(std::string(invalidResponseText));
    }
}

namespace openai_media {

bool keyStored(APIKeyStore& keyStore) noexcept {
    try {
        return keyStore.readAPIKey(std::string(OpenAIMediaEndpoint::kKeyAccount)).has_value();
    } catch (...) {  // a store that cannot be read holds no usable key
        return false;
    }
}

std::string requireKey(APIKeyStore& keyStore, const std::string& provider) {
    std::optional<std::string> key = keyStore.readAPIKey(std::string(OpenAIMediaEndpoint::kKeyAccount));
    if (!key || key->empty() || key->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw MediaProviderError::noAPIKey(provider, std::string(OpenAIMediaEndpoint::kAPIKeyPageURL));
    SecretScrubber::rememberSecret(*key);
    return *key;
}

std::string bodyText(const std::string& body, std::string_view whenNotUtf8) {
    if (!text::isValidUtf8(body)) return std::string(whenNotUtf8);
    return body;
}

std::string scrubbedPrefix(const std::string& text, std::size_t count) {
    // Scrubbed over a wider head first, so a credential that straddles the cut is still caught.
    return text::graphemePrefix(SecretScrubber::scrub(text::graphemePrefix(text, count * 4)), count);
}

std::string quotedLine(std::string_view text) {
    // The line reads at most 32 bytes a character; the scrub sees twice that, so a credential
    // that straddles the end of what the line reads is still caught whole.
    constexpr std::size_t kHeadBytes = kMaxErrorMessageCharacters * 64;
    if (text.size() <= kHeadBytes) return mediaFailureLine(SecretScrubber::scrub(text));
    std::string line = mediaFailureLine(SecretScrubber::scrub(text.substr(0, kHeadBytes)));
    // More followed than the head: the line says so even where the head's own line was whole.
    if (line.size() < 3 || line.compare(line.size() - 3, 3, "\u2026") != 0)
        line = mediaFailureLine(line + "\u2026");
    return line;
}

std::optional<std::string> errorMessage(const std::string& body) {
    // An error document is small; a long body is no such document and is not parsed.
    const auto parsed = json::parseBoundedJson(body, json::JsonLimits{.maxDepth = 16, .maxBytes = 64 * 1024});
    if (!parsed) return std::nullopt;
    const auto* error = json::member(*parsed, "error");
    const auto message = error ? json::lenient<std::string>(*error, "message") : std::nullopt;
    if (!message) return std::nullopt;
    std::string trimmed = text::trimmed(*message);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace openai_media

}  // namespace kelvra
