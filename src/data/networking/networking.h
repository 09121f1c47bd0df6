#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "data/networking/http_transport.h"
#include "domain/entities/generation_error.h"

namespace kelvra {

// The mapping of HTTP statuses and transport failures to GenerationError.
struct Networking {
    Networking() = delete;

    // Nothing for 200 to 299; invalidAPIKey(provider) for 401 and 403; rateLimited for 429 with
    // the Retry-After value as seconds (absent when missing or not a plain decimal number);
    // malformedResponse("HTTP <status>: <body>") for 400, 404 and 422; unknown("HTTP <status>:
    // <body>") for every other status. The body is scrubbed of credentials first (a server may
    // echo the request).
    static std::optional<GenerationError> makeError(int status, const std::string& body,
                                                    const std::string& provider,
                                                    const std::optional<std::string>& retryAfterHeader);

    // An HTTPClientError time-out gives timeout; any other HTTPClientError (cancellation included)
    // gives networkError with its description and the plain reason of its code; anything else
    // gives unknown with its description.
    static GenerationError mapTransportError(const std::exception& error);
    // What the user is told of a failure of the HTTP client: a short sentence without the period.
    static std::string plainReason(HTTPClientError::Code code);
    // The same for a caught exception of any type.
    static GenerationError mapTransportError(const std::exception_ptr& error);

    // A Retry-After value read as a whole decimal number of seconds (optional sign, fraction and
    // exponent; nothing before or after it); nothing for an HTTP date or anything else.
    static std::optional<double> parseRetryAfter(std::string_view value);

    // Whether a request to this address may carry a credential: an absolute https address to any
    // host, plain http only to this computer (a loopback address or "localhost").
    static bool allowsCredentials(const std::string& url);
    // "localhost", an IPv4 address in 127.0.0.0/8 or the IPv6 loopback (brackets allowed).
    static bool isLoopbackHost(std::string host);
};

}  // namespace kelvra
