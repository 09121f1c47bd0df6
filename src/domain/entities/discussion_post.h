#pragma once

// One community post, with the comments a detail read filled in.

#include <cstdint>
#include <string>
#include <vector>

#include "domain/entities/discussion_comment.h"
#include "shared/date_time.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace kelvra {

struct DiscussionPost {
    Uuid id;
    std::string authorName;      // "Unknown" when the backend sends no name
    std::string authorInitials;  // "?" when the name yields no letters
    std::string authorId;        // empty when the backend sends none
    std::string authorEmail;     // empty when the backend sends none
    std::string title;
    std::string bodyMarkdown;
    std::int64_t likeCount = 0;
    // As the service counts them; never derived from `comments` (feed pages send the count
    // with no comments).
    std::int64_t commentCount = 0;
    bool likedByMe = false;
    // Set on this side only: the backend never reports it.
    bool reportedByMe = false;
    // In the service's order; filled only by a detail read.
    std::vector<DiscussionComment> comments;
    TimePoint createdAt{};

    // Every field in declaration order, the comments element by element.
    friend bool operator==(const DiscussionPost&, const DiscussionPost&) = default;

    // The record's own form: every field under its own name, "id" as upper-case UUID text,
    // "comments" as an array of comment objects, "createdAt" as reference seconds.
    Json toJson() const;
    // Every key required, none null; a missing or mistyped one (in a comment too) throws
    // JsonDecodeError. Ids are read in either letter case.
    static DiscussionPost fromJson(const Json& object);
};

}  // namespace kelvra
