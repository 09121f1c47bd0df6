/*
 * Builds the error value for failed backend exchanges together with its user and diagnostic texts.
 * The named factories pass a kind and its payload to the private constructor, which derives the
 * clipped server text and the user message once, so the accessors only return stored strings.
 * backendFailureText works from the other end: it takes a captured exception and decides whether
 * its own wording or the caller's is shown.
 */
#include "domain/entities/backend_error.h"

#include <ostream>
#include <utility>

#include "shared/json.h"
#include "shared/strings.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Only rateLimited and server quote the server, and only when the clipped text is not empty; a
// message of nothing but spaces gets the fixed sentence. The other kinds ignore the text.
std::string userMessageOf(BackendError::Kind kind, const std::string& bounded) {
    using K = BackendError::Kind;
    switch (kind) {
        case K::rateLimited:
            return bounded.empty() ? "Too many attempts. Please wait a moment and try again." : bounded;
        case K::server:
            return bounded.empty() ? "Something went wrong. Try again." : bounded;
        case K::network:
            return "Couldn't reach the server. Check your connection and try again.";
        case K::invalidRequest:
            return "That request wasn't valid. Please check your input.";
        case K::unauthenticated:
            return "Your session has expired. Please log in again.";
        case K::notVerified:
            return "Please confirm your email before logging in.";
        case K::alreadyRegistered:
            return "An account with this email already exists.";
        case K::decoding:
            return "The server returned an unexpected response. Try again.";
    }
    return {};
}

}  // namespace

// Members are initialised in the order the class declares them, and each text is built from the
// one before: text_, boundedText_, userMessage_. Reordering those declarations would read a string
// before it is constructed. Doing the work here also lets the noexcept what() just return a
// pointer.
BackendError::BackendError(Kind kind, int status, std::string text)
    : kind_(kind),
      status_(status),
      text_(std::move(text)),
      boundedText_(text::boundedLine(text_, kUserTextLimit)),
      userMessage_(userMessageOf(kind_, boundedText_)) {}

BackendError BackendError::rateLimited(std::string text) {
    return {Kind::rateLimited, 0, std::move(text)};
}
BackendError BackendError::server(int status, std::string message) {
    return {Kind::server, status, std::move(message)};
}
// Kinds without a payload pass 0 and an empty text, so two errors of such a kind always compare
// equal.
BackendError BackendError::network() {
    return {Kind::network, 0, {}};
}
BackendError BackendError::invalidRequest() {
    return {Kind::invalidRequest, 0, {}};
}
BackendError BackendError::unauthenticated() {
    return {Kind::unauthenticated, 0, {}};
}
BackendError BackendError::notVerified() {
    return {Kind::notVerified, 0, {}};
}
BackendError BackendError::alreadyRegistered() {
    return {Kind::alreadyRegistered, 0, {}};
}
BackendError BackendError::decoding() {
    return {Kind::decoding, 0, {}};
}

std::string backendFailureText(const std::exception_ptr& error, std::string_view otherwise) {
    try {
        // Rethrowing is how the type behind an exception_ptr is found. Rethrowing a null pointer
        // is undefined, so null skips this and ends at `otherwise`.
        if (error) std::rethrow_exception(error);
    } catch (const BackendError& e) {
        // Other kinds leave the handler and reach the final return: server(500, "Busy") reads as
        // `otherwise`, although it has a user message of its own.
        if (e.kind() == BackendError::Kind::rateLimited || e.kind() == BackendError::Kind::decoding)
            return e.userMessage();
    } catch (const JsonDecodeError&) {
        return BackendError::decoding().userMessage();
    } catch (...) {
        // Anything else is summed up by the caller.
    }
    return std::string(otherwise);
}

std::string_view BackendError::caseName() const {
    switch (kind_) {
        case Kind::rateLimited:
            return "rateLimited";
        case Kind::server:
            return "server";
        case Kind::network:
            return "network";
        case Kind::invalidRequest:
            return "invalidRequest";
        case Kind::unauthenticated:
            return "unauthenticated";
        case Kind::notVerified:
            return "notVerified";
        case Kind::alreadyRegistered:
            return "alreadyRegistered";
        case Kind::decoding:
            return "decoding";
    }
    return {};
}

// Quotes the clipped text while operator== compares the whole one, so two errors that differ only
// beyond the limit are unequal yet print alike.
std::string BackendError::description() const {
    std::string name(caseName());
    switch (kind_) {
        case Kind::rateLimited:
            return name + "(" + strings::quoted(boundedText_) + ")";
        case Kind::server:
            return name + "(status: " + std::to_string(status_) +
                   ", message: " + strings::quoted(boundedText_) + ")";
        default:
            return name;
    }
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BackendError.
void PrintTo(const BackendError& error, std::ostream* os) {
    *os << error.description();
}

}  // namespace kelvra
