#pragma once

// The records of expert reviews as the web backend reports them: consultants (the backend calls
// them reviewers) proposed for a concept, the signed-in user's own consultant record, the inbox of
// review requests addressed to a consultant and everything about one request. Time stamps stay
// the text the server sent.
//
// Request statuses: "pending" (waits for accept or decline), "accepted" (the review is being
// written), "completed" (published; the author may then set a resolution, "satisfied" or
// "not_satisfied") and "declined". They are carried, never checked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra {

// A consultant proposed for a concept; identified in lists by `userId`.
struct SuggestedReviewer {
    std::string userId;  // what a review request names as its reviewer
    std::optional<std::string> displayName;
    std::optional<std::string> bio;
    std::optional<std::string> rankingTier;
    std::optional<std::int64_t> rankingScore;
    std::optional<std::int64_t> reviewsCount;
    std::optional<double> avgReviewRating;
    std::optional<std::int64_t> feeCents;
    std::optional<std::vector<std::string>> domains;
    std::optional<std::int64_t> matchScore;

    const std::string& id() const { return userId; }
    friend bool operator==(const SuggestedReviewer&, const SuggestedReviewer&) = default;
};

// The signed-in user's own consultant record.
struct ReviewerSelfProfile {
    std::optional<std::string> userId;
    std::optional<std::string> displayName;  // the profession under which the user is listed
    std::optional<std::string> bio;
    std::optional<std::string> status;  // "active": listed
    std::optional<std::string> rankingTier;
    std::optional<std::vector<std::string>> domains;
};

// One review request as its consultant sees it; identified in lists by `id`.
struct ReviewInboxItem {
    // A published review.
    struct ReviewSummary {
        std::optional<std::string> id;  // where comments on the review go; without it, none can
        std::int64_t rating = 0;        // whole stars out of 5
        std::optional<std::string> body;
        std::optional<std::string> createdAt;

        friend bool operator==(const ReviewSummary&, const ReviewSummary&) = default;
    };

    std::string id;  // the request id of every request about it
    std::string conceptTitle;
    std::optional<std::string> conceptBody;
    std::string status;
    std::optional<std::string> authorNote;
    std::optional<std::string> authorName;
    std::optional<std::int64_t> priceCents;
    std::optional<std::string> createdAt;
    std::optional<std::string> resolution;
    std::optional<ReviewSummary> review;

    friend bool operator==(const ReviewInboxItem&, const ReviewInboxItem&) = default;
};

// One page of a consultant's inbox and the number of requests of its status in all.
struct ReviewInboxPage {
    std::vector<ReviewInboxItem> items;
    std::int64_t total = 0;

    friend bool operator==(const ReviewInboxPage&, const ReviewInboxPage&) = default;
};

// A review request just filed: its id (empty when the server gave none) and the page on which
// the author pays the fee.
struct ReviewRequestReceipt {
    std::string requestId;
    std::optional<std::string> checkoutUrl;

    friend bool operator==(const ReviewRequestReceipt&, const ReviewRequestReceipt&) = default;
};

// Everything about one review request. Equal details mean nothing changed: a poll that finds an
// equal one need not redraw.
struct ReviewDetail {
    struct RequestInfo {
        std::string id;
        std::string conceptTitle;
        std::optional<std::string> conceptBody;
        std::optional<std::vector<std::string>> conceptDomains;
        std::string status;  // other values than the four known ones are shown upper-cased
        std::optional<std::string> createdAt;
        std::optional<std::string> authorName;
        std::optional<std::string> authorNote;
        std::optional<std::int64_t> priceCents;
        std::optional<std::string> resolution;
        std::optional<std::string> lifecycleLabel;  // the server's own label of the stage, shown as it is

        friend bool operator==(const RequestInfo&, const RequestInfo&) = default;
    };

    using ReviewCard = ReviewInboxItem::ReviewSummary;

    struct ReviewerCard {
        std::optional<std::string> userId;
        std::optional<std::string> displayName;

        friend bool operator==(const ReviewerCard&, const ReviewerCard&) = default;
    };

    // One message of the thread on a published review; identified by `id`.
    struct Comment {
        std::string id;
        std::string body;
        std::optional<std::string> createdAt;
        std::optional<std::string> authorName;  // the author's name on the author's comments
        std::optional<bool> byReviewer;         // absent or false: the author wrote it

        friend bool operator==(const Comment&, const Comment&) = default;
    };

    // What the signed-in user is to the request; absent flags count as false.
    struct Viewer {
        std::optional<bool> isReviewer;
        std::optional<bool> isAuthor;

        friend bool operator==(const Viewer&, const Viewer&) = default;
    };

    RequestInfo request;
    std::optional<ReviewCard> review;
    std::optional<ReviewerCard> reviewer;
    std::optional<std::vector<Comment>> comments;  // absent is not the same as an empty thread
    std::optional<Viewer> viewer;

    friend bool operator==(const ReviewDetail&, const ReviewDetail&) = default;
};

}  // namespace kelvra
