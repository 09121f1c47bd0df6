#pragma once

// One community post as its page shows it: the post with its comments (the page's own copy,
// changed locally after a comment like, a new comment and a comment deletion), the loading state,
// the one message line, the comment draft and whether a comment is being sent; and the page's
// operations. GUI thread only; service calls run on the task runner.
//
// The load belongs to the target's post: a new post id supersedes a load under way (its answer is
// dropped). The other operations are not serialised against each other; each applies its result
// to the state as it is when the call returns.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "domain/entities/discussion_post.h"
#include "presentation/tasks/task_group.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/main_window/main_router.h"

class QThreadPool;

namespace kelvra {

class DiscussionService;
class DiscussionViewModel;
class ProfileManager;

class PostDetailModel final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kGone = "This discussion is no longer available.";
    static constexpr const char* kLoadFailed = "Couldn't load this discussion.";
    static constexpr const char* kDeleteFailed = "Couldn't delete this discussion.";
    static constexpr const char* kCommentDeleteFailed = "Couldn't delete your comment.";
    static constexpr const char* kCommentFailed = "Couldn't add your comment.";
    using Done = std::function<void()>;

    struct Dependencies {
        std::shared_ptr<DiscussionService> service;
        DiscussionViewModel& feed;  // read again after the post is deleted
        MainRouter& router;         // its postDetail is cleared to close the page
        const ProfileManager& profiles;
        QThreadPool* pool = nullptr;
    };

    PostDetailModel(Dependencies dependencies, PostDetailTarget target, QObject* parent = nullptr);
    ~PostDetailModel() override;

    const PostDetailTarget& target() const { return target_; }
    // A new target: the highlight follows at once; a new post id, or a comment to highlight that
    // the shown post does not hold, loads the post while the one shown stays.
    void setTarget(const PostDetailTarget& target);
    // Whether the shown post holds the comment.
    bool holdsComment(const Uuid& commentId) const;

    const std::optional<DiscussionPost>& post() const { return post_; }
    bool isLoading() const { return loading_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::string& commentDraft() const { return draft_; }
    void setCommentDraft(std::string draft);
    bool isSendingComment() const { return sending_; }
    // Whether the send button takes a press: a draft with more than white space, nothing sending.
    bool canSend() const;

    // Whether the signed-in user wrote the item: a profile, a non-empty author e-mail equal to the
    // profile's ignoring case.
    bool canDelete(const std::string& authorEmail) const;
    // The profile's first name and surname with spaces and tabs trimmed; "You" when empty or
    // signed out.
    std::string myName() const;

    // ---- operations; `done` runs on the GUI thread when the operation has ended
    void load(Done done = {});
    void deletePost(Done done = {});
    void deleteComment(const DiscussionComment& comment, Done done = {});
    void toggleCommentLike(const DiscussionComment& comment, Done done = {});
    // `text` is the draft as it stood when Post was pressed.
    void submitComment(const std::string& text, Done done = {});
    // Closes the page.
    void close();

signals:
    void targetChanged();
    void postChanged();
    void loadingChanged();
    void errorMessageChanged();
    void commentDraftChanged();
    void sendingChanged();
    // The load that first brought a post (or a new post id's post) ended.
    void postLoaded();

private:
    void setPost(std::optional<DiscussionPost> post);
    void setLoading(bool loading);
    void setErrorMessage(std::optional<std::string> message);
    void setSending(bool sending);

    std::shared_ptr<DiscussionService> service_;
    DiscussionViewModel& feed_;
    MainRouter& router_;
    const ProfileManager& profiles_;
    PostDetailTarget target_;

    std::optional<DiscussionPost> post_;
    bool loading_ = false;
    std::optional<std::string> errorMessage_;
    std::string draft_;
    bool sending_ = false;

    TaskSlot load_;
    TaskGroup work_;
};

}  // namespace kelvra
