#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/stream_control.h"

namespace kelvra {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// One HTTP request.
struct HTTPRequest {
    std::string url;
    std::string method = "GET";
    HTTPHeaders headers;
    std::string body;
    // Idle time-out: the request fails with a time-out when no data moves for this long. A reply
    // that keeps delivering is never cut off, however long it takes.
    std::chrono::milliseconds timeout{60000};
    // The longest the whole request may take, however steadily data moves (a time-out like the
    // idle one); none: no such limit.
    std::optional<std::chrono::milliseconds> timeLimit;
    // The most bytes a 2xx body may have; none: HTTPTransport::kMaxReplyBytes.
    std::optional<std::size_t> maxReplyBytes;
    // Redirects followed, to http and https addresses only; 0 leaves a 3xx reply as the result.
    long maxRedirects = 0;
};

// The head of an HTTP reply.
struct HTTPResponse {
    int statusCode = 0;
    // Headers of the final reply, in arrival order.
    HTTPHeaders headers;

    // The first header of that name (case-insensitive), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

// A whole reply: the body bytes and the head.
struct HTTPReply {
    std::string body;
    HTTPResponse response;
};

// Receives each line of a streamed reply body: the line's text without its terminator, as UTF-8
// (invalid bytes replaced by U+FFFD), never empty. Called on the thread that streams; answers
// whether to read on.
using HTTPLineHandler = std::function<StreamControl(std::string_view line)>;

// Receives the body of a 2xx reply piece by piece as it arrives, on the thread that transfers.
// An exception it throws aborts the transfer and propagates.
using HTTPBodySink = std::function<void(std::string_view bytes)>;

// A failure of the HTTP client itself (no connection, host not found, connection lost, TLS
// failure, idle time-out). `what()` is a human-readable description.
class HTTPClientError : public std::runtime_error {
public:
    enum class Code {
        timedOut,
        cannotConnectToHost,
        cannotFindHost,
        networkConnectionLost,
        secureConnectionFailed,
        unsupportedURL,
        cancelled,
        other,
    };

    HTTPClientError(Code code, const std::string& description)
        : std::runtime_error(description), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// Ends a streamed reply whose status is outside 200 to 299. `body` holds the reply body's lines,
// each followed by a line feed, up to kMaxErrorBodyBytes (then the reading stops and a marker
// line tells that the rest was left out).
class HTTPStreamingError : public std::runtime_error {
public:
    static constexpr std::size_t kMaxErrorBodyBytes = 1024 * 1024;

    HTTPStreamingError(int statusCode, std::string body, std::optional<std::string> retryAfterHeader)
        : std::runtime_error("HTTP " + std::to_string(statusCode)),
          statusCode(statusCode),
          body(std::move(body)),
          retryAfterHeader(std::move(retryAfterHeader)) {}

    int statusCode;
    std::string body;
    // The value of the reply's "Retry-After" header, when present.
    std::optional<std::string> retryAfterHeader;

    bool operator==(const HTTPStreamingError& other) const {
        return statusCode == other.statusCode && body == other.body &&
               retryAfterHeader == other.retryAfterHeader;
    }
};

// The HTTP layer under the AI providers and the backend client. Safe for concurrent calls.
class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;

    // Performs the request and returns the whole reply, whatever its status. A reply that is not
    // HTTP throws GenerationError::unknown("Non-HTTP response"); HTTP client failures throw
    // HTTPClientError; a requested stop aborts the transfer and throws CancellationError.
    // The body of a reply outside 200 to 299 is kept up to HTTPStreamingError::kMaxErrorBodyBytes.
    // A 2xx body longer than kMaxReplyBytes (or the request's own maxReplyBytes), or a streamed line longer
    // than kMaxLineBytes, ends the transfer with GenerationError::malformedResponse(kOversizedReplyText).
    virtual HTTPReply send(const HTTPRequest& request, std::stop_token stop = {}) = 0;

    static constexpr std::size_t kMaxReplyBytes = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxLineBytes = 1024 * 1024;
    static constexpr std::string_view kOversizedReplyText =
        "the reply is larger than any reply of the service";

    // Performs the request and hands the body on line by line as it arrives (a line ends at LF,
    // CR or CRLF, also across network reads; empty lines are skipped). Returns when a 2xx body
    // ends, or as soon as `onLine` answers `stop` (the transfer is aborted then and no further
    // line is handed on). A status outside 200 to 299 throws HTTPStreamingError once that body is
    // read. Other outcomes as for `send`; an exception thrown by `onLine` aborts the transfer and
    // propagates.
    virtual void sendStream(const HTTPRequest& request, const HTTPLineHandler& onLine,
                            std::stop_token stop) = 0;

    // As `send`, but a 2xx body goes to `sink` as it arrives and is not kept: the returned reply's
    // body is empty then. Any other status is returned with its body as `send` keeps it.
    virtual HTTPReply sendToSink(const HTTPRequest& request, const HTTPBodySink& sink,
                                 std::stop_token stop) = 0;
};

}  // namespace kelvra
