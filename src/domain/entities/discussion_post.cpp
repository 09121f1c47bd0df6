/*
 * Converts a community post, together with its nested comments, to and from one JSON object. The
 * comments are handed to DiscussionComment in both directions, and their order is kept.
 */
#include "domain/entities/discussion_post.h"

#include "domain/entities/json_coding.h"

namespace kelvra {

Json DiscussionPost::toJson() const {
    Json o = Json::object();
    o["id"] = id.toString();
    o["authorName"] = authorName;
    o["authorInitials"] = authorInitials;
    o["authorId"] = authorId;
    o["authorEmail"] = authorEmail;
    o["title"] = title;
    o["bodyMarkdown"] = bodyMarkdown;
    o["likeCount"] = likeCount;
    o["commentCount"] = commentCount;
    o["likedByMe"] = likedByMe;
    o["reportedByMe"] = reportedByMe;
    Json list = Json::array();
    for (const DiscussionComment& c : comments) list.push_back(c.toJson());
    // Moving hands the finished array over without copying it; list is not used after this.
    o["comments"] = std::move(list);
    o["createdAt"] = coding::dateValue(createdAt);
    return o;
}

DiscussionPost DiscussionPost::fromJson(const Json& object) {
    coding::requireObject(object, "DiscussionPost");
    DiscussionPost p;
    p.id = json::required<Uuid>(object, "id");
    p.authorName = json::required<std::string>(object, "authorName");
    p.authorInitials = json::required<std::string>(object, "authorInitials");
    p.authorId = json::required<std::string>(object, "authorId");
    p.authorEmail = json::required<std::string>(object, "authorEmail");
    p.title = json::required<std::string>(object, "title");
    p.bodyMarkdown = json::required<std::string>(object, "bodyMarkdown");
    p.likeCount = json::required<std::int64_t>(object, "likeCount");
    // Not compared with the length of the list read below: a count of 12 beside an empty array is
    // accepted, as a feed page has it.
    p.commentCount = json::required<std::int64_t>(object, "commentCount");
    p.likedByMe = json::required<bool>(object, "likedByMe");
    p.reportedByMe = json::required<bool>(object, "reportedByMe");
    // A missing or null list is refused, but an empty array is valid and gives a post without
    // comments.
    const Json* comments = json::member(object, "comments");
    if (!comments || comments->is_null()) throw JsonDecodeError("missing value for key \"comments\"");
    if (!comments->is_array()) throw JsonDecodeError("wrong type for key \"comments\"");
    p.comments.reserve(comments->size());
    // An exception from one comment leaves this function too, so a single bad element fails the
    // whole post instead of being skipped.
    for (const Json& c : *comments) p.comments.push_back(DiscussionComment::fromJson(c));
    p.createdAt = json::required<TimePoint>(object, "createdAt");
    return p;
}

}  // namespace kelvra
