#pragma once

// The signed-in user's own posts for the My Discussions page: the first page of 30, further
// pages appended on demand without repeating a post, and the deletion of a post, shown at once
// and undone when the server refuses it. One instance for the run, owned by the container, which
// resets it and loads again on every change of the active account.
//
// GUI thread only. Service calls run on the task runner, one group per kind of work (first page,
// further page, deletion); every call applies its own result when it answers. Loads carry the
// account generation they began under, and resetForAccountSwitch() starts a new one: a page of
// the previous account that answers after the switch is dropped. Setters notify only on a real
// change. Failures end in `errorMessage` (or `loadMoreError`), never towards the caller.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/discussion_post.h"
#include "presentation/tasks/task_group.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class DiscussionService;
class MainRouter;

class MyPostsViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kPageSize = 30;
    static constexpr const char* kLoadFailed = "Couldn't load your discussions.";
    static constexpr const char* kRefreshFailed = "Couldn't refresh your discussions.";
    static constexpr const char* kDeleteFailed = "Couldn't delete your discussion.";
    using Done = std::function<void()>;

    struct Dependencies {
        std::shared_ptr<DiscussionService> service;
        std::function<bool()> isLoggedIn;
        MainRouter& mainRouter;
        QThreadPool* pool = nullptr;  // none: the application's global pool
    };

    // Starts no work.
    explicit MyPostsViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~MyPostsViewModel() override;

    // ---- state; each settable from outside, a setter given the current value notifies nobody
    const std::vector<DiscussionPost>& posts() const { return posts_; }
    void setPosts(std::vector<DiscussionPost> posts);
    // A first load with nothing listed yet.
    bool isLoading() const { return isLoading_; }
    void setLoading(bool value);
    // Any first-page load under way, also over a list shown (a refresh).
    bool isRefreshing() const { return isRefreshing_; }
    bool isLoadingMore() const { return isLoadingMore_; }
    void setLoadingMore(bool value);
    bool hasMore() const { return hasMore_; }
    void setHasMore(bool value);
    bool loadMoreError() const { return loadMoreError_; }
    void setLoadMoreError(bool value);
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> message);
    MainRouter& mainRouter() const { return mainRouter_; }
    // The page the next loadMore() asks for.
    std::int64_t nextPage() const { return nextPage_; }

    // ---- operations; `done` runs on the GUI thread when the operation has ended (at once when
    // it had nothing to do)
    // Signed out: an empty list and no further pages, without a request. Otherwise the last message
    // goes and the first page replaces the list; a failure keeps the list and says that the load
    // (kLoadFailed, nothing listed) or the refresh (kRefreshFailed) failed, and why.
    void load(Done done = {});
    // Appends the next page's posts not shown yet; nothing unless more may exist, none is loading
    // and the list is not empty.
    void loadMore(Done done = {});
    // Removes the post at once and asks the server; puts it back at its old place (clamped to
    // the end) when the server refuses. An id not in the list asks nothing.
    void deletePost(const Uuid& id, Done done = {});
    // Forgets the list and the paging position, and drops whatever the previous account's loads
    // answer from now on.
    void resetForAccountSwitch();
    // Only the dropping: a new account generation, the list left as it is.
    void beginAccountGeneration();

signals:
    void postsChanged();
    void loadingChanged();
    void refreshingChanged();
    void loadingMoreChanged();
    void hasMoreChanged();
    void loadMoreErrorChanged();
    void errorMessageChanged();

private:
    void setRefreshing(bool value);

    std::shared_ptr<DiscussionService> service_;
    std::function<bool()> isLoggedIn_;
    MainRouter& mainRouter_;

    std::vector<DiscussionPost> posts_;
    bool isLoading_ = false;
    bool isRefreshing_ = false;
    bool isLoadingMore_ = false;
    bool hasMore_ = true;
    bool loadMoreError_ = false;
    std::optional<std::string> errorMessage_;
    std::int64_t nextPage_ = 1;

    std::uint64_t generation_ = 0;
    int currentLoads_ = 0;  // first-page loads of the current generation still under way
    TaskGroup loads_;
    TaskGroup pages_;
    TaskGroup deletions_;
};

}  // namespace kelvra
