#include "presentation/viewmodels/reviews/reviewer_inbox_request_model.h"

#include <QThreadPool>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/repositories/expert_review_api.h"
#include "presentation/tasks/timer_source.h"
#include "presentation/viewmodels/reviews/reviewer_inbox_list_model.h"
#include "presentation/viewmodels/reviews/reviewer_inbox_work.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// The message of a failed publish or comment: a refusal in the server's words (else
// `serverFallback`); a rate limit, an ended session and an answer that could not be read say so;
// every other failure reads as `otherwise`, a connection problem.
std::string failureText(std::exception_ptr error, const std::string& serverFallback,
                        const std::string& otherwise) {
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& e) {
        if (e.kind() == BackendError::Kind::server)
            return e.boundedMessage().empty() ? serverFallback : e.boundedMessage();
        if (e.kind() == BackendError::Kind::unauthenticated) return e.userMessage();
    } catch (...) {
        // Summed up below.
    }
    return backendFailureText(error, otherwise);
}

}  // namespace

ReviewerInboxRequestModel::ReviewerInboxRequestModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      reviews_(std::move(dependencies.reviews)),
      timers_(dependencies.timers),
      list_(dependencies.list),
      pool_(dependencies.pool ? dependencies.pool : QThreadPool::globalInstance()) {
    connect(&list_, &ReviewerInboxListModel::inboxLoaded, this, &ReviewerInboxRequestModel::inboxLoaded);
    connect(&list_, &ReviewerInboxListModel::sessionReset, this, &ReviewerInboxRequestModel::sessionReset);
}

ReviewerInboxRequestModel::~ReviewerInboxRequestModel() {
    // Work under way stops waiting; its results are dropped (the model is gone).
    stop_.request_stop();
}

template <class T>
void ReviewerInboxRequestModel::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
}

// An edit of a draft is the user acting on a failure: its message goes.
void ReviewerInboxRequestModel::setDraftRating(int rating) {
    if (rating == draftRating()) return;
    clearActionError();
    updateDraft(selectedId_, [rating](Draft& d) { d.rating = rating; });
}
void ReviewerInboxRequestModel::setDraftBody(std::string body) {
    if (body == draftBody()) return;
    clearActionError();
    updateDraft(selectedId_, [&body](Draft& d) { d.body = std::move(body); });
}
void ReviewerInboxRequestModel::setCommentDraft(std::string text) {
    if (text == commentDraft()) return;
    clearActionError();
    updateDraft(selectedId_, [&text](Draft& d) { d.comment = std::move(text); });
}
void ReviewerInboxRequestModel::setConfirmingDecline(bool on) {
    assign(confirmingDecline_, on);
}
std::optional<std::string> ReviewerInboxRequestModel::errorMessage() const {
    // An action's failure stays through the loads that follow it.
    if (const auto& failure = action().failure) return failure;
    return loadError_;
}

void ReviewerInboxRequestModel::setLoadError(std::optional<std::string> message) {
    // Under a detail on show, an action's failure stands in place of a failed refetch's message:
    // once the user acted on it, the pane says nothing of the fetches that came meanwhile.
    if (message && detail_ && action().failure) return;
    assign(loadError_, std::move(message));
}

const ReviewerInboxRequestModel::Action& ReviewerInboxRequestModel::action() const {
    static const Action idle;
    if (!selectedId_) return idle;
    const auto it = actions_.find(*selectedId_);
    return it == actions_.end() ? idle : it->second;
}

void ReviewerInboxRequestModel::updateAction(const std::string& requestId,
                                             const std::function<void(Action&)>& change) {
    const auto it = actions_.find(requestId);
    const Action before = it == actions_.end() ? Action{} : it->second;
    Action after = before;
    change(after);
    if (after == before) return;
    if (after == Action{})
        actions_.erase(requestId);
    else
        actions_[requestId] = std::move(after);
    // Only the selected request's action is on show.
    if (selectedId_ == std::optional<std::string>(requestId)) emit changed();
}

void ReviewerInboxRequestModel::setActionError(const std::string& requestId, std::string message) {
    updateAction(requestId, [&message](Action& a) { a.failure = std::move(message); });
}

void ReviewerInboxRequestModel::clearActionError() {
    if (selectedId_) updateAction(*selectedId_, [](Action& a) { a.failure.reset(); });
}

const ReviewerInboxRequestModel::Draft& ReviewerInboxRequestModel::draft() const {
    static const Draft none;
    const auto it = drafts_.find(selectedId_);
    return it == drafts_.end() ? none : it->second;
}

void ReviewerInboxRequestModel::updateDraft(const DraftKey& key, const std::function<void(Draft&)>& change) {
    const auto it = drafts_.find(key);
    const Draft before = it == drafts_.end() ? Draft{} : it->second;
    Draft after = before;
    change(after);
    if (after == before) return;
    if (after == Draft{})
        drafts_.erase(key);
    else
        drafts_[key] = std::move(after);
    // Only the selected request's draft is on show.
    if (key == selectedId_) emit changed();
}

