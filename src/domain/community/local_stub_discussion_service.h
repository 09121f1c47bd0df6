#pragma once

// The community without a server: every post and comment in memory, for as long as the
// instance lives.

#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "domain/repositories/discussion_service.h"

namespace kelvra {

class TimeSource;

// Answers the same operations as the backend service, so the community's view models and views
// run against it unchanged. One mutex serialises the operations; every result is a copy, so
// changing a returned post changes nothing stored. No operation throws.
//
// Listing (both fetches): the posts of `order` that are stored, newest first by createdAt, posts
// of equal date in the order they were added. An operation naming a post that is not stored
// changes nothing (fetchPostDetail then answers nothing; addComment still returns its comment).
// Counts never fall below 0.
// The application always talks to the web backend; this stands in for it in tests and benchmarks
// of whatever takes a DiscussionService.
class LocalStubDiscussionService final : public DiscussionService {
public:
    // Starts empty. `time` dates new posts and comments (the system clock by default).
    explicit LocalStubDiscussionService(const TimeSource* time = nullptr);

    FeedPage fetchFeed(std::optional<TimePoint> before, std::int64_t limit,
                       std::stop_token stop = {}) override;
    std::vector<DiscussionPost> fetchMyPosts(std::int64_t page, std::int64_t limit,
                                             std::stop_token stop = {}) override;
    std::optional<DiscussionPost> fetchPostDetail(const Uuid& id, std::stop_token stop = {}) override;
    // likeCount 1 and likedByMe true (the author's own like); counts as the user's own.
    DiscussionPost createPost(const std::string& title, const std::string& bodyMarkdown,
                              const std::string& authorName, const std::string& authorInitials,
                              std::stop_token stop = {}) override;
    void likePost(const Uuid& id, std::stop_token stop = {}) override;
    void unlikePost(const Uuid& id, std::stop_token stop = {}) override;
    DiscussionComment addComment(const Uuid& postId, const std::string& content,
                                 const std::string& authorName, const std::string& authorInitials,
                                 std::stop_token stop = {}) override;
    // The comment is looked for among the comments of every stored post.
    void likeComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop = {}) override;
    void unlikeComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop = {}) override;
    // Any stored post, not only the user's own; a report on it marks it as reported all the same.
    void deletePost(const Uuid& id, std::stop_token stop = {}) override;
    void deleteComment(const Uuid& postId, const Uuid& commentId, std::stop_token stop = {}) override;
    // The post stays listed, with reportedByMe set; the reason is not kept.
    void reportPost(const Uuid& id, const std::string& reason, std::stop_token stop = {}) override;

private:
    // Called with the mutex held.
    std::vector<const DiscussionPost*> listed() const;
    DiscussionComment* findComment(const Uuid& commentId);
    TimePoint now() const;

    const TimeSource* time_;
    mutable std::mutex mutex_;
    std::unordered_map<Uuid, DiscussionPost> posts_;
    std::vector<Uuid> order_;
    std::set<Uuid> mineIDs_;
};

}  // namespace kelvra
