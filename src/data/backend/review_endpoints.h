#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/expert_review.h"
#include "domain/repositories/expert_review_api.h"

namespace kelvra {

class BackendAPIClient;

// Expert reviews: the consultants proposed for a concept, the signed-in user's consultant record,
// filing a review request, a consultant's inbox with its totals per status, one request's detail
// and the actions on it (accept or decline, publish the review, comment on it).
//
// All but the suggestions go through the client's send with the active account's bearer token
// (a 401 refreshes it once) and the default time-out; its failures reach the caller unchanged
// unless an operation says otherwise. The suggestions are read without "Authorization", so they
// work with nobody signed in and never start a refresh.
//
// Answers are read strictly (a required member missing or null, any member of another JSON type,
// a fraction in an integer, one bad element of a list: the whole answer fails). Request and
// review ids are one path segment each; statuses and search texts go only into query values.
//
// Every operation blocks until its exchange ends; `stop` ends the wait at once
// (CancellationError). Safe to call from any thread.
class ReviewEndpoints : public ExpertReviewAPI {
public:
    explicit ReviewEndpoints(std::shared_ptr<BackendAPIClient> client);

    // ---- directory, requests and inbox

    // GET api/reviewers/suggest?text=&q=&limit=&offset= (all four, in that order, empty values
    // too), without "Authorization" → the consultants in the server's order. An answer that does
    // not decode or has no "reviewers" gives []. 429 → rateLimited(text); any other failure
    // status, 401 included, → server(status, text); transfer failures as sendTransport throws them.
    std::vector<SuggestedReviewer> suggestReviewers(const std::string& conceptText, const std::string& query,
                                                    std::int64_t limit, std::int64_t offset,
                                                    std::stop_token stop = {}) override;

    // GET api/reviewers?me=1 → the user's own record; nothing when the answer does not decode or
    // "reviewer" is missing or null.
    std::optional<ReviewerSelfProfile> fetchMyReviewerProfile(std::stop_token stop = {}) override;

    // POST api/reviewers {displayName,bio,domains}, each left out when empty (nothing trimmed).
    // The answer is ignored. A text that is not UTF-8 → invalidRequest, nothing sent. The server
    // refuses with 403 while the user has no payout account.
    void saveReviewerProfile(const std::string& displayName, const std::string& bio,
                             const std::vector<std::string>& domains, std::stop_token stop = {}) override;

    // POST api/review-requests {reviewerUserId,conceptTitle,conceptBody[,authorNote]} → the new
    // request's id ("" when missing) and its payment page. An answer that does not decode throws
    // the decoder's JsonDecodeError.
    ReviewRequestReceipt submitConceptForReview(const std::string& reviewerUserId,
                                                const std::string& conceptTitle,
                                                const std::string& conceptBody,
                                                const std::optional<std::string>& authorNote,
                                                std::stop_token stop = {}) override;

    // GET api/review-requests?limit=&offset=[&status=] (status whenever given, even empty) → one
    // page and the total of its status ("total", else the page's count). An answer that does not
    // decode throws BackendError::decoding (it is no empty inbox).
    ReviewInboxPage fetchReviewInbox(const std::optional<std::string>& status, std::int64_t limit,
                                     std::int64_t offset, std::stop_token stop = {}) override;

    // The total of each status, by one single-item inbox request per status, all in flight at
    // once on threads of their own; returns when the last has ended. A failed request counts 0;
    // never throws. No statuses: no request. A status named twice keeps the total that came last.
    std::map<std::string, std::int64_t> fetchReviewInboxTotals(const std::vector<std::string>& statuses,
                                                               std::stop_token stop = {}) noexcept override;

    // ---- one request

    // GET api/review-requests/<requestId>/detail → the detail. An answer that does not decode
    // throws the decoder's JsonDecodeError.
    ReviewDetail fetchReviewDetail(std::string_view requestId, std::stop_token stop = {}) override;
    // POST api/review-requests/<requestId>/respond {accept}: false declines (the author is
    // refunded).
    void respondToReviewRequest(std::string_view requestId, bool accept, std::stop_token stop = {}) override;
    // POST api/review-requests/<requestId>/review {rating,body}, both as given.
    void publishConceptReview(std::string_view requestId, std::int64_t rating, const std::string& body,
                              std::stop_token stop = {}) override;
    // POST api/concept-reviews/<reviewId>/comments {body}: under the published review's id, not
    // the request's.
    void postReviewComment(std::string_view reviewId, const std::string& body,
                           std::stop_token stop = {}) override;

private:
    std::shared_ptr<BackendAPIClient> client_;
};

}  // namespace kelvra
