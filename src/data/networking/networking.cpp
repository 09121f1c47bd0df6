/*
 * Turns the outcome of an HTTP exchange into the errors the user sees, and decides which addresses
 * may be sent credentials. A reply is judged by its status in makeError, which takes the wait of a
 * 429 from parseRetryAfter; a thrown exception goes through mapTransportError, which words client
 * failures with plainReason. allowsCredentials relies on isLoopbackHost to admit plain http.
 * Nothing is kept between calls, so their order does not matter.
 */
#include "data/networking/networking.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <charconv>
#include <cstring>

#include "data/networking/http_transport.h"
#include "domain/utilities/secret_scrubber.h"
#include "shared/strings.h"

namespace kelvra {

std::optional<GenerationError> Networking::makeError(int status, const std::string& body,
                                                     const std::string& provider,
                                                     const std::optional<std::string>& retryAfterHeader) {
    // A 3xx is not a success here: a redirect left unfollowed, say 302, reaches the default branch
    // and becomes an unknown error.
    if (status >= 200 && status <= 299) return std::nullopt;
    switch (status) {
        case 401:
        case 403:
            return GenerationError::invalidAPIKey(provider);
        case 429:
            // A header that is missing or not a plain number, such as an HTTP date, still gives
            // rateLimited, just without a wait.
            return GenerationError::rateLimited(retryAfterHeader ? parseRetryAfter(*retryAfterHeader)
                                                                 : std::nullopt);
        // A server may echo the request, key and all, in its error body: it is scrubbed before it
        // becomes a text the user sees.
        case 400:
        case 404:
        case 422:
            return GenerationError::malformedResponse("HTTP " + std::to_string(status) + ": " +
                                                      SecretScrubber::scrub(body));
        default:
            return GenerationError::unknown("HTTP " + std::to_string(status) + ": " +
                                            SecretScrubber::scrub(body));
    }
}

std::string Networking::plainReason(HTTPClientError::Code code) {
    using C = HTTPClientError::Code;
    switch (code) {
        case C::timedOut:
            return "The server took too long to answer";
        case C::cannotConnectToHost:
            return "Could not connect to the server";
        case C::cannotFindHost:
            return "The server could not be found";
        case C::networkConnectionLost:
            return "The connection was lost before the reply was complete";
        case C::secureConnectionFailed:
            return "A secure connection to the server could not be made";
        case C::unsupportedURL:
            return "The server address is not supported";
        case C::cancelled:
            return "The request was cancelled";
        case C::other:
            break;
    }
    // Reached for `other`, and for a value outside the enum.
    return "The connection to the server failed";
}

GenerationError Networking::mapTransportError(const std::exception& error) {
    if (const auto* client = dynamic_cast<const HTTPClientError*>(&error)) {
        // Must come before the general case, since a time-out has an error kind of its own.
        if (client->code() == HTTPClientError::Code::timedOut) return GenerationError::timeout();
        // The client's own words stay in the log; the user reads a plain sentence.
        return GenerationError::networkError(client->what(), plainReason(client->code()));
    }
    return GenerationError::unknown(error.what());
}

// Rethrowing gives access to the held exception, whose dynamic type the other overload then
// examines. The pointer must not be null.
GenerationError Networking::mapTransportError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return mapTransportError(e);
    } catch (...) {
        return GenerationError::unknown("Unknown error");
    }
}

// Checks the whole text against the grammar before converting, because from_chars alone would also
// take "inf" or "nan". "1.5e2" gives 150 and "-3" gives -3; "5s" and " 5" give nothing.
std::optional<double> Networking::parseRetryAfter(std::string_view value) {
    // Grammar: [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits]
    std::size_t i = 0;
    const std::size_t n = value.size();
    auto isDigit = [&](std::size_t k) { return k < n && value[k] >= '0' && value[k] <= '9'; };
    bool negative = false;
    // The sign is skipped here and applied at the end, as from_chars refuses a leading plus.
    if (i < n && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    const std::size_t numberStart = i;
    std::size_t intDigits = 0, fracDigits = 0;
    while (isDigit(i)) ++i, ++intDigits;
    if (i < n && value[i] == '.') {
        ++i;
        while (isDigit(i)) ++i, ++fracDigits;
    }
    // "5." and ".5" pass; a lone "." has no digit and fails.
    if (intDigits + fracDigits == 0) return std::nullopt;
    if (i < n && (value[i] == 'e' || value[i] == 'E')) {
        ++i;
        if (i < n && (value[i] == '+' || value[i] == '-')) ++i;
        if (!isDigit(i)) return std::nullopt;
        while (isDigit(i)) ++i;
    }
    if (i != n) return std::nullopt;
    double result = 0;
    auto [end, ec] = std::from_chars(value.data() + numberStart, value.data() + n, result);
    if (end != value.data() + n) return std::nullopt;
    // An out-of-range number such as "1e999" is still consumed to its end, so only the error code
    // reveals it.
    if (ec == std::errc::result_out_of_range) return std::nullopt;
    return negative ? -result : result;
}

bool Networking::isLoopbackHost(std::string host) {
    host = strings::asciiLowercased(host);
    if (host == "localhost") return true;
    // inet_pton takes no brackets, so "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

// Answers yes for https to any host and for http to a loopback host; a URL that fails to parse
// gets no.
bool Networking::allowsCredentials(const std::string& url) {
    CURLU* handle = curl_url();
    if (!handle) return false;
    bool allowed = false;
    char* scheme = nullptr;
    char* host = nullptr;
    // Without flags libcurl guesses no scheme, so "example.com" alone is refused. The chain stops
    // at the first failure, leaving later pointers null.
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK && scheme && host && *host) {
        const std::string s = strings::asciiLowercased(scheme);
        allowed = s == "https" || (s == "http" && isLoopbackHost(host));
    }
    // libcurl allocated both strings, so curl_free must release them; it accepts null.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(handle);
    return allowed;
}

}  // namespace kelvra
