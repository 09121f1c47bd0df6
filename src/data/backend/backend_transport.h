#pragma once

#include <cstddef>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "data/networking/http_transport.h"

namespace kelvra {

// An answer whose body passed the reader's byte cap. The transfer was given up there, so the
// body was never held whole.
class AnswerTooLargeError : public std::runtime_error {
public:
    AnswerTooLargeError(int status, std::size_t cap)
        : std::runtime_error("the answer's body passed " + std::to_string(cap) + " bytes"), status(status) {}
    int status;
};

// The one-shot HTTP exchange under the backend client. Safe for concurrent calls.
class BackendTransport {
public:
    virtual ~BackendTransport() = default;

    // Sends the request once and returns the status, headers and whole body, whatever the
    // status; checks nothing, retries nothing, follows no redirect. `request.timeout` is the
    // longest the exchange may go without data moving; `request.timeLimit`, when set, the longest
    // the whole exchange may take (both fail as HTTPClientError, timedOut).
    // Throws HTTPClientError for a transfer failure, GenerationError::unknown("Non-HTTP response")
    // for a reply that is not HTTP, CancellationError once `stop` is requested (at once, also
    // while waiting), AnswerTooLargeError for a body longer than `maxAnswerBytes`.
    virtual HTTPReply send(const HTTPRequest& request, std::size_t maxAnswerBytes, std::stop_token stop) = 0;
};

}  // namespace kelvra
