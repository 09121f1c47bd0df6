#pragma once

// What the OpenAI media providers share: where the API is, how a request carries the key, how
// the key is read, and how a refusal's body becomes text a user may see.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "data/networking/http_transport.h"
#include "domain/entities/media_provider_error.h"
#include "domain/repositories/api_key_store.h"
#include "shared/json.h"

namespace kelvra {

struct OpenAIMediaEndpoint {
    // Every media provider reads the key stored under this account.
    static constexpr std::string_view kKeyAccount = "openai";
    static constexpr std::string_view kAPIKeyPageURL = "https://platform.openai.com/api-keys";
    static constexpr std::string_view kKeyHint = "sk-…";
    // The account website named where billing is the problem.
    static constexpr std::string_view kAccountHost = "platform.openai.com";

    // The version-1 API base address; empty: OpenAIProvider::configuredBaseURL() (the default
    // address, or $KELVRA_OPENAI_BASE_URL).
    std::string baseURL;
    // Null: a CurlTransport of the provider's own.
    std::shared_ptr<HTTPTransport> transport;

    // This endpoint with the empty fields filled in.
    OpenAIMediaEndpoint resolved() const;

    // The base address with `path` appended as a path below it.
    std::string url(std::string_view path) const;
    // A request to `path` carrying "Authorization: Bearer <key>". Throws
    // MediaProviderError::requestFailed when the address would carry the key in the clear
    // (plain http to another computer).
    HTTPRequest authorized(std::string method, std::string_view path, const std::string& key,
                           std::chrono::milliseconds timeout) const;

    // authorized("POST", …) with "Content-Type: application/json" and `body` as its text.
    HTTPRequest postJSON(std::string_view path, const std::string& key, const Json& body,
                         std::chrono::milliseconds timeout) const;

    // Sends once. A reply that is not HTTP, or a 2xx body past the request's cap, throws
    // MediaProviderError::requestFailed(invalidResponseText); the transport's own failures
    // (HTTPClientError) and CancellationError pass on unchanged.
    HTTPReply send(const HTTPRequest& request, std::string_view invalidResponseText,
                   std::stop_token stop) const;
};

namespace openai_media {

// 200 to 299.
inline bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// Whether any value is stored under "openai" (the empty text included); a failing store answers
// false. Never throws.
bool keyStored(APIKeyStore& keyStore) noexcept;

// The key stored under "openai". None, the empty text, or a key with a line break or NUL (it
// would end the header and smuggle text into the request) throw
// MediaProviderError::noAPIKey(provider, kAPIKeyPageURL); a failure of the store passes on
// unchanged. The key is remembered by the secret scrubber from here on.
std::string requireKey(APIKeyStore& keyStore, const std::string& provider);

// A reply body as text: the body itself, or `whenNotUtf8` when it is not valid UTF-8. Not yet
// scrubbed: a failure quotes it through quotedLine().
std::string bodyText(const std::string& body, std::string_view whenNotUtf8);

// The first `count` user-perceived characters of a body already made text, scrubbed.
std::string scrubbedPrefix(const std::string& text, std::size_t count);

// The longest failure text that quotes the service (a failed job's reason, a refusal's body or
// message), in user-perceived characters, the ellipsis included.
inline constexpr std::size_t kMaxErrorMessageCharacters = MediaProviderError::kShownTextLimit;

// A failure text that quotes the service, as a user may read it: scrubbed of credentials, on one
// line of at most kMaxErrorMessageCharacters, cut with "…" (mediaFailureLine). Only a bounded head
// of the text is read, so a reply of megabytes costs no more than a short one.
std::string quotedLine(std::string_view text);

// The message of an OpenAI error body ({"error":{"message":"…"}}), trimmed; none when the body is
// not such a document or its message is blank. Quote it through quotedLine().
std::optional<std::string> errorMessage(const std::string& body);

}  // namespace openai_media

}  // namespace kelvra
