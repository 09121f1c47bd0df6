/*
 * Keeps a community of posts and comments in memory. posts_ holds the posts by id, order_ the
 * sequence in which they were added and mineIDs_ those made through createPost; creating and
 * deleting a post must update all three together. The two list reads start from listed(), narrow
 * its pointers and copy the chosen posts out before the lock is released. The public operations
 * take the mutex themselves and the private helpers do not: the mutex is not recursive, so locking
 * in a helper as well would deadlock. Stop tokens are ignored.
 */
#include "domain/community/local_stub_discussion_service.h"

#include <algorithm>

#include "shared/task.h"

namespace kelvra {

namespace {

// A limit of 0 or less counts as 1. This keeps a negative value from turning into a huge size and
// lets fetchMyPosts divide by the result.
std::size_t atLeastOne(std::int64_t n) {
    return n < 1 ? 1 : static_cast<std::size_t>(n);
}

void lower(std::int64_t& count) {
    if (count > 0) --count;
}

}  // namespace

// The time source is not owned and must outlive the service.
LocalStubDiscussionService::LocalStubDiscussionService(const TimeSource* time) : time_(time) {}

TimePoint LocalStubDiscussionService::now() const {
    return time_ ? time_->now() : Clock::now();
}

// Walks order_ rather than posts_, because an unordered_map has no dependable order to start the
// sort from. The pointers lead into posts_ and stay good only while the mutex is held and no post
// is erased.
std::vector<const DiscussionPost*> LocalStubDiscussionService::listed() const {
    std::vector<const DiscussionPost*> out;
    out.reserve(order_.size());
    for (const Uuid& id : order_) {
        auto it = posts_.find(id);
        if (it != posts_.end()) out.push_back(&it->second);
    }
    // The stable sort keeps insertion order among equal dates: A at 10, B at 20 and C at 10 come
    // out as B, A, C. The comparison must stay strict, as the sort requires.
    std::stable_sort(out.begin(), out.end(), [](const DiscussionPost* a, const DiscussionPost* b) {
        return a->createdAt > b->createdAt;
    });
    return out;
}

// A linear search through the posts. The pointer leads into a post's comment vector, so adding or
// removing comments can invalidate it.
DiscussionComment* LocalStubDiscussionService::findComment(const Uuid& commentId) {
    for (auto& [id, post] : posts_) {
        for (DiscussionComment& c : post.comments)
            if (c.id == commentId) return &c;
    }
    return nullptr;
}

FeedPage LocalStubDiscussionService::fetchFeed(std::optional<TimePoint> before, std::int64_t limit,
                                               std::stop_token) {
    std::lock_guard lock(mutex_);
    std::vector<const DiscussionPost*> list = listed();
    // The bound is exclusive, so passing the date of the last post received does not bring that
    // post back.
    if (before) std::erase_if(list, [&](const DiscussionPost* p) { return !(p->createdAt < *before); });
    const std::size_t n = atLeastOne(limit);
    FeedPage page;
    // Compared before the list is cut: with a limit of 2, three posts leave more to come and two
    // do not.
    page.hasMore = list.size() > n;
    const std::size_t take = std::min(n, list.size());
    page.posts.reserve(take);
    for (std::size_t i = 0; i < take; ++i) page.posts.push_back(*list[i]);
    return page;
}

std::vector<DiscussionPost> LocalStubDiscussionService::fetchMyPosts(std::int64_t page, std::int64_t limit,
                                                                     std::stop_token) {
    std::lock_guard lock(mutex_);
    std::vector<const DiscussionPost*> list = listed();
    // Filtered before paging, so page numbers count only the user's own posts.
    std::erase_if(list, [&](const DiscussionPost* p) { return !mineIDs_.contains(p->id); });
    const std::size_t size = atLeastOne(limit);
    // Pages are numbered from 1, and any lower number gives the first page.
    const std::size_t pagesBefore = page < 1 ? 0 : static_cast<std::size_t>(page - 1);
    std::vector<DiscussionPost> out;
    // Whether the start lies at or past the end, asked without multiplying: a page far past the
    // end (or a huge page size) is empty, never an overflowed start.
    if (list.empty() || pagesBefore > (list.size() - 1) / size) return out;
    // With five posts and size 2, up to (5 - 1) / 2 = 2 pages can come before: page 3 starts at 4
    // and holds one post, page 4 is empty. The product is at most the last index, so it cannot
    // overflow.
    const std::size_t start = pagesBefore * size;
    // Adds the smaller of page size and remainder, since start + size could overflow with a huge
    // limit.
    const std::size_t end = start + std::min(size, list.size() - start);
    out.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) out.push_back(*list[i]);
    return out;
}

