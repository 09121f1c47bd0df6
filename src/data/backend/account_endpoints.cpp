#include "data/backend/account_endpoints.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <typeinfo>
#include <utility>
#include <vector>

#include "data/backend/backend_api_client.h"
#include "data/backend/endpoint_support.h"
#include "domain/entities/backend_error.h"
#include "domain/entities/generation_error.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra {

namespace {

using endpoint::optionalList;
using endpoint::requiredObject;
using endpoint::requireObject;
using endpoint::sendDirect;
using json::optionalStrict;
using json::required;

// ---- reading answers (strict: see the class comment)

RemoteProfile remoteProfileFrom(const SortedJson& v) {
    requireObject(v);
    RemoteProfile p;
    p.firstName = required<std::string>(v, "firstName");
    p.surname = required<std::string>(v, "surname");
    p.email = required<std::string>(v, "email");
    p.verified = optionalStrict<bool>(v, "verified");
    p.about = optionalStrict<std::string>(v, "about");
    return p;
}

LoginResult loginResultFrom(const SortedJson& v) {
    requireObject(v);
    LoginResult r;
    r.accessToken = required<std::string>(v, "accessToken");
    r.refreshToken = required<std::string>(v, "refreshToken");
    r.profile = remoteProfileFrom(requiredObject(v, "profile"));
    return r;
}

RemoteProfileSummary summaryFrom(const SortedJson& v) {
    requireObject(v);
    RemoteProfileSummary s;
    s.displayName = required<std::string>(v, "displayName");
    s.initials = required<std::string>(v, "initials");
    s.about = optionalStrict<std::string>(v, "about");
    s.isLecturer = required<bool>(v, "isLecturer");
    const SortedJson& stats = requiredObject(v, "stats");
    s.stats.lectures = required<std::int64_t>(stats, "lectures");
    s.stats.posts = required<std::int64_t>(stats, "posts");
    s.stats.comments = required<std::int64_t>(stats, "comments");
    s.avgRating = optionalStrict<double>(v, "avgRating");
    s.reviewCount = optionalStrict<std::int64_t>(v, "reviewCount");
    return s;
}

CreatorProfile::CourseItem courseItemFrom(const SortedJson& v) {
    CreatorProfile::CourseItem c;
    c.id = required<std::string>(v, "id");
    c.title = required<std::string>(v, "title");
    c.priceCents = optionalStrict<std::int64_t>(v, "priceCents");
    c.category = optionalStrict<std::string>(v, "category");
    c.avgRating = optionalStrict<double>(v, "avgRating");
    c.reviewCount = optionalStrict<std::int64_t>(v, "reviewCount");
    return c;
}

CreatorProfile::ReviewItem reviewItemFrom(const SortedJson& v) {
    CreatorProfile::ReviewItem r;
    r.id = required<std::string>(v, "id");
    r.rating = required<std::int64_t>(v, "rating");
    r.comment = optionalStrict<std::string>(v, "comment");
    r.createdAt = optionalStrict<std::string>(v, "createdAt");
    r.reviewerName = optionalStrict<std::string>(v, "reviewerName");
    r.courseTitle = optionalStrict<std::string>(v, "courseTitle");
    return r;
}

CreatorProfile creatorProfileFrom(const SortedJson& v) {
    requireObject(v);
    CreatorProfile p;
    p.id = required<std::string>(v, "id");
    p.handle = optionalStrict<std::string>(v, "handle");
    p.displayName = required<std::string>(v, "displayName");
    p.about = optionalStrict<std::string>(v, "about");
    p.avgRating = optionalStrict<double>(v, "avgRating");
    p.reviewCount = optionalStrict<std::int64_t>(v, "reviewCount");
    p.recentReviews = optionalList<CreatorProfile::ReviewItem>(v, "recentReviews", reviewItemFrom);
    p.courses = optionalList<CreatorProfile::CourseItem>(v, "courses", courseItemFrom);
    return p;
}

// ---- requests

// What a refused log-in tells the user.
BackendError loginFailure(const BackendError& e) {
    if (e.kind() != BackendError::Kind::server) return e;
    if (e.status() == 401) return BackendError::server(401, std::string(AccountEndpoints::kInvalidCredentials));
    if (e.status() == 403 && text::containsIgnoringCase(e.message(), "confirm your email"))
        return BackendError::notVerified();
    if (e.message().empty()) return BackendError::server(e.status(), std::string(AccountEndpoints::kInvalidCredentials));
    return e;
}

// ---- the export's diagnostic line

std::string unqualifiedTypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                      std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    const auto cut = name.rfind("::");
    return cut == std::string::npos ? name : name.substr(cut + 2);
}

// The description on one line of bounded length: control characters (a server's text may hold
// line breaks or terminal escapes) written as escapes, and at most this many characters.
constexpr std::size_t kExportLineTextLimit = 500;

std::string oneLine(const std::string& s) {
    std::string clipped = text::clippedForDisplay(s, kExportLineTextLimit);
    std::string out;
    out.reserve(clipped.size());
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : clipped) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u{";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            out += '}';
        } else {
            out += ch;
        }
    }
    return out;
}

