#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/expert_review.h"

namespace kelvra {

// Expert reviews on the web backend: the consultants proposed for a concept, the signed-in user's
// consultant record, filing a review request, a consultant's inbox with its totals per status,
// one request's detail and the actions on it (accept or decline, publish the review, comment on
// it).
//
// Every operation blocks until its exchange ends and may be called from any thread; `stop` ends
// the wait at once (CancellationError). Failures are the backend's errors (BackendError) or the
// decoder's JsonDecodeError for an answer of the wrong shape, unless an operation says otherwise.
class ExpertReviewAPI {
public:
    virtual ~ExpertReviewAPI() = default;

    // The consultants matching the concept's text and the search, one page in the server's order.
    // Works with nobody signed in.
    virtual std::vector<SuggestedReviewer> suggestReviewers(const std::string& conceptText,
                                                            const std::string& query, std::int64_t limit,
                                                            std::int64_t offset,
                                                            std::stop_token stop = {}) = 0;
    // The signed-in user's own consultant record; nothing when there is none.
    virtual std::optional<ReviewerSelfProfile> fetchMyReviewerProfile(std::stop_token stop = {}) = 0;
    // Creates or updates the signed-in user's consultant record (empty texts are left out).
    virtual void saveReviewerProfile(const std::string& displayName, const std::string& bio,
                                     const std::vector<std::string>& domains, std::stop_token stop = {}) = 0;
    // Files a review request with a consultant: the new request's id and its payment page.
    virtual ReviewRequestReceipt submitConceptForReview(const std::string& reviewerUserId,
                                                        const std::string& conceptTitle,
                                                        const std::string& conceptBody,
                                                        const std::optional<std::string>& authorNote,
                                                        std::stop_token stop = {}) = 0;
    // One page of the consultant's inbox (of one status, when given) and that status's total.
    virtual ReviewInboxPage fetchReviewInbox(const std::optional<std::string>& status, std::int64_t limit,
                                             std::int64_t offset, std::stop_token stop = {}) = 0;
    // The total of each status; a failed count is 0. Never throws.
    virtual std::map<std::string, std::int64_t> fetchReviewInboxTotals(
        const std::vector<std::string>& statuses, std::stop_token stop = {}) noexcept = 0;
    // One request's detail.
    virtual ReviewDetail fetchReviewDetail(std::string_view requestId, std::stop_token stop = {}) = 0;
    // Accepts a request, or declines it (the author is refunded).
    virtual void respondToReviewRequest(std::string_view requestId, bool accept,
                                        std::stop_token stop = {}) = 0;
    // Publishes the consultant's review of a request.
    virtual void publishConceptReview(std::string_view requestId, std::int64_t rating,
                                      const std::string& body, std::stop_token stop = {}) = 0;
    // Comments on a published review, under the review's id (not the request's).
    virtual void postReviewComment(std::string_view reviewId, const std::string& body,
                                   std::stop_token stop = {}) = 0;
};

}  // namespace kelvra
