#pragma once

// A creator's public profile: who they are, the courses they offer and recent reviews of them.
// Readable with nobody signed in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra {

struct CreatorProfile {
    // One course the creator offers.
    struct CourseItem {
        std::string id;
        std::string title;
        std::optional<std::int64_t> priceCents;
        std::optional<std::string> category;
        std::optional<double> avgRating;
        std::optional<std::int64_t> reviewCount;
    };

    // One recent review of one of the creator's courses.
    struct ReviewItem {
        std::string id;
        std::int64_t rating = 0;
        std::optional<std::string> comment;
        std::optional<std::string> createdAt;  // the time stamp as sent; not parsed
        std::optional<std::string> reviewerName;
        std::optional<std::string> courseTitle;
    };

    std::string id;
    std::optional<std::string> handle;
    std::string displayName;
    std::optional<std::string> about;
    std::optional<double> avgRating;
    std::optional<std::int64_t> reviewCount;
    // Absent when the answer has no list (not the same as an empty list).
    std::optional<std::vector<ReviewItem>> recentReviews;
    std::optional<std::vector<CourseItem>> courses;
};

}  // namespace kelvra
