#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// One query item of a backend request, in the order given.
struct BackendQueryItem {
    std::string name;
    std::string value;
};
using BackendQuery = std::vector<BackendQueryItem>;

// A request path below the backend's base address, as a list of segments; each segment is
// percent-encoded on its own, so a "/" or "?" inside one is data, never structure.
//
//   BackendPath("api/auth/me")
//   BackendPath("api/users").withId(userId).then("profile-summary")
//
// A fixed route converts implicitly only from a character array (a literal): a path glued
// together from outside text does not compile, and such text goes in through withId instead.
class BackendPath {
public:
    // A fixed route written in code: its slashes separate segments.
    BackendPath(const char* route);  // NOLINT(google-explicit-constructor): literals read best
    // The same from text known to be a fixed route.
    static BackendPath route(std::string_view route);

    // This path and one more segment taken whole: an identifier from outside data.
    BackendPath withId(std::string_view id) const;
    // This path and the segments of a fixed route.
    BackendPath then(const char* route) const;

    const std::vector<std::string>& segments() const { return segments_; }
    // The segments, each percent-encoded, joined by "/". Throws BackendError::invalidRequest when
    // a segment is empty, "." or ".." (it would name another resource).
    std::string encoded() const;

private:
    BackendPath() = default;
    void appendRoute(std::string_view route);
    std::vector<std::string> segments_;
};

namespace backend_url {

// Everything but the characters a path segment may hold as they are (letters, digits,
// "-._~!$&'()*+,;=:@") percent-encoded, byte by byte.
std::string encodePathSegment(std::string_view segment);
// Everything outside the unreserved set (letters, digits, "-._~") percent-encoded: a space is %20.
std::string encodeQueryComponent(std::string_view text);
// "a=1&b=x%20y" in the given order; empty for no items.
std::string encodeQuery(const BackendQuery& query);

}  // namespace backend_url

// The base address of every request, read once, when first used. It is usable when it is an
// absolute http or https address without query, fragment or user information, and plain http
// only when its host is this computer (localhost, 127.0.0.0/8, ::1): every other host needs
// https, so tokens and passwords never cross a network in the clear.
class BackendBaseURL {
public:
    explicit BackendBaseURL(std::string_view text);
    BackendBaseURL(const BackendBaseURL& other);
    BackendBaseURL& operator=(const BackendBaseURL& other);

    // Checked when first asked, not when made: reading an address needs libcurl, which the
    // start does not open.
    bool usable() const;
    // The address without trailing slashes (as given when it is not usable).
    const std::string& text() const { return text_; }
    // The base, one slash, the encoded path and, for a non-empty query, "?" and the query.
    // Throws BackendError::invalidRequest when the base is not usable or the path refuses.
    std::string url(const BackendPath& path, const BackendQuery& query = {}) const;

private:
    std::string text_;
    mutable std::atomic<signed char> usable_{-1};  // -1 until checked
};

}  // namespace kelvra
