/*
 * Fetches the first feed page on a worker, then marks, stores and announces it on the GUI thread
 * through setters that compare before they emit. A load takes a copy of the generation counter
 * with it, and its callback compares that copy before touching any state. The reported ids are
 * read when the answer arrives, not when the load starts, so ids set in the meantime still count.
 */
#include "presentation/viewmodels/community/discussion_view_model.h"

#include <utility>

#include "domain/repositories/discussion_service.h"

namespace kelvra {

DiscussionViewModel::DiscussionViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      service_(std::move(dependencies.service)),
      isRegistered_(std::move(dependencies.isRegistered)),
      isLoggedIn_(std::move(dependencies.isLoggedIn)),
      authorName_(std::move(dependencies.authorName)),
      authorInitials_(std::move(dependencies.authorInitials)),
      authorEmail_(std::move(dependencies.authorEmail)),
      mainRouter_(dependencies.mainRouter),
      loads_(dependencies.pool) {}

DiscussionViewModel::~DiscussionViewModel() = default;

void DiscussionViewModel::setPosts(std::vector<DiscussionPost> posts) {
    // Compares the whole list, order included: a reload that brings equal posts emits nothing, and
    // views need not rebuild.
    if (posts == posts_) return;
    posts_ = std::move(posts);
    emit postsChanged();
}

void DiscussionViewModel::setReportedPostIDs(std::set<Uuid> ids) {
    if (ids == reportedPostIDs_) return;
    reportedPostIDs_ = std::move(ids);
    emit reportedPostIDsChanged();
}

void DiscussionViewModel::setLoading(bool loading) {
    if (loading == isLoading_) return;
    isLoading_ = loading;
    emit loadingChanged();
}

void DiscussionViewModel::setErrorMessage(std::optional<std::string> message) {
    if (message == errorMessage_) return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void DiscussionViewModel::setHasMore(bool hasMore) {
    if (hasMore == hasMore_) return;
    hasMore_ = hasMore;
    emit hasMoreChanged();
}

void DiscussionViewModel::setLoadMoreError(bool value) {
    if (value == loadMoreError_) return;
    loadMoreError_ = value;
    emit loadMoreErrorChanged();
}

void DiscussionViewModel::loadFeed(Done done) {
    setLoading(posts_.empty());
    const std::uint64_t generation = generation_;
    // The fetch runs off the GUI thread, so it captures the service and not the view model; its
    // own shared_ptr keeps the service alive until the call returns.
    loads_.start(
        this,
        [service = service_](std::stop_token stop) {
            return service->fetchFeed(std::nullopt, kPageSize, std::move(stop));
        },
        [this, generation, done = std::move(done)](TaskResult<FeedPage> result) {
            if (generation == generation_) {
                if (result.ok()) {
                    FeedPage page = std::move(result).value();
                    std::vector<DiscussionPost> posts = std::move(page.posts);
                    for (auto& post : posts)
                        if (reportedPostIDs_.contains(post.id)) post.reportedByMe = true;
                    // Must be read before the posts are moved into setPosts() below. An empty page
                    // has no last element to read, hence the nullopt.
                    oldestLoadedAt_ = posts.empty() ? std::nullopt : std::optional(posts.back().createdAt);
                    // The page is marked before it is shown: nobody sees a reported post unmarked.
                    setPosts(std::move(posts));
                    // Only page.posts was moved out above, so hasMore is still valid here.
                    setHasMore(page.hasMore);
                    // A page stored just above already carries its marks, so this pass emits again
                    // only if it still meets a reported post without one.
                    applyReportedState();
                    setLoadMoreError(false);
                    setErrorMessage(std::nullopt);
                    setLoading(false);
                } else {
                    // Whatever went wrong, the feed says the one sentence and keeps what it shows.
                    setErrorMessage(std::string(kLoadFailed));
                    setLoading(false);
                }
            }
            // Runs last, so the caller sees the state this load left behind.
            if (done) done();
        });
}

void DiscussionViewModel::applyReportedState() {
    if (reportedPostIDs_.empty() || posts_.empty()) return;
    bool changed = false;
    for (auto& post : posts_) {
        // Posts already marked are skipped, so they cause no signal: with three reported posts in
        // the feed, one of them marked before, two are changed and postsChanged goes out once.
        if (!post.reportedByMe && reportedPostIDs_.contains(post.id)) {
            post.reportedByMe = true;
            changed = true;
        }
    }
    if (changed) emit postsChanged();
}

}  // namespace kelvra