void ReviewerInboxRequestModel::setDetail(std::optional<ReviewDetail> detail) {
    if (detail_ == detail) return;
    detail_ = std::move(detail);
    emit detailChanged();
    emit changed();
}

bool ReviewerInboxRequestModel::canPublish() const {
    return draftRating() >= 1 && text::graphemeCount(text::trimmed(draftBody())) >= 20;
}

bool ReviewerInboxRequestModel::showsSelected() const {
    // A detail held is always the selected request's: opening another drops it, and an answer for a
    // request no longer selected is never stored.
    return selectedId_ && detail_;
}

bool ReviewerInboxRequestModel::canSendComment() const {
    return text::graphemeCount(text::trimmed(commentDraft())) >= 2 && showsSelected() && detail_->review &&
           detail_->review->id.has_value();
}

void ReviewerInboxRequestModel::inboxLoaded() {
    // The list coming through ends a failed refetch's message under a detail on show; a request
    // whose detail never came keeps saying why until its own load goes through.
    if (detail_) setLoadError(std::nullopt);
    if (selectedId_ && !list_.holds(*selectedId_)) {
        assign(selectedId_, std::optional<std::string>());
        setDetail(std::nullopt);
        setLoadError(std::nullopt);
    }
}

void ReviewerInboxRequestModel::sessionReset(bool anotherAccount) {
    ++session_;
    assign(selectedId_, std::optional<std::string>());
    setDetail(std::nullopt);
    setLoadError(std::nullopt);
    // What became of the actions is not the new session's to read; one still under way ends on
    // its own request.
    for (auto it = actions_.begin(); it != actions_.end();) {
        it->second.failure.reset();
        it = it->second == Action{} ? actions_.erase(it) : std::next(it);
    }
    setConfirmingDecline(false);
    // Half-written texts wait for their own account's return, never for another account.
    if (!anotherAccount || drafts_.empty()) return;
    drafts_.clear();
    emit changed();
}

void ReviewerInboxRequestModel::open(const std::string& requestId) {
    // Leaving the selected request (or opening it again) is acting on its message; a failure that
    // came for another request while this one was shown waits to be read on that one. The drafts
    // stay with their requests: the one opened shows its own.
    clearActionError();
    if (selectedId_ != std::optional<std::string>(requestId)) {
        // Another request: nothing of the one before stays on show or within reach of the actions,
        // and its load's message goes with it.
        setDetail(std::nullopt);
        setLoadError(std::nullopt);
    }
    assign(selectedId_, std::optional<std::string>(requestId));
    setConfirmingDecline(false);
    loadDetail();
    if (detailPolling_) startDetailPoll();
}

void ReviewerInboxRequestModel::loadDetail(Done done) {
    if (!selectedId_) {
        if (done) done();
        return;
    }
    const std::uint64_t fetch = ++detailFetches_;
    loadingFetch_ = fetch;
    assign(detailLoading_, true);
    const std::string id = *selectedId_;
    inbox_work::run<ReviewDetail>(
        this, pool_, stop_.get_token(),
        [reviews = reviews_, id](std::stop_token stop) { return reviews->fetchReviewDetail(id, stop); },
        [this, id, fetch, session = session_, done = std::move(done)](std::optional<ReviewDetail> detail,
                                                                      std::exception_ptr) {
            // An earlier fetch ending leaves the loading of a later one on show.
            if (fetch == loadingFetch_) assign(detailLoading_, false);
            // An answer for a request that is no longer open is not shown.
            if (session == session_ && selectedId_ == std::optional<std::string>(id)) {
                if (detail) {
                    setDetail(std::move(detail));
                    setLoadError(std::nullopt);
                } else {
                    setLoadError("Couldn't load this request — will retry.");
                }
            }
            if (done) done();
        });
}

void ReviewerInboxRequestModel::refreshOnActivation(Done done) {
    if (!selectedId_ && list_.pages().empty()) {
        if (done) done();
        return;
    }
    list_.loadInbox([this, fetched = detailFetches_, done = std::move(done)] {
        if (selectedId_ && detailFetches_ == fetched) return loadDetail(done);
        if (done) done();
    });
}

