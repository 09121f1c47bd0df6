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
    if (rating == draftRating_) return;
    clearActionError();
    assign(draftRating_, rating);
}
void ReviewerInboxRequestModel::setDraftBody(std::string body) {
    if (body == draftBody_) return;
    clearActionError();
    assign(draftBody_, std::move(body));
}
void ReviewerInboxRequestModel::setCommentDraft(std::string text) {
    if (text == commentDraft_) return;
    clearActionError();
    assign(commentDraft_, std::move(text));
}
void ReviewerInboxRequestModel::setConfirmingDecline(bool on) {
    assign(confirmingDecline_, on);
}
void ReviewerInboxRequestModel::setError(std::optional<std::string> message) {
    assign(errorMsg_, std::move(message));
}

void ReviewerInboxRequestModel::setLoadError(std::optional<std::string> message) {
    if (!actionFailed_) setError(std::move(message));
}

void ReviewerInboxRequestModel::setActionError(std::string message) {
    actionFailed_ = true;
    setError(std::move(message));
}

void ReviewerInboxRequestModel::clearActionError() {
    if (!actionFailed_) return;
    actionFailed_ = false;
    setError(std::nullopt);
}

void ReviewerInboxRequestModel::setDetail(std::optional<ReviewDetail> detail) {
    if (detail_ == detail) return;
    detail_ = std::move(detail);
    emit detailChanged();
    emit changed();
}

bool ReviewerInboxRequestModel::canPublish() const {
    return draftRating_ >= 1 && text::graphemeCount(text::trimmed(draftBody_)) >= 20;
}

bool ReviewerInboxRequestModel::showsSelected() const {
    // A detail held is always the selected request's: opening another drops it, and an answer for a
    // request no longer selected is never stored.
    return selectedId_ && detail_;
}

bool ReviewerInboxRequestModel::canSendComment() const {
    return text::graphemeCount(text::trimmed(commentDraft_)) >= 2 && showsSelected() && detail_->review &&
           detail_->review->id.has_value();
}

void ReviewerInboxRequestModel::inboxLoaded() {
    setLoadError(std::nullopt);
    if (selectedId_ && !list_.holds(*selectedId_)) {
        assign(selectedId_, std::optional<std::string>());
        setDetail(std::nullopt);
    }
}

void ReviewerInboxRequestModel::sessionReset(bool anotherAccount) {
    ++session_;
    assign(selectedId_, std::optional<std::string>());
    setDetail(std::nullopt);
    actionFailed_ = false;
    setError(std::nullopt);
    setConfirmingDecline(false);
    // Half-written texts wait for their own account's return, never for another account.
    if (!anotherAccount) return;
    assign(draftRating_, 0);
    assign(draftBody_, std::string());
    assign(commentDraft_, std::string());
}

void ReviewerInboxRequestModel::open(const std::string& requestId) {
    clearActionError();
    if (selectedId_ != std::optional<std::string>(requestId)) {
        // Another request: nothing of the one before stays on show or within reach of the actions,
        // and its load's message goes with it.
        setDetail(std::nullopt);
        setError(std::nullopt);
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
    assign(detailLoading_, true);
    ++detailFetches_;
    const std::string id = *selectedId_;
    inbox_work::run<ReviewDetail>(
        this, pool_, stop_.get_token(),
        [reviews = reviews_, id](std::stop_token stop) { return reviews->fetchReviewDetail(id, stop); },
        [this, id, session = session_, done = std::move(done)](std::optional<ReviewDetail> detail,
                                                               std::exception_ptr) {
            assign(detailLoading_, false);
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

void ReviewerInboxRequestModel::respond(bool accept, Done done) {
    if (!showsSelected() || responding_) return;
    clearActionError();
    assign(responding_, true);
    inbox_work::run<bool>(
        this, pool_, stop_.get_token(),
        [reviews = reviews_, id = *selectedId_, accept](std::stop_token stop) {
            reviews->respondToReviewRequest(id, accept, stop);
            return true;
        },
        [this, accept, session = session_, done = std::move(done)](std::optional<bool> ok,
                                                                   std::exception_ptr) {
            if (!ok || session != session_) {
                // The outcome of an earlier session's request is not this one's to tell.
                if (!ok && session == session_)
                    setActionError(accept ? "Accept failed — try again." : "Decline failed — try again.");
                assign(responding_, false);
                if (done) done();
                return;
            }
            setConfirmingDecline(false);
            list_.loadInbox([this, done] {
                loadDetail([this, done] {
                    assign(responding_, false);
                    if (done) done();
                });
            });
        });
}

void ReviewerInboxRequestModel::publish(Done done) {
    if (!showsSelected() || !canPublish() || publishing_) return;
    clearActionError();
    assign(publishing_, true);
    inbox_work::run<bool>(
        this, pool_, stop_.get_token(),
        [reviews = reviews_, id = *selectedId_, rating = draftRating_,
         body = text::trimmed(draftBody_)](std::stop_token stop) {
            reviews->publishConceptReview(id, rating, body, stop);
            return true;
        },
        [this, session = session_, done = std::move(done)](std::optional<bool> ok, std::exception_ptr error) {
            if (!ok || session != session_) {
                if (!ok && session == session_)
                    setActionError(failureText(error, "Publish failed — try again.",
                                               "Publish failed — check your connection."));
                assign(publishing_, false);
                if (done) done();
                return;
            }
            assign(draftRating_, 0);
            assign(draftBody_, std::string());
            list_.loadInbox([this, done] {
                loadDetail([this, done] {
                    assign(publishing_, false);
                    if (done) done();
                });
            });
        });
}

void ReviewerInboxRequestModel::sendComment(Done done) {
    if (!canSendComment() || commentSending_) return;
    clearActionError();
    assign(commentSending_, true);
    inbox_work::run<bool>(
        this, pool_, stop_.get_token(),
        [reviews = reviews_, reviewId = *detail_->review->id,
         body = text::trimmed(commentDraft_)](std::stop_token stop) {
            reviews->postReviewComment(reviewId, body, stop);
            return true;
        },
        [this, session = session_, done = std::move(done)](std::optional<bool> ok, std::exception_ptr error) {
            if (!ok || session != session_) {
                if (!ok && session == session_)
                    setActionError(failureText(error, "Couldn't post the comment.",
                                               "Couldn't post the comment — check your connection."));
                assign(commentSending_, false);
                if (done) done();
                return;
            }
            assign(commentDraft_, std::string());
            loadDetail([this, done] {
                assign(commentSending_, false);
                if (done) done();
            });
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
