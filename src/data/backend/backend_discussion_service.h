#pragma once

#include <memory>

#include "data/backend/backend_url.h"
#include "domain/repositories/discussion_service.h"

namespace kelvra {

class BackendAPIClient;

// The community's discussions on the web backend: each operation is one authenticated request
// through the client's send (its token refresh and single retry are the only ones), under
// "api/feed", with no caching, retry or error translation of its own. Every failure of send
// reaches the caller unchanged; answers are read as DiscussionWire says.
//
//   fetchFeed        GET    api/feed                 ?limit=[&before=] → {posts, hasMore?}
//   fetchMyPosts     GET    api/feed/mine            ?page=&limit=     → {posts, hasMore?}
//   fetchPostDetail  GET    api/feed/{id}                              → {post, comments}
//   createPost       POST   api/feed/posts           {title, bodyMarkdown} → {post}
//   likePost         POST   api/feed/{id}/like
//   unlikePost       DELETE api/feed/{id}/like
//   addComment       POST   api/feed/{postId}/comments {content}      → {comment}
//   likeComment      POST   api/feed/{postId}/comments/{commentId}/like
//   unlikeComment    DELETE api/feed/{postId}/comments/{commentId}/like
//   deletePost       DELETE api/feed/{id}
//   deleteComment    DELETE api/feed/{postId}/comments/{commentId}
//   reportPost       POST   api/feed/{id}/report     {reason}
//
// Ids reach a path only as Uuid values written in upper case by Uuid itself, never as text from
// an answer, so no answer can retarget an authenticated request. Query values below 1 go out as
// 1; `before` in BackendDate's three-digit UTC form. Bodies hold exactly those keys with the
// caller's texts untrimmed (text that is not UTF-8 fails with BackendError::invalidRequest before
// anything is sent); the author arguments of createPost and addComment are never sent, the
// backend sets the author. Operations that read no answer take any 2xx, an empty 204 included.
//
// Holds nothing but the client: safe to call from several threads at once.
class BackendDiscussionService final : public DiscussionService {
public:
    explicit BackendDiscussionService(std::shared_ptr<BackendAPIClient> client);

    FeedPage fetchFeed(std::optional<TimePoint> before, std::int64_t limit,
                       std::stop_token stop = {}) override;
    std::vector<DiscussionPost> fetchMyPosts(std::int64_t page, std::int64_t limit,
                                             std::stop_token stop = {}) override;
    // Always a post: a missing one fails with the status the backend answered.
    std::optional<DiscussionPost> fetchPostDetail(const Uuid& id, std::stop_token stop = {}) override;
    DiscussionPost createPost(const std::string& title, const std::string& bodyMarkdown,
                              const std::string& authorName, const std::string& authorInitials,
                              std::stop_token stop = {}) override;
    void likePost(const Uuid& id, std::stop_token stop = {}) override;
    void unlikePost(const Uuid& id, std::stop_token stop = {}) override;
    DiscussionComment addComment(const Uuid& postId, const std::string& content,
                                 const std::string& authorName, const std::string& authorInitials,
                                 std::stop_token stop = {}) override;
    void likeComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop = {}) override;
    void unlikeComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop = {}) override;
    void deletePost(const Uuid& id, std::stop_token stop = {}) override;
    void deleteComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop = {}) override;
    void reportPost(const Uuid& id, const std::string& reason, std::stop_token stop = {}) override;

private:
    // One authenticated request with the client's default time-out; the answer's body.
    std::string send(const BackendPath& path, const char* method, std::optional<std::string> body,
                     BackendQuery query, std::stop_token stop);

    const std::shared_ptr<BackendAPIClient> client_;
};

}  // namespace kelvra
