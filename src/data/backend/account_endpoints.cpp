/*
 * Makes the account requests over one shared BackendAPIClient and turns their JSON answers into
 * typed values. A call encodes its body, sends it, decodes the answer and passes it to a reader
 * that insists on the required fields. Failures reach the caller as exceptions, with log-in
 * refusals reworded first; the log-out and the handle lookup are noexcept and swallow theirs. The
 * data export is handed back as the text received.
 */
#include "data/backend/account_endpoints.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "data/backend/backend_api_client.h"
#include "data/backend/endpoint_support.h"
#include "domain/entities/backend_error.h"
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
    // These two may be absent; a missing name or email fails the whole profile.
    p.verified = optionalStrict<bool>(v, "verified");
    p.about = optionalStrict<std::string>(v, "about");
    return p;
}

LoginResult loginResultFrom(const SortedJson& v) {
    requireObject(v);
    LoginResult r;
    r.accessToken = required<std::string>(v, "accessToken");
    r.refreshToken = required<std::string>(v, "refreshToken");
    // The profile is part of the log-in: without a readable one the tokens just read are not
    // returned either.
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
    // A reference into `v`, not a copy. Each of the three counts must be there: a missing one
    // fails the summary rather than passing for zero.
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
    // An answer without a price leaves this without a value, which is not the same as a price of
    // 0.
    c.priceCents = optionalStrict<std::int64_t>(v, "priceCents");
    c.category = optionalStrict<std::string>(v, "category");
    c.avgRating = optionalStrict<double>(v, "avgRating");
    c.reviewCount = optionalStrict<std::int64_t>(v, "reviewCount");
    return c;
}

CreatorProfile::ReviewItem reviewItemFrom(const SortedJson& v) {
    CreatorProfile::ReviewItem r;
    r.id = required<std::string>(v, "id");
    // A review must have a rating, while its text, date and names may be missing.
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

// What a refused log-in tells the user. A failure of the server itself (5xx) is no verdict on
// the credentials: it stays as it came.
BackendError loginFailure(const BackendError& e) {
    // Failures of other kinds did not come as a server's answer, so they say nothing about the
    // credentials and pass unchanged.
    if (e.kind() != BackendError::Kind::server) return e;
    // Whatever the server wrote with a 401 is replaced by the one fixed text.
    if (e.status() == 401)
        return BackendError::server(401, std::string(AccountEndpoints::kInvalidCredentials));
    // Only the wording tells an unconfirmed address from other 403 answers: "Please Confirm your
    // email" matches, since case is ignored. If the server's phrase changes, this case falls
    // through to the ones below.
    if (e.status() == 403 && text::containsIgnoringCase(e.message(), "confirm your email"))
        return BackendError::notVerified();
    // A refusal without a message gets the fixed text but keeps its status: an empty 400 becomes a
    // 400 about invalid credentials, while an empty 503 is returned as it is.
    if (e.boundedMessage().empty() && e.status() < 500)
        return BackendError::server(e.status(), std::string(AccountEndpoints::kInvalidCredentials));
    return e;
}

}  // namespace

AccountEndpoints::AccountEndpoints(std::shared_ptr<BackendAPIClient> client) : client_(std::move(client)) {}

LoginResult AccountEndpoints::login(const std::string& email, const std::string& password,
                                    std::stop_token stop) {
    Json body = Json::object();
    body["email"] = email;
    body["password"] = password;
    // Encoded before the try block, because encodeExact may throw a BackendError too, and that
    // must not be reworded as a refused log-in.
    std::string encoded = BackendJSON::encodeExact(body);
    std::string answer;
    try {
        answer = sendDirect(*client_, "api/auth/login", "POST", std::move(encoded), std::move(stop), {},
                            {password});
    } catch (const BackendError& e) {
        throw loginFailure(e);
    }
    return loginResultFrom(BackendJSON::decode(answer));
}

RemoteProfile AccountEndpoints::fetchMe(std::stop_token stop) {
    const std::string answer = client_->send("api/auth/me", "GET", std::nullopt, true, {}, std::nullopt,
                                             endpoint::transfer(std::move(stop)));
    return remoteProfileFrom(BackendJSON::decode(answer));
}

