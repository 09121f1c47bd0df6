#pragma once

// The community feed: the newest page of every user's posts, and the posts this user reported
// marked in it. One instance for the run, owned by the container, which empties `posts` and
// reloads on every change of the active account; the post page reloads it after a deletion.
//
// GUI thread only. Each load runs its fetch on the task runner and applies its own result when
// it answers (loads are not serialised: the last to answer decides `posts`). A load carries the
// account generation it began under; an answer of an earlier generation changes nothing, so the
// previous account's feed never fills the new account's list. Every setter notifies only on a
// real change.
//
// The compose state, the older-page state and the new-post state are declared with their
// initial values: no operation here reads or changes them, apart from what a load sets.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/entities/discussion_post.h"
#include "presentation/tasks/task_group.h"
#include "shared/date_time.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class DiscussionService;
class MainRouter;

class DiscussionViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kPageSize = 20;
    static constexpr const char* kLoadFailed = "Couldn't load discussions.";
    using Done = std::function<void()>;

    struct Dependencies {
        std::shared_ptr<DiscussionService> service;
        std::function<bool()> isRegistered;
        std::function<bool()> isLoggedIn;
        std::function<std::string()> authorName;
        std::function<std::string()> authorInitials;
        std::function<std::string()> authorEmail;
        MainRouter& mainRouter;
        QThreadPool* pool = nullptr;  // none: the application's global pool
    };

    // Starts no work.
    explicit DiscussionViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~DiscussionViewModel() override;

    // ---- state; a setter given the current value notifies nobody
    const std::vector<DiscussionPost>& posts() const { return posts_; }
    void setPosts(std::vector<DiscussionPost> posts);
    const std::string& composeTitle() const { return composeTitle_; }
    const std::string& composeBody() const { return composeBody_; }
    bool isPosting() const { return isPosting_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::set<Uuid>& reportedPostIDs() const { return reportedPostIDs_; }
    void setReportedPostIDs(std::set<Uuid> ids);
    bool isLoadingMore() const { return isLoadingMore_; }
    bool hasMore() const { return hasMore_; }
    bool loadMoreError() const { return loadMoreError_; }
    // The createdAt of the last loaded post: where an older page would begin.
    const std::optional<TimePoint>& oldestLoadedAt() const { return oldestLoadedAt_; }
    const std::vector<DiscussionPost>& pendingNewPosts() const { return pendingNewPosts_; }

    // Replaces the feed with the newest page of at most 20. The loading state shows only while
    // the feed is empty. A failure keeps the posts and sets the fixed text. `done` runs on the
    // GUI thread once this load has ended, also when its answer was dropped.
    void loadFeed(Done done = {});

    // A new account became active: whatever an earlier load answers from now on is dropped.
    void beginAccountGeneration() { ++generation_; }

signals:
    void postsChanged();
    void loadingChanged();
    void errorMessageChanged();
    void reportedPostIDsChanged();
    void hasMoreChanged();
    void loadMoreErrorChanged();

private:
    void setLoading(bool loading);
    void setErrorMessage(std::optional<std::string> message);
    void setHasMore(bool hasMore);
    void setLoadMoreError(bool value);
    // Marks the loaded posts the user reported; never unmarks one.
    void applyReportedState();

    std::shared_ptr<DiscussionService> service_;
    std::function<bool()> isRegistered_;
    std::function<bool()> isLoggedIn_;
    std::function<std::string()> authorName_;
    std::function<std::string()> authorInitials_;
    std::function<std::string()> authorEmail_;
    MainRouter& mainRouter_;

    std::vector<DiscussionPost> posts_;
    std::string composeTitle_;
    std::string composeBody_;
    bool isPosting_ = false;
    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
    std::set<Uuid> reportedPostIDs_;
    bool isLoadingMore_ = false;
    bool hasMore_ = true;
    bool loadMoreError_ = false;
    std::optional<TimePoint> oldestLoadedAt_;
    std::vector<DiscussionPost> pendingNewPosts_;

    std::uint64_t generation_ = 0;
    TaskGroup loads_;
};

}  // namespace kelvra
