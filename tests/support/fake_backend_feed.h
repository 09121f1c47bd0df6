#pragma once

// The community feed of FakeBackendServer: posts with their comments, likes and reports.
//
// Routes (all need a bearer token; ids are matched without regard to letter case):
//   GET    /api/feed                               ?limit=[&before=] → {posts, hasMore}, newest first,
//                                                  only posts created before `before`
//   GET    /api/feed/mine                          ?page=&limit= → {posts, hasMore}, the caller's own
//   GET    /api/feed/{id}                          → {post, comments}; 404 for an unknown post
//   POST   /api/feed/posts                         {title, bodyMarkdown} → 201 {post}
//   POST   /api/feed/{id}/like                     → {liked, likeCount}
//   DELETE /api/feed/{id}/like                     → 204
//   POST   /api/feed/{id}/comments                 {content} → 201 {comment}
//   POST   /api/feed/{id}/comments/{cid}/like      → {liked, likeCount}
//   DELETE /api/feed/{id}/comments/{cid}/like      → 204
//   DELETE /api/feed/{id}                          → 204; 403 unless the caller wrote it
//   DELETE /api/feed/{id}/comments/{cid}           → {ok}; 403 unless the caller wrote it
//   POST   /api/feed/{id}/report                   {reason} → 201 {ok}
// Missing or mistyped parameters answer 400, unknown posts and comments 404. A post's author
// members come from its author's account (left out when there is none); the date is written with
// three fractional digits.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shared/date_time.h"

namespace kelvra::test {

struct FakeFeedComment {
    std::string id;           // upper-case UUID text given by addPost when empty
    std::string authorEmail;  // an account's e-mail, or one of no account (no author members then)
    std::string content;
    std::set<std::string> likedBy;       // lower-case e-mails
    std::optional<TimePoint> createdAt;  // given by addPost when absent
};

struct FakeFeedPost {
    std::string id;  // upper-case UUID text given by addPost when empty
    std::string authorEmail;
    std::string title;
    std::string bodyMarkdown;
    std::set<std::string> likedBy;  // lower-case e-mails
    std::vector<FakeFeedComment> comments;
    std::vector<std::string> reports;  // the reasons received, in order
    std::optional<TimePoint> createdAt;
};

}  // namespace kelvra::test