void printExportFailure(const std::exception& e) {
    std::string description;
    if (const auto* backend = dynamic_cast<const BackendError*>(&e)) {
        description = backend->description();
    } else if (const auto* generation = dynamic_cast<const GenerationError*>(&e)) {
        description = generation->description();
    } else {
        description = e.what();
    }
    // One write of the whole line, so lines of two threads never interleave.
    const std::string line =
        "🔍 [EXPORT] error: " + oneLine(description) + " — type: " + unqualifiedTypeName(typeid(e)) + "\n";
    std::cout << line << std::flush;
}

}  // namespace

AccountEndpoints::AccountEndpoints(std::shared_ptr<BackendAPIClient> client) : client_(std::move(client)) {}

LoginResult AccountEndpoints::login(const std::string& email, const std::string& password, std::stop_token stop) {
    Json body = Json::object();
    body["email"] = email;
    body["password"] = password;
    std::string encoded = BackendJSON::encodeExact(body);
    std::string answer;
    try {
        answer = sendDirect(*client_, "api/auth/login", "POST", std::move(encoded), std::move(stop));
    } catch (const BackendError& e) {
        throw loginFailure(e);
    }
    return loginResultFrom(BackendJSON::decode(answer));
}

RemoteProfile AccountEndpoints::fetchMe(std::stop_token stop) {
    const std::string answer =
        client_->send("api/auth/me", "GET", std::nullopt, true, {}, std::nullopt, endpoint::transfer(std::move(stop)));
    return remoteProfileFrom(BackendJSON::decode(answer));
}

std::string AccountEndpoints::updateAbout(const std::string& about, std::stop_token stop) {
    Json body = Json::object();
    body["about"] = about;
    const std::string answer = client_->send("api/me/profile", "PATCH", BackendJSON::encodeExact(body), true, {},
                                             std::nullopt, endpoint::transfer(std::move(stop)));
    try {
        return required<std::string>(BackendJSON::decode(answer), "about");
    } catch (const JsonDecodeError&) {
        return about;  // the server stored the text but did not echo it: the text sent is what it holds
    }
}

std::string AccountEndpoints::exportMyData(std::stop_token stop) {
    try {
        return client_->send("api/me/export", "GET", std::nullopt, true, {}, std::nullopt,
                             endpoint::transfer(std::move(stop), kMaxExportBytes));
    } catch (const CancellationError&) {
        throw;  // the caller stopped the download: not a failure to report
    } catch (const std::exception& e) {
        printExportFailure(e);
        throw;
    }
}

RemoteProfileSummary AccountEndpoints::profileSummary(std::string_view userId, std::stop_token stop) {
    const BackendPath path = BackendPath("api/users").withId(userId).then("profile-summary");
    const std::string answer =
        client_->send(path, "GET", std::nullopt, true, {}, std::nullopt, endpoint::transfer(std::move(stop)));
    return summaryFrom(BackendJSON::decode(answer));
}

void AccountEndpoints::forgotPassword(const std::string& email, std::stop_token stop) {
    Json body = Json::object();
    body["email"] = email;
    sendDirect(*client_, "api/auth/forgot-password", "POST", BackendJSON::encodeExact(body), std::move(stop));
}

void AccountEndpoints::revoke(const std::string& refreshToken, const std::optional<std::string>& accessToken,
                              std::stop_token stop) noexcept {
    try {
        Json body = Json::object();
        body["refreshToken"] = refreshToken;
        std::string encoded;
        try {
            encoded = BackendJSON::encodeExact(body);
        } catch (const BackendError&) {
            encoded.clear();  // the log-out still goes out, with an empty body
        }
        HTTPRequest request = client_->makeRequest("api/auth/logout", "POST", std::move(encoded));
        if (accessToken && !accessToken->empty()) request.headers.emplace_back("Authorization", "Bearer " + *accessToken);
        client_->sendTransport(request, endpoint::transfer(std::move(stop)));
    } catch (...) {
        // A log-out never waits on the backend's verdict: the session ends locally either way.
    }
}

std::optional<std::string> AccountEndpoints::fetchProfileHandle(std::stop_token stop) noexcept {
    try {
        const std::string answer =
            client_->send("api/me/profile", "GET", std::nullopt, true, {}, std::nullopt, endpoint::transfer(std::move(stop)));
        const SortedJson value = BackendJSON::decode(answer);
        requireObject(value);
        return optionalStrict<std::string>(value, "handle");
    } catch (...) {
        // No handle known: the publish flow asks for one instead, whatever went wrong.
        return std::nullopt;
    }
}

CreatorProfile AccountEndpoints::fetchCreatorProfile(std::string_view handleOrId, std::stop_token stop) {
    const std::string answer =
        sendDirect(*client_, BackendPath("api/users").withId(handleOrId), "GET", std::nullopt, std::move(stop));
    return creatorProfileFrom(BackendJSON::decode(answer));
}

}  // namespace kelvra
