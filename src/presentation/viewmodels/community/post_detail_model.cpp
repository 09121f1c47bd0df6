/*
 * Backs one post's page by running service calls off the GUI thread and folding their results into
 * the page's own copy of the post. Each operation copies the ids and the shared service pointer
 * into a worker lambda; a second lambda then applies the outcome through private setters that emit
 * only when a value really changed. Loads share one slot, load_, while deletions, likes and new
 * comments go through work_. A failed like is undone without a message; the other failures end up
 * in the single error message.
 */
#include "presentation/viewmodels/community/post_detail_model.h"

#include <algorithm>
#include <utility>

#include "domain/repositories/discussion_service.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "presentation/viewmodels/community/community_texts.h"
#include "presentation/viewmodels/community/discussion_view_model.h"
#include "shared/text.h"

namespace kelvra {

namespace {
// Used by myName for trimming: a line break at either end of a name does not match and stays.
bool isSpaceOrTab(char32_t c) {
    return c == U' ' || c == U'\t';
}
}  // namespace

// Construction only stores the target and fetches nothing. The first load has to be asked for with
// load(), because setTarget returns early when given this same target while no post is shown.
PostDetailModel::PostDetailModel(Dependencies dependencies, PostDetailTarget target, QObject* parent)
    : QObject(parent),
      service_(std::move(dependencies.service)),
      feed_(dependencies.feed),
      router_(dependencies.router),
      profiles_(dependencies.profiles),
      target_(std::move(target)),
      load_(dependencies.pool),
      work_(dependencies.pool) {}

PostDetailModel::~PostDetailModel() = default;

void PostDetailModel::setTarget(const PostDetailTarget& target) {
    const bool newPost = target.postId != target_.postId;
    // A comment the shown post does not hold yet (a notification about a new comment of the open
    // post) is fetched with the post again.
    const bool unseenComment =
        !newPost && target.highlightCommentId && post_ && !holdsComment(*target.highlightCommentId);
    // An equal target is normally a no-op. The exception is a repeated request to highlight a
    // comment missing from the shown post: the targets match, yet the post must be fetched again
    // to obtain that comment.
    if (target == target_ && !unseenComment) return;
    // Stored before load() runs, since load() takes the post id from target_.
    target_ = target;
    emit targetChanged();
    if (newPost || unseenComment) load();
}

bool PostDetailModel::holdsComment(const Uuid& commentId) const {
    if (!post_) return false;
    return std::any_of(post_->comments.begin(), post_->comments.end(),
                       [&](const DiscussionComment& c) { return c.id == commentId; });
}

void PostDetailModel::setPost(std::optional<DiscussionPost> post) {
    // The comparison is by value, so a reload that brings back an identical post emits nothing. It
    // also means callers must edit a copy: changing post_ in place and passing it here would look
    // like no change.
    if (post == post_) return;
    post_ = std::move(post);
    emit postChanged();
}

void PostDetailModel::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    emit loadingChanged();
}