// Each action's progress and outcome are kept for the request it was sent for, whichever request
// is selected when its answer comes.
void ReviewerInboxRequestModel::respond(bool accept, Done done) {
    if (!showsSelected() || responding()) return;
    clearActionError();
    const std::string id = *selectedId_;
    updateAction(id, [](Action& a) { a.responding = true; });
    inbox_work::run<bool>(
        this, pool_, stop_.get_token(),
        [reviews = reviews_, id, accept](std::stop_token stop) {
            reviews->respondToReviewRequest(id, accept, stop);
            return true;
        },
        [this, id, accept, session = session_, done = std::move(done)](std::optional<bool> ok,
                                                                       std::exception_ptr) {
            const auto finish = [this, id, done] {
                updateAction(id, [](Action& a) { a.responding = false; });
                if (done) done();
            };
            if (!ok || session != session_) {
                // The outcome of an earlier session's request is not this one's to tell.
                if (!ok && session == session_)
                    setActionError(id, accept ? "Accept failed — try again." : "Decline failed — try again.");
                return finish();
            }
            // The decline step shown is this request's only while it is still the selected one.
            if (selectedId_ == std::optional<std::string>(id)) setConfirmingDecline(false);
            list_.loadInbox([this, finish] { loadDetail(finish); });
        });
}

void ReviewerInboxRequestModel::publish(Done done) {
    if (!showsSelected() || !canPublish() || publishing()) return;
    clearActionError();
    const std::string id = *selectedId_;
    updateAction(id, [](Action& a) { a.publishing = true; });
    inbox_work::run<bool>(
        this, pool_, stop_.get_token(),
        [reviews = reviews_, id, rating = draftRating(),
         body = text::trimmed(draftBody())](std::stop_token stop) {
            reviews->publishConceptReview(id, rating, body, stop);
            return true;
        },
        [this, id, rating = draftRating(), body = draftBody(), session = session_, done = std::move(done)](
            std::optional<bool> ok, std::exception_ptr error) {
            const auto finish = [this, id, done] {
                updateAction(id, [](Action& a) { a.publishing = false; });
                if (done) done();
            };
            if (!ok || session != session_) {
                if (!ok && session == session_)
                    setActionError(id, failureText(error, "Publish failed — try again.",
                                                   "Publish failed — check your connection."));
                return finish();
            }
            // The published text leaves its request's editor; what was typed since stays.
            updateDraft(id, [rating, &body](Draft& d) {
                if (d.rating != rating || d.body != body) return;
                d.rating = 0;
                d.body.clear();
            });
            list_.loadInbox([this, finish] { loadDetail(finish); });
        });
}

void ReviewerInboxRequestModel::sendComment(Done done) {
    if (!canSendComment() || commentSending()) return;
    clearActionError();
    const std::string id = *selectedId_;
    updateAction(id, [](Action& a) { a.commentSending = true; });
    inbox_work::run<bool>(
        this, pool_, stop_.get_token(),
        [reviews = reviews_, reviewId = *detail_->review->id,
         body = text::trimmed(commentDraft())](std::stop_token stop) {
            reviews->postReviewComment(reviewId, body, stop);
            return true;
        },
        [this, id, sent = commentDraft(), session = session_, done = std::move(done)](
            std::optional<bool> ok, std::exception_ptr error) {
            const auto finish = [this, id, done] {
                updateAction(id, [](Action& a) { a.commentSending = false; });
                if (done) done();
            };
            if (!ok || session != session_) {
                if (!ok && session == session_)
                    setActionError(id, failureText(error, "Couldn't post the comment.",
                                                   "Couldn't post the comment — check your connection."));
                return finish();
            }
            // The sent text leaves its request's field; what was typed since stays.
            updateDraft(id, [&sent](Draft& d) {
                if (d.comment == sent) d.comment.clear();
            });
            loadDetail(finish);
        });
}

void ReviewerInboxRequestModel::startDetailPoll() {
    ++detailPollGeneration_;
    detailTimer_.reset();
    detailPolling_ = true;
    if (!selectedId_) return;
    scheduleDetailPoll();
}

void ReviewerInboxRequestModel::scheduleDetailPoll() {
    const auto generation = detailPollGeneration_;
    detailTimer_ = timers_.makeTimer(kDetailPeriod, false, [this, generation] {
        if (generation != detailPollGeneration_) return;
        if (!selectedId_) return;  // nothing open: the loop ends until something is opened
        loadDetail([this, generation] {
            if (generation == detailPollGeneration_) scheduleDetailPoll();
        });
    });
    detailTimer_->start();
}

void ReviewerInboxRequestModel::stopDetailPoll() {
    ++detailPollGeneration_;
    detailPolling_ = false;
    detailTimer_.reset();
}

ReviewerInboxModels ReviewerInboxModels::make(std::shared_ptr<ExpertReviewAPI> reviews, TimerSource& timers,
                                              QThreadPool* pool, AccountService* accounts) {
    ReviewerInboxModels models;
    models.list = std::make_unique<ReviewerInboxListModel>(ReviewerInboxListModel::Dependencies{
        .reviews = reviews, .timers = timers, .pool = pool, .accounts = accounts});
    models.request = std::make_unique<ReviewerInboxRequestModel>(ReviewerInboxRequestModel::Dependencies{
        .reviews = std::move(reviews), .timers = timers, .list = *models.list, .pool = pool});
    return models;
}

}  // namespace kelvra
