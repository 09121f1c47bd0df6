#pragma once

// What the community reads and changes through: the feed, the user's own posts, one post with
// its comments, new posts and comments, likes, deletions and reports.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/discussion_comment.h"
#include "domain/entities/discussion_post.h"
#include "domain/entities/feed_page.h"
#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

// Every operation is synchronous (it may block on the network) and may throw the
// implementation's own error; a failure returns nothing in part. Implementations are safe to
// call from several threads at once. Ids are those of records the service returned earlier.
// `stop` ends a caller's wait early with CancellationError where the implementation waits on
// anything; the in-memory one never does.
//
// The operations that return nothing hand back no new state: after a like, unlike or delete the
// caller updates its own copies, and learns true counts only from a later read.
class DiscussionService {
public:
    virtual ~DiscussionService() = default;

    // The newest posts without `before`, else the next older ones (created before it); at most
    // `limit` asked for (a value below 1 counts as 1).
    virtual FeedPage fetchFeed(std::optional<TimePoint> before, std::int64_t limit,
                               std::stop_token stop = {}) = 0;
    // Page `page` (from 1) of the signed-in user's own posts, `limit` to a page (each raised to 1).
    virtual std::vector<DiscussionPost> fetchMyPosts(std::int64_t page, std::int64_t limit,
                                                     std::stop_token stop = {}) = 0;
    // The post with its comments. Nothing means no such post; the backend service never answers
    // nothing but fails with the status the backend gave.
    virtual std::optional<DiscussionPost> fetchPostDetail(const Uuid& id, std::stop_token stop = {}) = 0;
    // A new post by the signed-in user as stored. `authorName` and `authorInitials` are what the
    // caller shows for that user: the in-memory service stores them, the backend sets its own.
    virtual DiscussionPost createPost(const std::string& title, const std::string& bodyMarkdown,
                                      const std::string& authorName, const std::string& authorInitials,
                                      std::stop_token stop = {}) = 0;
    virtual void likePost(const Uuid& id, std::stop_token stop = {}) = 0;
    virtual void unlikePost(const Uuid& id, std::stop_token stop = {}) = 0;
    // The new comment as stored; the author arguments as for createPost.
    virtual DiscussionComment addComment(const Uuid& postId, const std::string& content,
                                         const std::string& authorName, const std::string& authorInitials,
                                         std::stop_token stop = {}) = 0;
    virtual void likeComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop = {}) = 0;
    virtual void unlikeComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop = {}) = 0;
    virtual void deletePost(const Uuid& id, std::stop_token stop = {}) = 0;
    virtual void deleteComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop = {}) = 0;
    virtual void reportPost(const Uuid& id, const std::string& reason, std::stop_token stop = {}) = 0;
};

}  // namespace kelvra
