/*
 * Turns expert-review calls into HTTP exchanges and their JSON answers into domain structs. An
 * operation builds a query or JSON body, sends it through the shared client (suggestions go
 * through endpoint::sendDirect) and blocks until the answer text is back. Reads decode that text
 * and pass it through the converters below, which work from the outer object inwards, so a
 * JsonDecodeError at any depth ends the whole read. What becomes of that error differs by
 * operation: an empty result, BackendError::decoding, or the error itself. The client pointer is
 * the only state, so no call here depends on an earlier one.
 */
#include "data/backend/review_endpoints.h"

#include <mutex>
#include <thread>
#include <utility>

#include "data/backend/backend_api_client.h"
#include "data/backend/endpoint_support.h"
#include "domain/entities/backend_error.h"

namespace kelvra {

namespace {

using endpoint::optionalList;
using endpoint::optionalObject;
using endpoint::requiredObject;
using endpoint::requireObject;
using json::optionalStrict;
using json::required;

// ---- reading answers

SuggestedReviewer suggestedReviewerFrom(const SortedJson& v) {
    // Only userId must be present. One element without it makes the list fail, and
    // suggestReviewers then returns no consultants at all, not the readable rest.
    SuggestedReviewer r;
    r.userId = required<std::string>(v, "userId");
    r.displayName = optionalStrict<std::string>(v, "displayName");
    r.bio = optionalStrict<std::string>(v, "bio");
    r.rankingTier = optionalStrict<std::string>(v, "rankingTier");
    r.rankingScore = optionalStrict<std::int64_t>(v, "rankingScore");
    r.reviewsCount = optionalStrict<std::int64_t>(v, "reviewsCount");
    // Read as a double, so 4.5 is accepted here, while the same value in rankingScore or
    // matchScore would fail the answer.
    r.avgReviewRating = optionalStrict<double>(v, "avgReviewRating");
    r.feeCents = optionalStrict<std::int64_t>(v, "feeCents");
    r.domains = optionalStrict<std::vector<std::string>>(v, "domains");
    r.matchScore = optionalStrict<std::int64_t>(v, "matchScore");
    return r;
}

// No member is required, so an empty object still gives a profile with nothing set, which differs
// from having no profile. A member of the wrong type throws, and fetchMyReviewerProfile turns that
// into nothing.
ReviewerSelfProfile selfProfileFrom(const SortedJson& v) {
    ReviewerSelfProfile p;
    p.userId = optionalStrict<std::string>(v, "userId");
    p.displayName = optionalStrict<std::string>(v, "displayName");
    p.bio = optionalStrict<std::string>(v, "bio");
    p.status = optionalStrict<std::string>(v, "status");
    p.rankingTier = optionalStrict<std::string>(v, "rankingTier");
    p.domains = optionalStrict<std::vector<std::string>>(v, "domains");
    return p;
}

// A review without a rating throws, and the failure climbs to the whole inbox page or detail that
// contains it.
ReviewInboxItem::ReviewSummary reviewSummaryFrom(const SortedJson& v) {
    ReviewInboxItem::ReviewSummary s;
    s.id = optionalStrict<std::string>(v, "id");
    s.rating = required<std::int64_t>(v, "rating");
    s.body = optionalStrict<std::string>(v, "body");
    s.createdAt = optionalStrict<std::string>(v, "createdAt");
    return s;
}

// Shared by inbox rows and the detail, so both treat an absent or null "review" as not yet
// present, but a malformed one as an error.
std::optional<ReviewInboxItem::ReviewSummary> optionalReview(const SortedJson& parent) {
    const SortedJson* review = optionalObject(parent, "review");
    if (!review) return std::nullopt;
    return reviewSummaryFrom(*review);
}

// The status is kept as the server's text without a check against known values, so a new status
// passes through. A row lacking id, conceptTitle or status fails the entire page.
ReviewInboxItem inboxItemFrom(const SortedJson& v) {
    ReviewInboxItem i;
    i.id = required<std::string>(v, "id");
    i.conceptTitle = required<std::string>(v, "conceptTitle");
    i.conceptBody = optionalStrict<std::string>(v, "conceptBody");
    i.status = required<std::string>(v, "status");
    i.authorNote = optionalStrict<std::string>(v, "authorNote");
    i.authorName = optionalStrict<std::string>(v, "authorName");
    i.priceCents = optionalStrict<std::int64_t>(v, "priceCents");
    i.createdAt = optionalStrict<std::string>(v, "createdAt");
    i.resolution = optionalStrict<std::string>(v, "resolution");
    i.review = optionalReview(v);
    return i;
}

// Overlaps with inboxItemFrom but shares no code with it: a change to a common member has to be
// made in both. The review is absent here because in a detail it sits beside "request", not inside
// it.
ReviewDetail::RequestInfo requestInfoFrom(const SortedJson& v) {
    ReviewDetail::RequestInfo r;
    r.id = required<std::string>(v, "id");
    r.conceptTitle = required<std::string>(v, "conceptTitle");
    r.conceptBody = optionalStrict<std::string>(v, "conceptBody");
    r.conceptDomains = optionalStrict<std::vector<std::string>>(v, "conceptDomains");
    r.status = required<std::string>(v, "status");
    r.createdAt = optionalStrict<std::string>(v, "createdAt");
    r.authorName = optionalStrict<std::string>(v, "authorName");
    r.authorNote = optionalStrict<std::string>(v, "authorNote");
    r.priceCents = optionalStrict<std::int64_t>(v, "priceCents");
    r.resolution = optionalStrict<std::string>(v, "resolution");
    r.lifecycleLabel = optionalStrict<std::string>(v, "lifecycleLabel");
    return r;
}

ReviewDetail::Comment reviewCommentFrom(const SortedJson& v) {
    ReviewDetail::Comment c;
    c.id = required<std::string>(v, "id");
    c.body = required<std::string>(v, "body");
    c.createdAt = optionalStrict<std::string>(v, "createdAt");
    c.authorName = optionalStrict<std::string>(v, "authorName");
    // Stays unset when the server leaves it out, so callers can tell an unknown side from a plain
    // false.
    c.byReviewer = optionalStrict<bool>(v, "byReviewer");
    return c;
}

ReviewDetail detailFrom(const SortedJson& v) {
    // Must come before the member reads: a top-level list or text is then refused as a decoding
    // error.
    requireObject(v);
    ReviewDetail d;
    d.request = requestInfoFrom(requiredObject(v, "request"));
    d.review = optionalReview(v);
    // An empty "reviewer" object still yields a card with both fields unset; only a missing or
    // null one leaves d.reviewer unset.
    if (const SortedJson* reviewer = optionalObject(v, "reviewer")) {
        ReviewDetail::ReviewerCard card;
        card.userId = optionalStrict<std::string>(*reviewer, "userId");
        card.displayName = optionalStrict<std::string>(*reviewer, "displayName");
        d.reviewer = std::move(card);
    }
    // No value_or here, unlike in the inbox: a missing comment list stays distinct from an empty
    // one.
    d.comments = optionalList<ReviewDetail::Comment>(v, "comments", reviewCommentFrom);
    if (const SortedJson* viewer = optionalObject(v, "viewer")) {
        ReviewDetail::Viewer who;
        who.isReviewer = optionalStrict<bool>(*viewer, "isReviewer");
        who.isAuthor = optionalStrict<bool>(*viewer, "isAuthor");
        d.viewer = who;
    }
    return d;
}

// ---- requests

// One inbox page; shared by fetchReviewInbox and the threads of fetchReviewInboxTotals.
ReviewInboxPage inboxPage(BackendAPIClient& client, const std::optional<std::string>& status,
                          std::int64_t limit, std::int64_t offset, std::stop_token stop) {
    BackendQuery query{{"limit", std::to_string(limit)}, {"offset", std::to_string(offset)}};
    if (status) query.push_back({"status", *status});
    // Kept outside the try so that failures of send pass through unchanged; only errors from
    // reading the answer become BackendError::decoding.
    const std::string answer = client.send("api/review-requests", "GET", std::nullopt, true, query,
                                           std::nullopt, endpoint::transfer(std::move(stop)));
    try {
        const SortedJson value = BackendJSON::decode(answer);
        requireObject(value);
        ReviewInboxPage page;
        page.items = optionalList<ReviewInboxItem>(value, "requests", inboxItemFrom)
                         .value_or(std::vector<ReviewInboxItem>{});
        // Without "total" the rows of this page are counted: 5 rows at offset 20 give 5, not 25.
        // fetchReviewInboxTotals asks for a single row, so a larger count there can only come from
        // "total".
        page.total = optionalStrict<std::int64_t>(value, "total")
                         .value_or(static_cast<std::int64_t>(page.items.size()));
        return page;
    } catch (const JsonDecodeError&) {
        // Not an empty inbox: the page the client holds stays, and the failure is told.
        throw BackendError::decoding();
    }
}

// Builds the path of an action or view on one request: id r7 with tail "detail" gives
// api/review-requests/r7/detail.
BackendPath requestPath(std::string_view requestId, const char* tail) {
    return BackendPath("api/review-requests").withId(requestId).then(tail);
}

// An action: the body sent, the answer's content ignored.
void post(BackendAPIClient& client, const BackendPath& path, const Json& body, std::stop_token stop) {
    // The body is encoded before send runs, so a text that cannot be encoded throws with nothing
    // sent. Failures of send still reach the caller although the answer is dropped.
    client.send(path, "POST", BackendJSON::encodeExact(body), true, {}, std::nullopt,
                endpoint::transfer(std::move(stop)));
}

}  // namespace

// The client is dereferenced without a check in the operations, so it must not be null.
ReviewEndpoints::ReviewEndpoints(std::shared_ptr<BackendAPIClient> client) : client_(std::move(client)) {}

std::vector<SuggestedReviewer> ReviewEndpoints::suggestReviewers(const std::string& conceptText,
                                                                 const std::string& query, std::int64_t limit,
                                                                 std::int64_t offset, std::stop_token stop) {
    const BackendQuery items{{"text", conceptText},
                             {"q", query},
                             {"limit", std::to_string(limit)},
                             {"offset", std::to_string(offset)}};
    // Outside the try, so a 429 or a failed transfer is thrown and is not mistaken for an empty
    // list.
    const std::string answer =
        endpoint::sendDirect(*client_, "api/reviewers/suggest", "GET", std::nullopt, std::move(stop), items);
    try {
        const SortedJson value = BackendJSON::decode(answer);
        requireObject(value);
        return optionalList<SuggestedReviewer>(value, "reviewers", suggestedReviewerFrom)
            .value_or(std::vector<SuggestedReviewer>{});
    } catch (const JsonDecodeError&) {
        return {};  // nobody to propose from an answer the client cannot read
    }
}

// Nothing means no readable record; a failure of send is thrown instead, so the caller can tell
// the two apart.
std::optional<ReviewerSelfProfile> ReviewEndpoints::fetchMyReviewerProfile(std::stop_token stop) {
    const std::string answer = client_->send("api/reviewers", "GET", std::nullopt, true, {{"me", "1"}},
                                             std::nullopt, endpoint::transfer(std::move(stop)));
    try {
        const SortedJson value = BackendJSON::decode(answer);
        requireObject(value);
        const SortedJson* reviewer = optionalObject(value, "reviewer");
        if (!reviewer) return std::nullopt;
        return selfProfileFrom(*reviewer);
    } catch (const JsonDecodeError&) {
        return std::nullopt;  // read as no consultant record, as a missing one
    }
}

void ReviewEndpoints::saveReviewerProfile(const std::string& displayName, const std::string& bio,
                                          const std::vector<std::string>& domains, std::stop_token stop) {
    // Starting from an explicit object keeps the body {} when all three values are empty. Name
    // "Ana" with an empty bio and no domains sends only displayName, so this call cannot send a
    // blank bio to replace an old one.
    Json body = Json::object();
    if (!displayName.empty()) body["displayName"] = displayName;
    if (!bio.empty()) body["bio"] = bio;
    if (!domains.empty()) body["domains"] = domains;
    post(*client_, "api/reviewers", body, std::move(stop));
}

ReviewRequestReceipt ReviewEndpoints::submitConceptForReview(const std::string& reviewerUserId,
                                                             const std::string& conceptTitle,
                                                             const std::string& conceptBody,
                                                             const std::optional<std::string>& authorNote,
                                                             std::stop_token stop) {
    Json body = Json::object();
    body["reviewerUserId"] = reviewerUserId;
    body["conceptTitle"] = conceptTitle;
    body["conceptBody"] = conceptBody;
    // A note that is set but empty is sent as ""; only an unset one is left out.
    if (authorNote) body["authorNote"] = *authorNote;
    const std::string answer = client_->send("api/review-requests", "POST", BackendJSON::encodeExact(body),
                                             true, {}, std::nullopt, endpoint::transfer(std::move(stop)));
    // The POST has already succeeded here, so a decoding error does not mean that nothing was
    // filed, and a repeated call may file a second request.
    const SortedJson value = BackendJSON::decode(answer);
    requireObject(value);
    ReviewRequestReceipt receipt;
    receipt.requestId = optionalStrict<std::string>(value, "requestId").value_or("");
    receipt.checkoutUrl = optionalStrict<std::string>(value, "checkoutUrl");
    return receipt;
}

ReviewInboxPage ReviewEndpoints::fetchReviewInbox(const std::optional<std::string>& status,
                                                  std::int64_t limit, std::int64_t offset,
                                                  std::stop_token stop) {
    return inboxPage(*client_, status, limit, offset, std::move(stop));
}

// An exception leaving a noexcept function ends the program, so any step added here that can throw
// needs its own handling.
std::map<std::string, std::int64_t> ReviewEndpoints::fetchReviewInboxTotals(
    const std::vector<std::string>& statuses, std::stop_token stop) noexcept {
    std::map<std::string, std::int64_t> totals;
    std::mutex mutex;
    // Each status in its own thread, so all requests are in flight together; the threads are
    // joined before the call returns, so none outlives the client or the map.
    auto count = [&](const std::string& status) {
        std::int64_t total = 0;
        try {
            // Only the total matters, so one row is requested. All requests share the caller's
            // stop; a cancelled one lands in the catch and counts 0, like a failed one.
            total = inboxPage(*client_, status, 1, 0, stop).total;
        } catch (...) {
            total = 0;  // a status the server could not count shows no reviews to do
        }
        // Locked only after the request has ended. Holding the mutex around inboxPage would make
        // the requests run one after another.
        std::lock_guard lock(mutex);
        totals[status] = total;
    };
    {
        // The inner block makes the jthread destructors join before the return statement touches
        // totals. They wait rather than cancel, because count takes no stop token from its thread.
        std::vector<std::jthread> threads;
        for (const std::string& status : statuses) {
            try {
                // std::cref avoids copying the status; the reference stays valid because statuses
                // outlives the joined threads.
                threads.emplace_back(count, std::cref(status));
            } catch (...) {
                count(status);  // no thread to be had: counted here instead
            }
        }
    }
    return totals;
}

ReviewDetail ReviewEndpoints::fetchReviewDetail(std::string_view requestId, std::stop_token stop) {
    const std::string answer = client_->send(requestPath(requestId, "detail"), "GET", std::nullopt, true, {},
                                             std::nullopt, endpoint::transfer(std::move(stop)));
    // The decoded temporary lives until detailFrom has returned, which covers the member pointers
    // used inside it.
    return detailFrom(BackendJSON::decode(answer));
}

void ReviewEndpoints::respondToReviewRequest(std::string_view requestId, bool accept, std::stop_token stop) {
    Json body = Json::object();
    body["accept"] = accept;
    post(*client_, requestPath(requestId, "respond"), body, std::move(stop));
}

void ReviewEndpoints::publishConceptReview(std::string_view requestId, std::int64_t rating,
                                           const std::string& body, std::stop_token stop) {
    Json doc = Json::object();
    // No range check happens here, so limits on the rating are up to the caller or the server.
    doc["rating"] = rating;
    doc["body"] = body;
    post(*client_, requestPath(requestId, "review"), doc, std::move(stop));
}

void ReviewEndpoints::postReviewComment(std::string_view reviewId, const std::string& body,
                                        std::stop_token stop) {
    Json doc = Json::object();
    doc["body"] = body;
    // The id comes from ReviewSummary::id, which may be unset, so a caller needs to check it
    // first.
    post(*client_, BackendPath("api/concept-reviews").withId(reviewId).then("comments"), doc,
         std::move(stop));
}

}  // namespace kelvra
