/*
 * Runs the course market's requests and maps their JSON onto the domain's records. Requests go
 * through the client's send, except the categories, which use sendDirect; answers that are records
 * or lists are decoded and then read member by member. The operations marked noexcept keep
 * sending, decoding and mapping inside one try block, so an unreadable answer ends the same way as
 * a lost connection. The course document is the exception to decoding: its bytes are passed on
 * untouched.
 */
#include "data/backend/market_endpoints.h"

#include <utility>

#include "data/backend/backend_api_client.h"
#include "data/backend/endpoint_support.h"
#include "domain/entities/backend_error.h"

namespace kelvra {

namespace {

using endpoint::optionalObject;
using endpoint::requireObject;
using json::optionalStrict;

constexpr const char* kReviewNetworkText = "Network error — try again.";

// Both flags stay absent when the server leaves them out or sends null, so a caller can tell "not
// stated" from false.
ConnectStatus connectStatusFrom(const SortedJson& v) {
    requireObject(v);
    ConnectStatus s;
    s.onboardingStarted = optionalStrict<bool>(v, "onboardingStarted");
    s.chargesEnabled = optionalStrict<bool>(v, "chargesEnabled");
    return s;
}

OwnedCourse ownedCourseFrom(const SortedJson& v) {
    OwnedCourse c;
    c.status = optionalStrict<std::string>(v, "status");
    c.issuedAt = optionalStrict<std::string>(v, "issuedAt");
    // A licence without a course, or with a null one, is still kept, with the course part left
    // unset. A course that is neither an object nor null throws and fails the whole list.
    if (const SortedJson* ref = optionalObject(v, "course")) {
        OwnedCourse::CourseRef r;
        r.id = optionalStrict<std::string>(*ref, "id");
        r.title = optionalStrict<std::string>(*ref, "title");
        r.category = optionalStrict<std::string>(*ref, "category");
        r.authorName = optionalStrict<std::string>(*ref, "authorName");
        r.authorHandle = optionalStrict<std::string>(*ref, "authorHandle");
        c.course = std::move(r);
    }
    c.avgRating = optionalStrict<double>(v, "avgRating");
    c.reviewCount = optionalStrict<std::int64_t>(v, "reviewCount");
    return c;
}

// With the id "abc" and the tail "payload" this gives api/courses/abc/payload. The id goes in
// through withId, not by joining text, so that it stays a single path segment.
BackendPath coursePath(std::string_view courseId, const char* tail) {
    return BackendPath("api/courses").withId(courseId).then(tail);
}

}  // namespace

MarketEndpoints::MarketEndpoints(std::shared_ptr<BackendAPIClient> client) : client_(std::move(client)) {}

std::optional<ConnectStatus> MarketEndpoints::fetchConnectStatus(std::stop_token stop) noexcept {
    try {
        const std::string answer = client_->send("api/stripe/connect/status", "GET", std::nullopt, true, {},
                                                 std::nullopt, endpoint::transfer(std::move(stop)));
        return connectStatusFrom(BackendJSON::decode(answer));
    } catch (...) {
        // No status known: the publish flow asks the seller to connect the payout account first.
        return std::nullopt;
    }
}

std::vector<std::string> MarketEndpoints::fetchCourseCategories(std::stop_token stop) noexcept {
    try {
        const std::string answer =
            endpoint::sendDirect(*client_, "api/courses/categories", "GET", std::nullopt, std::move(stop));
        const SortedJson value = BackendJSON::decode(answer);
        requireObject(value);
        return optionalStrict<std::vector<std::string>>(value, "categories")
            .value_or(std::vector<std::string>{});
    } catch (...) {
        // The category picker stays empty; nothing better is known without the server.
        return {};
    }
}

std::vector<OwnedCourse> MarketEndpoints::listOwnedCourses(std::stop_token stop) {
    const std::string answer = client_->send("api/me/licenses", "GET", std::nullopt, true, {}, std::nullopt,
                                             endpoint::transfer(std::move(stop)));
    const SortedJson value = BackendJSON::decode(answer);
    requireObject(value);
    return endpoint::optionalList<OwnedCourse>(value, "licenses", ownedCourseFrom)
        .value_or(std::vector<OwnedCourse>{});
}

std::optional<std::string> MarketEndpoints::fetchCoursePayload(std::string_view courseId,
                                                               std::stop_token stop) noexcept {
    try {
        // The cap of 512 << 20 is 536,870,912 bytes and replaces the default limit of transfer for
        // this request.
        return client_->send(coursePath(courseId, "payload"), "GET", std::nullopt, true, {{"download", "1"}},
                             std::nullopt, endpoint::transfer(std::move(stop), kMaxPayloadBytes));
    } catch (...) {
        // No document: the import reports that the course could not be downloaded.
        return std::nullopt;
    }
}

std::optional<std::string> MarketEndpoints::submitCourseReview(std::string_view courseId, std::int64_t rating,
                                                               const std::optional<std::string>& comment,
                                                               std::stop_token stop) noexcept {
    try {
        std::string body;
        // Encoding has a try block of its own because encodeExact can throw a BackendError too;
        // without it the outer handler would take that for a failed request and show the network
        // text, though nothing had been sent.
        try {
            Json doc = Json::object();
            doc["rating"] = rating;
            // An absent comment leaves the key out, whereas an empty one is still sent as "".
            if (comment) doc["comment"] = *comment;
            body = BackendJSON::encodeExact(doc);
        } catch (...) {
            return "Couldn't encode the review.";
        }
        // The answer's body is ignored: send returning without a throw is the whole sign of
        // success.
        client_->send(coursePath(courseId, "review"), "POST", std::move(body), true, {}, std::nullopt,
                      endpoint::transfer(std::move(stop)));
        return std::nullopt;
    } catch (const BackendError& e) {
        // Only a refusal by the server has a text or status worth showing here. A 403 without a
        // message gives "Review not allowed (HTTP 403).".
        if (e.kind() != BackendError::Kind::server) return kReviewNetworkText;
        if (!e.boundedMessage().empty()) return e.boundedMessage();
        return "Review not allowed (HTTP " + std::to_string(e.status()) + ").";
    } catch (...) {
        // Cancellation or anything unforeseen: the sheet offers to try again.
        return kReviewNetworkText;
    }
}

}  // namespace kelvra
