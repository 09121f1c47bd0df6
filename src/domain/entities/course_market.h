#pragma once

// The records of the course market as the web backend reports them: the seller's payout account,
// the courses a user owns, a course listing to publish and the outcome of publishing it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra {

// The seller's payout account. Publishing needs `chargesEnabled` true; an answer of `{}` is a
// status with both fields absent, which the publish flow refuses like no status at all.
struct ConnectStatus {
    std::optional<bool> onboardingStarted;
    std::optional<bool> chargesEnabled;
};

// One course the signed-in user owns, in the server's order. It is identified by its course's
// `id`; the list keeps an entry without a course or without an id, and lists key such an entry by
// its position.
struct OwnedCourse {
    struct CourseRef {
        std::optional<std::string> id;  // what fetchCoursePayload and submitCourseReview take
        std::optional<std::string> title;
        std::optional<std::string> category;
        std::optional<std::string> authorName;
        std::optional<std::string> authorHandle;  // the author's shop handle
    };

    std::optional<std::string> status;    // not interpreted here; "revoked" and "refunded" mean lost
    std::optional<std::string> issuedAt;  // as sent; not parsed
    std::optional<CourseRef> course;
    std::optional<double> avgRating;
    std::optional<std::int64_t> reviewCount;
};

// A board offered as a priced course.
struct CourseListing {
    std::string title;
    std::string overview;
    std::int64_t priceCents = 0;
    std::string category;
    std::vector<std::string> tags;
    std::string sourceBoardUUID;           // the board's id as text
    bool override = false;                 // replace the earlier listing of the same board
    std::string authorHandle;              // the shop handle; empty: none
    std::optional<std::string> posterUrl;  // an uploaded poster's address; sent even when empty
};

// The outcome of publishing. On failure `serverMessage` holds a text for the user, `courseId` and
// `status` are absent and `updated` is false; on success `serverMessage` is absent.
struct PublishResult {
    std::optional<std::string> courseId;
    bool updated = false;               // an earlier listing was replaced
    std::optional<std::string> status;  // "pending_review": waits for the market's review
    std::optional<std::string> serverMessage;

    friend bool operator==(const PublishResult&, const PublishResult&) = default;
};

}  // namespace kelvra
