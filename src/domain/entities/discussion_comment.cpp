/*
 * Converts one comment to and from its JSON object. DiscussionPost calls both methods for the
 * elements of its comment list, so changing a key here also changes the JSON form of a post.
 */
#include "domain/entities/discussion_comment.h"

#include "domain/entities/json_coding.h"

namespace kelvra {

Json DiscussionComment::toJson() const {
    Json o = Json::object();
    o["id"] = id.toString();
    o["authorName"] = authorName;
    o["authorInitials"] = authorInitials;
    o["authorId"] = authorId;
    o["authorEmail"] = authorEmail;
    o["content"] = content;
    o["likeCount"] = likeCount;
    o["likedByMe"] = likedByMe;
    o["createdAt"] = coding::dateValue(createdAt);
    return o;
}

DiscussionComment DiscussionComment::fromJson(const Json& object) {
    coding::requireObject(object, "DiscussionComment");
    DiscussionComment c;
    c.id = json::required<Uuid>(object, "id");
    c.authorName = json::required<std::string>(object, "authorName");
    c.authorInitials = json::required<std::string>(object, "authorInitials");
    // An author without an id is written as an empty string, not left out: "" reads back as an
    // empty id, while a missing key fails the whole comment.
    c.authorId = json::required<std::string>(object, "authorId");
    c.authorEmail = json::required<std::string>(object, "authorEmail");
    c.content = json::required<std::string>(object, "content");
    c.likeCount = json::required<std::int64_t>(object, "likeCount");
    c.likedByMe = json::required<bool>(object, "likedByMe");
    c.createdAt = json::required<TimePoint>(object, "createdAt");
    return c;
}

}  // namespace kelvra