std::optional<DiscussionPost> LocalStubDiscussionService::fetchPostDetail(const Uuid& id, std::stop_token) {
    std::lock_guard lock(mutex_);
    auto it = posts_.find(id);
    if (it == posts_.end()) return std::nullopt;
    return it->second;
}

DiscussionPost LocalStubDiscussionService::createPost(const std::string& title,
                                                      const std::string& bodyMarkdown,
                                                      const std::string& authorName,
                                                      const std::string& authorInitials, std::stop_token) {
    DiscussionPost post;
    post.id = Uuid::random();
    post.authorName = authorName;
    post.authorInitials = authorInitials;
    post.title = title;
    post.bodyMarkdown = bodyMarkdown;
    // Set together with likedByMe, so that a later unlikePost takes this like back and leaves 0.
    post.likeCount = 1;
    post.likedByMe = true;
    post.createdAt = now();
    std::lock_guard lock(mutex_);
    posts_[post.id] = post;
    order_.push_back(post.id);
    mineIDs_.insert(post.id);
    return post;
}

// The likedByMe check makes a repeated like count once; unlikePost mirrors it.
void LocalStubDiscussionService::likePost(const Uuid& id, std::stop_token) {
    std::lock_guard lock(mutex_);
    auto it = posts_.find(id);
    if (it == posts_.end() || it->second.likedByMe) return;
    it->second.likedByMe = true;
    ++it->second.likeCount;
}

void LocalStubDiscussionService::unlikePost(const Uuid& id, std::stop_token) {
    std::lock_guard lock(mutex_);
    auto it = posts_.find(id);
    if (it == posts_.end() || !it->second.likedByMe) return;
    it->second.likedByMe = false;
    lower(it->second.likeCount);
}

DiscussionComment LocalStubDiscussionService::addComment(const Uuid& postId, const std::string& content,
                                                         const std::string& authorName,
                                                         const std::string& authorInitials, std::stop_token) {
    DiscussionComment comment;
    comment.id = Uuid::random();
    comment.authorName = authorName;
    comment.authorInitials = authorInitials;
    comment.content = content;
    comment.createdAt = now();
    std::lock_guard lock(mutex_);
    auto it = posts_.find(postId);
    if (it != posts_.end()) {
        it->second.comments.push_back(comment);
        // commentCount is stored apart from the comments, so it must change wherever they do;
        // deleteComment lowers it.
        ++it->second.commentCount;
    }
    return comment;
}

void LocalStubDiscussionService::likeComment(const Uuid&, const Uuid& commentId, std::stop_token) {
    std::lock_guard lock(mutex_);
    DiscussionComment* c = findComment(commentId);
    if (!c || c->likedByMe) return;
    c->likedByMe = true;
    ++c->likeCount;
}

void LocalStubDiscussionService::unlikeComment(const Uuid&, const Uuid& commentId, std::stop_token) {
    std::lock_guard lock(mutex_);
    DiscussionComment* c = findComment(commentId);
    if (!c || !c->likedByMe) return;
    c->likedByMe = false;
    lower(c->likeCount);
}

void LocalStubDiscussionService::deletePost(const Uuid& id, std::stop_token) {
    std::lock_guard lock(mutex_);
    // The post's comments go with it. An unknown id ends here, before order_ is searched.
    if (posts_.erase(id) == 0) return;
    std::erase(order_, id);
    mineIDs_.erase(id);
}

void LocalStubDiscussionService::deleteComment(const Uuid& postId, const Uuid& commentId, std::stop_token) {
    std::lock_guard lock(mutex_);
    auto it = posts_.find(postId);
    if (it == posts_.end()) return;
    // The number removed tells whether the comment was there; without this return, an unknown id
    // would still lower commentCount.
    if (std::erase_if(it->second.comments, [&](const DiscussionComment& c) { return c.id == commentId; }) ==
        0)
        return;
    lower(it->second.commentCount);
}

void LocalStubDiscussionService::reportPost(const Uuid& id, const std::string&, std::stop_token) {
    std::lock_guard lock(mutex_);
    auto it = posts_.find(id);
    if (it == posts_.end()) return;
    it->second.reportedByMe = true;
}

}  // namespace kelvra
