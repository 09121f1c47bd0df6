/*
 * Builds request addresses from a base, a list of path segments and query items. Paths are
 * collected unencoded and without checks; encoded() is where bad segments are refused and the rest
 * escaped. BackendBaseURL judges its text with libcurl's URL parser on first use and remembers the
 * verdict, and url() asks for that verdict before it joins the pieces.
 */
#include "data/backend/backend_url.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "data/networking/networking.h"
#include "domain/entities/backend_error.h"
#include "shared/strings.h"

namespace kelvra {

namespace {

struct UrlHandle {
    CURLU* url = curl_url();
    ~UrlHandle() {
        if (url) curl_url_cleanup(url);
    }
};

// One part of a parsed address; nothing when it is absent.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    // An absent part makes curl_url_get return an error code, which becomes nullopt. On success
    // the string belongs to the caller and must be released with curl_free, hence the copy below.
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

bool isUsable(const std::string& text) {
    UrlHandle handle;
    // A null handle means curl_url could not allocate; the address then counts as unusable.
    if (!handle.url || text.find_first_of(" \t\r\n") != std::string::npos) return false;
    if (curl_url_set(handle.url, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    auto scheme = part(handle.url, CURLUPART_SCHEME);
    auto host = part(handle.url, CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return false;
    if (part(handle.url, CURLUPART_QUERY) || part(handle.url, CURLUPART_FRAGMENT) ||
        part(handle.url, CURLUPART_USER) || part(handle.url, CURLUPART_PASSWORD))
        return false;
    const std::string s = strings::asciiLowercased(*scheme);
    return s == "https" || (s == "http" && Networking::isLoopbackHost(*host));
}

}  // namespace

BackendPath::BackendPath(const char* route) {
    appendRoute(route ? route : "");
}

BackendPath BackendPath::route(std::string_view route) {
    BackendPath p;
    p.appendRoute(route);
    return p;
}

void BackendPath::appendRoute(std::string_view route) {
    std::size_t start = 0;
    // Keeps empty pieces: "api/books" gives two segments, "a//b" gives three with an empty middle,
    // and "" gives one empty segment. encoded() later refuses the empty ones, so a null or empty
    // route fails there and not here.
    while (true) {
        std::size_t slash = route.find('/', start);
        segments_.emplace_back(
            route.substr(start, slash == std::string_view::npos ? route.npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
}

BackendPath BackendPath::withId(std::string_view id) const {
    BackendPath p = *this;
    // Not split at slashes: the id "a/b" stays one segment and is encoded as "a%2Fb".
    p.segments_.emplace_back(id);
    return p;
}

BackendPath BackendPath::then(const char* route) const {
    BackendPath p = *this;
    p.appendRoute(route ? route : "");
    return p;
}

std::string BackendPath::encoded() const {
    std::string out;
    for (const auto& segment : segments_) {
        // Percent-encoding leaves dots as they are, so ".." would pass through it and climb one
        // level up. It has to be caught on the raw segment.
        if (segment.empty() || segment == "." || segment == "..") throw BackendError::invalidRequest();
        if (!out.empty()) out.push_back('/');
        out += backend_url::encodePathSegment(segment);
    }
    return out;
}

namespace backend_url {

std::string encodePathSegment(std::string_view segment) {
    return strings::percentEncodedPathSegment(segment);
}

std::string encodeQueryComponent(std::string_view text) {
    return strings::percentEncodedComponent(text);
}

std::string encodeQuery(const BackendQuery& query) {
    std::string out;
    for (const auto& item : query) {
        if (!out.empty()) out.push_back('&');
        out += encodeQueryComponent(item.name);
        out.push_back('=');
        out += encodeQueryComponent(item.value);
    }
    return out;
}

}  // namespace backend_url

BackendBaseURL::BackendBaseURL(std::string_view text) : text_(text) {
    while (!text_.empty() && text_.back() == '/') text_.pop_back();
}

// Written by hand because std::atomic cannot be copied. The verdict travels with the text, so a
// copy of a checked address is not parsed again.
BackendBaseURL::BackendBaseURL(const BackendBaseURL& other)
    : text_(other.text_), usable_(other.usable_.load(std::memory_order_relaxed)) {}

BackendBaseURL& BackendBaseURL::operator=(const BackendBaseURL& other) {
    text_ = other.text_;
    usable_.store(other.usable_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

bool BackendBaseURL::usable() const {
    // Relaxed order is enough, since the flag publishes no other data; at worst two threads both
    // parse the text.
    signed char known = usable_.load(std::memory_order_relaxed);
    if (known < 0) {
        // The answer depends on the text alone: two threads asking at once agree.
        known = isUsable(text_) ? 1 : 0;
        usable_.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

std::string BackendBaseURL::url(const BackendPath& path, const BackendQuery& query) const {
    if (!usable()) throw BackendError::invalidRequest();
    std::string out = text_ + "/" + path.encoded();
    if (!query.empty()) out += "?" + backend_url::encodeQuery(query);
    return out;
}

}  // namespace kelvra
