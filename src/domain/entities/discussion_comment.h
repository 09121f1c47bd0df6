#pragma once

// One comment on a community post.

#include <cstdint>
#include <string>

#include "shared/date_time.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace kelvra {

struct DiscussionComment {
    Uuid id;
    std::string authorName;      // "Unknown" when the backend sends no name
    std::string authorInitials;  // "?" when the name yields no letters
    std::string authorId;        // empty when the backend sends none
    std::string authorEmail;     // empty when the backend sends none
    std::string content;
    std::int64_t likeCount = 0;
    bool likedByMe = false;
    TimePoint createdAt{};

    // Every field, in declaration order.
    friend bool operator==(const DiscussionComment&, const DiscussionComment&) = default;

    // The record's own form: every field under its own name, "id" as upper-case UUID text,
    // "createdAt" as reference seconds.
    Json toJson() const;
    // Every key required, none null; a missing or mistyped one throws JsonDecodeError. "id" is
    // read in either letter case.
    static DiscussionComment fromJson(const Json& object);
};

}  // namespace kelvra
