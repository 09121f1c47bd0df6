#pragma once

#include <exception>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kelvra {

// A failure of a conversation with the web backend. `what()` is the text the user sees
// (`userMessage()`); `description()` is the diagnostic form, e.g. `server(status: 500, message: "")`.
// Callers catch it and show its user message; the server's own text travels in `message()`, and
// whatever shows or logs that text takes `boundedMessage()`.
class BackendError : public std::exception {
public:
    enum class Kind {
        rateLimited,
        server,
        network,
        invalidRequest,
        unauthenticated,
        notVerified,
        alreadyRegistered,
        decoding,
    };

    // Longest server text (in user-perceived characters, the ellipsis included) a user message or
    // a log entry quotes; a longer one is clipped with an ellipsis. `message()` keeps it whole.
    static constexpr std::size_t kUserTextLimit = 300;

    // `text`: the server's "error" text, or empty.
    static BackendError rateLimited(std::string text);
    // `status`: the HTTP status; `message`: the server's "error" text, or empty.
    static BackendError server(int status, std::string message);
    static BackendError network();
    static BackendError invalidRequest();
    static BackendError unauthenticated();
    static BackendError notVerified();
    static BackendError alreadyRegistered();
    static BackendError decoding();

    Kind kind() const { return kind_; }
    // The case name as text ("rateLimited", "server", …).
    std::string_view caseName() const;
    // The HTTP status of `server`; 0 otherwise.
    int status() const { return status_; }
    // The server's text of `server` and `rateLimited`; empty otherwise.
    const std::string& message() const { return text_; }
    // The server's text as views and logs quote it: one line of at most kUserTextLimit
    // characters (text::boundedLine); empty when the server sent none (or only white space).
    const std::string& boundedMessage() const { return boundedText_; }

    const std::string& userMessage() const { return userMessage_; }
    const char* what() const noexcept override { return userMessage_.c_str(); }
    // The case with its payload: `rateLimited("Slow down")`, `server(status: 404, message: "")`,
    // `network`; the server's text as boundedMessage() quotes it.
    std::string description() const;

    // Same case and equal payloads.
    friend bool operator==(const BackendError& a, const BackendError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_ && a.text_ == b.text_;
    }

private:
    BackendError(Kind kind, int status, std::string text);

    Kind kind_;
    int status_;
    std::string text_;
    std::string boundedText_;
    std::string userMessage_;
};

// The text of a failed exchange with the backend where the caller sums up the failures it does not
// tell apart in `otherwise` (for example its network text): a rate limit and an answer the client
// could not read (BackendError::decoding, or the JsonDecodeError of an endpoint) say what happened
// in their own words (the user message); every other failure reads as `otherwise`.
std::string backendFailureText(const std::exception_ptr& error, std::string_view otherwise);

// Test output shows the diagnostic form.
void PrintTo(const BackendError& error, std::ostream* os);

}  // namespace kelvra