void PostDetailModel::setErrorMessage(std::optional<std::string> message) {
    if (message == errorMessage_) return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void PostDetailModel::setCommentDraft(std::string draft) {
    if (draft == draft_) return;
    draft_ = std::move(draft);
    emit commentDraftChanged();
}

void PostDetailModel::setSending(bool sending) {
    if (sending == sending_) return;
    sending_ = sending;
    emit sendingChanged();
}

bool PostDetailModel::canSend() const {
    return !sending_ && !text::trimmed(draft_).empty();
}

bool PostDetailModel::canDelete(const std::string& authorEmail) const {
    const auto& profile = profiles_.profile();
    // The empty check comes before the comparison so that an author without an e-mail never
    // matches a profile whose e-mail is empty too.
    if (!profile || authorEmail.empty()) return false;
    return text::caseFolded(authorEmail) == text::caseFolded(profile->email);
}

std::string PostDetailModel::myName() const {
    const auto& profile = profiles_.profile();
    if (!profile) return "You";
    const std::string joined = profile->firstName + " " + profile->surname;
    // Trimming removes the joining space when one part is missing: an empty first name and "Lee"
    // give " Lee", then "Lee". With both empty, the lone space trims to nothing and "You" is
    // returned.
    const std::string name(text::trimmedWhere(joined, isSpaceOrTab));
    return name.empty() ? std::string("You") : name;
}

void PostDetailModel::close() {
    router_.setPostDetail(std::nullopt);
}

void PostDetailModel::load(Done done) {
    // Loading is reported only while there is nothing to show. A reload, or a move to another
    // post, keeps the present post visible with loading_ false.
    setLoading(!post_.has_value());
    const Uuid id = target_.postId;
    // A newer load (another post) supersedes this one: its answer never shows.
    load_.start(
        this,
        [service = service_, id](std::stop_token stop) {
            return service->fetchPostDetail(id, std::move(stop));
        },
        [this, done = std::move(done)](TaskResult<std::optional<DiscussionPost>> result) {
            // Three outcomes: a post replaces the shown one and clears the message; an empty
            // answer means the post is gone; an error gives the failure text. The last two leave
            // post_ alone, so an already shown post stays beside the message.
            if (result.ok()) {
                auto found = std::move(result).value();
                if (found) {
                    setPost(std::move(found));
                    setErrorMessage(std::nullopt);
                } else {
                    setErrorMessage(std::string(kGone));
                }
            } else {
                setErrorMessage(community::failureText(result.error(), kLoadFailed));
            }
            setLoading(false);
            // Emitted after loading_ is cleared, so listeners see the finished state. The test is
            // whether a post is held, so one kept through a failed reload counts as well.
            if (post_) emit postLoaded();
            if (done) done();
        });
}

void PostDetailModel::deletePost(Done done) {
    const Uuid id = target_.postId;
    // Runs in two stages: the service deletes the post, then the feed is reloaded, and only that
    // second callback closes the page and calls done. The result lambda is mutable so that done
    // can be moved on into the feed callback; in a const lambda it would be copied. A refused
    // deletion stops at the message and leaves the page open.
    work_.start(
        this, [service = service_, id](std::stop_token stop) { service->deletePost(id, std::move(stop)); },
        [this, done = std::move(done)](const TaskResult<void>& result) mutable {
            if (!result.ok()) {
                setErrorMessage(community::failureText(result.error(), kDeleteFailed));
                if (done) done();
                return;
            }
            // The feed is read again first; its own failure does not keep the page open.
            feed_.loadFeed([this, done = std::move(done)] {
                close();
                if (done) done();
            });
        });
}

void PostDetailModel::deleteComment(const DiscussionComment& comment, Done done) {
    const Uuid postId = target_.postId;
    // Copied because the lambdas run after this call has returned, when the caller's reference may
    // no longer be valid.
    const Uuid commentId = comment.id;
    work_.start(
        this,
        [service = service_, postId, commentId](std::stop_token stop) {
            service->deleteComment(postId, commentId, std::move(stop));
        },
        [this, commentId, done = std::move(done)](const TaskResult<void>& result) {
            if (!result.ok()) {
                setErrorMessage(community::failureText(result.error(), kCommentDeleteFailed));
            } else if (post_) {
                // Edited as a copy of the current post_, so that setPost can see the difference
                // and emit postChanged.
                DiscussionPost post = *post_;
                std::erase_if(post.comments, [&](const DiscussionComment& c) { return c.id == commentId; });
                // The stored count is adjusted on its own, not recomputed from the list, and is
                // held at zero: 3 becomes 2, while 0 stays 0.
                post.commentCount = std::max<std::int64_t>(0, post.commentCount - 1);
                setPost(std::move(post));
            }
            if (done) done();
        });
}

// Shows the like at once and asks the service afterwards. The local copy is flipped first, the
// worker sends the matching like or unlike, and a refusal reverses the flip.
void PostDetailModel::toggleCommentLike(const DiscussionComment& comment, Done done) {
    auto findIn = [](DiscussionPost& post, const Uuid& id) {
        return std::find_if(post.comments.begin(), post.comments.end(),
                            [&](const DiscussionComment& c) { return c.id == id; });
    };
    if (!post_) {
        // With no post, or a comment the post does not hold, nothing is sent, but done still runs,
        // here before the method returns.
        if (done) done();
        return;
    }
    DiscussionPost post = *post_;
    auto found = findIn(post, comment.id);
    if (found == post.comments.end()) {
        if (done) done();
        return;
    }
    // Remembered before the flip because it decides three things: the count's direction, which
    // service call is made and what a rollback restores. An unliked comment with 4 likes becomes
    // liked with 5; a refusal brings it back to unliked with 4.
    const bool wasLiked = found->likedByMe;
    found->likedByMe = !wasLiked;
    found->likeCount += wasLiked ? -1 : 1;
    setPost(std::move(post));

    const Uuid postId = target_.postId;
    const Uuid commentId = comment.id;
    work_.start(
        this,
        [service = service_, postId, commentId, wasLiked](std::stop_token stop) {
            if (wasLiked)
                service->unlikeComment(postId, commentId, std::move(stop));
            else
                service->likeComment(postId, commentId, std::move(stop));
        },
        [this, commentId, wasLiked, findIn, done = std::move(done)](const TaskResult<void>& result) {
            // A refusal is rolled back silently on the comment as it is now, if still there.
            if (!result.ok() && post_) {
                // Starts from the current post, not the copy made before the call, so a comment
                // added or deleted meanwhile is not lost by the rollback.
                DiscussionPost now = *post_;
                auto again = findIn(now, commentId);
                if (again != now.comments.end()) {
                    again->likedByMe = wasLiked;
                    again->likeCount += wasLiked ? 1 : -1;
                    setPost(std::move(now));
                }
            }
            if (done) done();
        });
}

void PostDetailModel::submitComment(const std::string& text, Done done) {
    // The trimmed text is what gets sent, while the untrimmed text is kept for comparison with the
    // draft. For "  hi " the service receives "hi", but the draft is cleared only if it still
    // reads "  hi ".
    const std::string content = text::trimmed(text);
    if (content.empty()) {
        if (done) done();
        return;
    }
    // Set before the work starts, so canSend() refuses another press until the result arrives.
    // Both outcomes below reset it.
    setSending(true);
    const auto& profile = profiles_.profile();
    // Name and initials are taken as values here on the GUI thread, so the worker never reads
    // profiles_.
    const std::string name = myName();
    const std::string initials = profile ? profile->initials() : std::string("You");
    const Uuid postId = target_.postId;
    work_.start(
        this,
        [service = service_, postId, content, name, initials](std::stop_token stop) {
            return service->addComment(postId, content, name, initials, std::move(stop));
        },
        [this, sent = text, done = std::move(done)](TaskResult<DiscussionComment> result) {
            if (result.ok()) {
                if (post_) {
                    DiscussionPost post = *post_;
                    // The comment appended is the one the service returned, not one built from the
                    // typed text, and the count rises with the list.
                    post.comments.push_back(std::move(result).value());
                    ++post.commentCount;
                    setPost(std::move(post));
                }
                // Only the text that was sent goes: whatever was typed meanwhile stays.
                if (draft_ == sent) setCommentDraft(std::string());
                setErrorMessage(std::nullopt);
                setSending(false);
            } else {
                // The draft is left untouched on failure, so the user can send it again.
                setErrorMessage(community::failureText(result.error(), kCommentFailed));
                setSending(false);
            }
            if (done) done();
        });
}

}  // namespace kelvra
