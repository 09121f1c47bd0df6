/*
 * Keeps a paged list in step with the server through three kinds of work: load() replaces the list
 * with page 1, loadMore() appends the page nextPage_ names, and deletePost() takes a post out
 * before the server has answered. The callbacks run on the GUI thread and share posts_, nextPage_
 * and the flags without locks. Each one compares the generation it started under with the current
 * one before it changes the list. On an account switch, resetForAccountSwitch() has to come before
 * the new load(), or that load's answer would be dropped as well.
 */
#include "presentation/viewmodels/community/my_posts_view_model.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "domain/repositories/discussion_service.h"
#include "presentation/viewmodels/community/community_texts.h"

namespace kelvra {

MyPostsViewModel::MyPostsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      service_(std::move(dependencies.service)),
      isLoggedIn_(std::move(dependencies.isLoggedIn)),
      mainRouter_(dependencies.mainRouter),
      loads_(dependencies.pool),
      pages_(dependencies.pool),
      deletions_(dependencies.pool) {}

MyPostsViewModel::~MyPostsViewModel() = default;

// ---- state

void MyPostsViewModel::setPosts(std::vector<DiscussionPost> posts) {
    if (posts == posts_) return;
    posts_ = std::move(posts);
    emit postsChanged();
}

void MyPostsViewModel::setLoading(bool value) {
    if (value == isLoading_) return;
    isLoading_ = value;
    emit loadingChanged();
}

void MyPostsViewModel::setRefreshing(bool value) {
    if (value == isRefreshing_) return;
    isRefreshing_ = value;
    emit refreshingChanged();
}

void MyPostsViewModel::setLoadingMore(bool value) {
    if (value == isLoadingMore_) return;
    isLoadingMore_ = value;
    emit loadingMoreChanged();
}

void MyPostsViewModel::setHasMore(bool value) {
    if (value == hasMore_) return;
    hasMore_ = value;
    emit hasMoreChanged();
}

void MyPostsViewModel::setLoadMoreError(bool value) {
    if (value == loadMoreError_) return;
    loadMoreError_ = value;
    emit loadMoreErrorChanged();
}

void MyPostsViewModel::setErrorMessage(std::optional<std::string> message) {
    if (message == errorMessage_) return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

// ---- operations

void MyPostsViewModel::load(Done done) {
    // An unset callback counts as signed out; testing it first matters because calling an empty
    // std::function throws.
    if (!isLoggedIn_ || !isLoggedIn_()) {
        setPosts({});
        setHasMore(false);
        if (done) done();
        return;
    }
    setLoading(posts_.empty());
    setErrorMessage(std::nullopt);
    setRefreshing(true);
    const std::uint64_t generation = generation_;
    // Loads may overlap, so they are counted: with two running, the first answer takes the count
    // from 2 to 1 and the refreshing state stays, and the second takes it to 0 and ends it.
    ++currentLoads_;
    loads_.start(
        this,
        [service = service_](std::stop_token stop) {
            return service->fetchMyPosts(1, kPageSize, std::move(stop));
        },
        [this, generation, done = std::move(done)](TaskResult<std::vector<DiscussionPost>> result) {
            if (generation != generation_) {
                // The previous account's list: dropped. Its loading state ends unless the new
                // account's own load runs.
                if (currentLoads_ == 0) {
                    setLoading(false);
                    setRefreshing(false);
                }
            } else {
                // Done only for the current generation. beginAccountGeneration() has already set
                // the count to 0, so a late answer of an older one would take it below zero.
                --currentLoads_;
                if (result.ok()) {
                    std::vector<DiscussionPost> page = std::move(result).value();
                    // Measured before the page is moved away. A full page of 30 means more may
                    // follow, while 12 posts end the paging. With exactly 30 posts in all, one
                    // further request brings an empty page and ends it then.
                    const bool full = static_cast<std::int64_t>(page.size()) >= kPageSize;
                    setPosts(std::move(page));
                    // The list now holds page 1 alone, so paging starts over behind it, however
                    // far it had got before.
                    nextPage_ = 2;
                    setHasMore(full);
                    setLoadMoreError(false);
                    setErrorMessage(std::nullopt);
                    setLoading(false);
                } else {
                    // The sentence is chosen by what is listed when the answer arrives, not by
                    // what was listed when the load began.
                    setErrorMessage(community::failureSentence(posts_.empty() ? kLoadFailed : kRefreshFailed,
                                                               result.error()));
                    setLoading(false);
                }
                if (currentLoads_ == 0) setRefreshing(false);
            }
            if (done) done();
        });
}

void MyPostsViewModel::loadMore(Done done) {
    // The loading flag keeps two calls from asking for the same page, since nextPage_ moves on
    // only when an answer arrives.
    if (!hasMore_ || isLoadingMore_ || posts_.empty()) {
        if (done) done();
        return;
    }
    setLoadingMore(true);
    const std::uint64_t generation = generation_;
    // Copied here because the fetch runs on a worker, which must not read the view model's fields.
    const std::int64_t page = nextPage_;
    pages_.start(
        this,
        [service = service_, page](std::stop_token stop) {
            return service->fetchMyPosts(page, kPageSize, std::move(stop));
        },
        [this, generation, done = std::move(done)](TaskResult<std::vector<DiscussionPost>> result) {
            if (generation != generation_) {
                // The previous account's page: dropped; no other page load can run meanwhile.
                setLoadingMore(false);
                if (done) done();
                return;
            }
            if (result.ok()) {
                std::vector<DiscussionPost> page = std::move(result).value();
                const bool full = static_cast<std::int64_t>(page.size()) >= kPageSize;
                // The ids shown when the page came: taken once, so a post the page holds twice
                // is appended twice, as the server sent it.
                std::unordered_set<Uuid> shown;
                shown.reserve(posts_.size());
                for (const auto& post : posts_) shown.insert(post.id);
                bool added = false;
                for (auto& post : page) {
                    // With A and B shown, a page of B and C appends only C. Paging by number can
                    // bring a shown post again when the server's list shifts between two requests.
                    if (shown.contains(post.id)) continue;
                    posts_.push_back(std::move(post));
                    added = true;
                }
                // Appending in place bypasses setPosts(), so the signal is sent by hand, once for
                // the whole page and not at all when nothing was new.
                if (added) emit postsChanged();
                // Moves on even when every post was already shown, or the next call would fetch
                // the same page again.
                ++nextPage_;
                setHasMore(full);
                setLoadMoreError(false);
                setLoadingMore(false);
            } else {
                // nextPage_ and hasMore_ stay as they are, so another loadMore() asks for the same
                // page.
                setLoadMoreError(true);
                setLoadingMore(false);
            }
            if (done) done();
        });
}

void MyPostsViewModel::deletePost(const Uuid& id, Done done) {
    auto found =
        std::find_if(posts_.begin(), posts_.end(), [&](const DiscussionPost& p) { return p.id == id; });
    if (found == posts_.end()) {
        if (done) done();
        return;
    }
    // An index is kept because the erase below invalidates the iterator, and the list may change
    // further before the server answers.
    const auto position = static_cast<std::size_t>(found - posts_.begin());
    // Taken out before the erase: the callback owns this post and needs it whole to put it back.
    DiscussionPost removed = std::move(*found);
    posts_.erase(found);
    emit postsChanged();
    const std::uint64_t generation = generation_;
    deletions_.start(
        this, [service = service_, id](std::stop_token stop) { service->deletePost(id, std::move(stop)); },
        [this, generation, position, removed = std::move(removed),
         done = std::move(done)](const TaskResult<void>& result) mutable {
            // A refusal under another account puts nothing back: that list is gone.
            if (!result.ok() && generation == generation_) {
                // A post removed from index 4 goes back to index 4; if the list has meanwhile
                // shrunk to 2 posts, it goes to index 2, the end. Inserting past the end would be
                // undefined.
                const std::size_t at = std::min(position, posts_.size());
                posts_.insert(posts_.begin() + static_cast<std::ptrdiff_t>(at), std::move(removed));
                emit postsChanged();
                setErrorMessage(community::failureText(result.error(), kDeleteFailed));
            }
            if (done) done();
        });
}

void MyPostsViewModel::beginAccountGeneration() {
    ++generation_;
    // The count covers the current generation only. Left as it was, it would never return to 0,
    // since answers of older loads no longer lower it.
    currentLoads_ = 0;
}

void MyPostsViewModel::resetForAccountSwitch() {
    // Comes before the setters, whose signals may run slots at once: a load started from such a
    // slot already belongs to the new generation.
    beginAccountGeneration();
    setPosts({});
    // Back to the initial value; loadMore() still does nothing until a load has filled the list.
    setHasMore(true);
    setLoadMoreError(false);
    nextPage_ = 1;
}

}  // namespace kelvra