std::string AccountEndpoints::updateAbout(const std::string& about, std::stop_token stop) {
    Json body = Json::object();
    body["about"] = about;
    const std::string answer = client_->send("api/me/profile", "PATCH", BackendJSON::encodeExact(body), true,
                                             {}, std::nullopt, endpoint::transfer(std::move(stop)));
    // The request stays outside this try block: a refused update still throws, and only an answer
    // without a readable "about" falls back to the text sent.
    try {
        return required<std::string>(BackendJSON::decode(answer), "about");
    } catch (const JsonDecodeError&) {
        return about;  // the server stored the text but did not echo it: the text sent is what it holds
    }
}

std::string AccountEndpoints::exportMyData(std::stop_token stop) {
    // The export has its own size and time limits in place of those the other requests use. Its
    // answer is not decoded, so the caller gets text that has not been checked to be JSON.
    BackendTransfer limits = endpoint::transfer(std::move(stop), kMaxExportBytes);
    limits.timeLimit = kExportTimeLimit;
    return client_->send("api/me/export", "GET", std::nullopt, true, {}, std::nullopt, limits);
}

RemoteProfileSummary AccountEndpoints::profileSummary(std::string_view userId, std::stop_token stop) {
    // For the id 42 the path is api/users/42/profile-summary; the creator profile below uses the
    // same start without the last part.
    const BackendPath path = BackendPath("api/users").withId(userId).then("profile-summary");
    const std::string answer =
        client_->send(path, "GET", std::nullopt, true, {}, std::nullopt, endpoint::transfer(std::move(stop)));
    return summaryFrom(BackendJSON::decode(answer));
}

void AccountEndpoints::forgotPassword(const std::string& email, std::stop_token stop) {
    Json body = Json::object();
    body["email"] = email;
    // The answer is dropped: returning without an exception means the request was accepted, and
    // whatever the server wrote about the address does not reach the caller.
    sendDirect(*client_, "api/auth/forgot-password", "POST", BackendJSON::encodeExact(body), std::move(stop));
}

void AccountEndpoints::revoke(const std::string& refreshToken, const std::optional<std::string>& accessToken,
                              std::stop_token stop) noexcept {
    try {
        Json body = Json::object();
        body["refreshToken"] = refreshToken;
        std::string encoded;
        // The inner try block keeps an encoding failure from reaching the outer one, which would
        // skip the request altogether.
        try {
            encoded = BackendJSON::encodeExact(body);
        } catch (const BackendError&) {
            encoded.clear();  // the log-out still goes out, with an empty body
        }
        HTTPRequest request = client_->makeRequest("api/auth/logout", "POST", std::move(encoded));
        // The header is made from the token the caller passes in; with none, or an empty one, the
        // log-out is sent without adding it.
        if (accessToken && !accessToken->empty())
            request.headers.emplace_back("Authorization", "Bearer " + *accessToken);
        // The result is not looked at, so a refusal by the server goes unnoticed just as an
        // exception does.
        client_->sendTransport(request, endpoint::transfer(std::move(stop)));
    } catch (...) {
        // A log-out never waits on the backend's verdict: the session ends locally either way.
    }
}

// An empty result has two meanings the caller cannot tell apart: the profile has no handle, or the
// request was stopped, failed or could not be read.
std::optional<std::string> AccountEndpoints::fetchProfileHandle(std::stop_token stop) noexcept {
    try {
        const std::string answer = client_->send("api/me/profile", "GET", std::nullopt, true, {},
                                                 std::nullopt, endpoint::transfer(std::move(stop)));
        const SortedJson value = BackendJSON::decode(answer);
        requireObject(value);
        return optionalStrict<std::string>(value, "handle");
    } catch (...) {
        // No handle known: the publish flow asks for one instead, whatever went wrong.
        return std::nullopt;
    }
}

void AccountEndpoints::deleteAccount(std::stop_token stop) {
    // Sets only the stop token, so the other limits keep the defaults of BackendTransfer instead
    // of those from endpoint::transfer.
    client_->deleteAccount(BackendTransfer{.stop = std::move(stop)});
}

CreatorProfile AccountEndpoints::fetchCreatorProfile(std::string_view handleOrId, std::stop_token stop) {
    // A handle and an id go into the same place in the path; nothing here tells one from the
    // other.
    const std::string answer = sendDirect(*client_, BackendPath("api/users").withId(handleOrId), "GET",
                                          std::nullopt, std::move(stop));
    return creatorProfileFrom(BackendJSON::decode(answer));
}

}  // namespace kelvra
