/*
 * Keeps a reviewer's inbox: one page list per filter, the opened request with its detail, and the
 * drafts for an answer, a review or a comment. Backend calls go through run(), which works on a
 * thread pool and hands the result back on the GUI thread, so the state needs no lock. A
 * successful answer or review reloads the inbox and then the detail before its busy flag drops; a
 * comment reloads the detail alone. Two polling loops refresh list and detail, and generation
 * counters retire a loop that was stopped or restarted.
 */
#include "presentation/viewmodels/accounts/reviewer_inbox_model.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <set>
#include <utility>

#include "data/backend/review_endpoints.h"
#include "domain/entities/backend_error.h"
#include "presentation/tasks/timer_source.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// The message of a failed publish or comment: the server's own text, else the fallbacks.
std::string failureText(std::exception_ptr error, const std::string& serverFallback,
                        const std::string& otherwise) {
    // Rethrowing is the way to look inside an exception_ptr, which must not be null here; run()
    // sets it whenever the work threw.
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& e) {
        // Only a server-kind error carries text worth showing. Other backend kinds leave the
        // handler without returning and end at `otherwise`, like foreign exceptions.
        if (e.kind() == BackendError::Kind::server) return e.message().empty() ? serverFallback : e.message();
    } catch (...) {
        // Every other failure reads as a connection problem.
    }
    return otherwise;
}

}  // namespace

const char* ReviewerInboxModel::title(Filter filter) {
    switch (filter) {
        case Filter::todo:
            return "To do";
        case Filter::writing:
            return "Writing";
        case Filter::done:
            return "Done";
        case Filter::declined:
            return "Declined";
    }
    return "";
}

// The status word the inbox request is filtered by. It differs from the tab's title: the "Writing"
// tab asks for "accepted".
const char* ReviewerInboxModel::serverStatus(Filter filter) {
    switch (filter) {
        case Filter::todo:
            return "pending";
        case Filter::writing:
            return "accepted";
        case Filter::done:
            return "completed";
        case Filter::declined:
            return "declined";
    }
    return "";
}

std::optional<ReviewerInboxModel::Filter> ReviewerInboxModel::filterNamed(std::string_view name) {
    for (Filter f : kFilters)
        if (name == title(f)) return f;
    return std::nullopt;
}

ReviewerInboxModel::Chip ReviewerInboxModel::chip(const std::string& status,
                                                  const std::optional<std::string>& resolution, bool) {
    if (status == "pending") return {"NEW", ChipTone::orange};
    if (status == "accepted") return {"IN PROGRESS", ChipTone::blue};
    if (status == "declined") return {"DECLINED", ChipTone::gray};
    if (status == "completed") {
        if (resolution == std::optional<std::string>("satisfied"))
            return {"REVIEWED · SATISFIED", ChipTone::green};
        if (resolution == std::optional<std::string>("not_satisfied"))
            return {"REVIEWED · NOT SATISFIED", ChipTone::red};
        // A completed request with no resolution, or one not known here, still counts as reviewed.
        return {"REVIEWED", ChipTone::green};
    }
    // A status not known here stays visible instead of vanishing: "expired" would show as a gray
    // "EXPIRED".
    return {text::uppercased(status), ChipTone::gray};
}

ReviewerInboxModel::ReviewerInboxModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      client_(std::move(dependencies.client)),
      timers_(dependencies.timers),
      pool_(dependencies.pool ? dependencies.pool : QThreadPool::globalInstance()) {}

ReviewerInboxModel::~ReviewerInboxModel() {
    // Work under way stops waiting; its results are dropped (the model is gone).
    stop_.request_stop();
}

// Runs `work` on the pool and `then` on the GUI thread with either a value or an error, never
// both. `work` must capture copies rather than the model, which may be destroyed while it runs.
// `then` may use the model freely, but is skipped once the model is gone, and so is any `done` it
// carries.
template <class T, class Work>
void ReviewerInboxModel::run(Work work, std::function<void(std::optional<T>, std::exception_ptr)> then) {
    QPointer<ReviewerInboxModel> self(this);
    pool_->start([self, stop = stop_.get_token(), work = std::move(work), then = std::move(then)]() mutable {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            // The token lets the destructor interrupt a waiting request. An interruption that
            // throws is caught below like any failure.
            value.emplace(work(stop));
        } catch (...) {
            error = std::current_exception();
        }
        // Back on the GUI thread, where the guard is read.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, then = std::move(then), value = std::move(value), error]() mutable {
                if (self) then(std::move(value), error);
            },
            Qt::QueuedConnection);
    });
}

// Emits changed() only for a real difference, so setting the same value again, as polling often
// does, causes no repaint.
template <class T>
void ReviewerInboxModel::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
}

void ReviewerInboxModel::setFilter(Filter filter) {
    assign(filter_, filter);
}
void ReviewerInboxModel::setDraftRating(int rating) {
    assign(draftRating_, rating);
}
void ReviewerInboxModel::setDraftBody(std::string body) {
    assign(draftBody_, std::move(body));
}
void ReviewerInboxModel::setCommentDraft(std::string text) {
    assign(commentDraft_, std::move(text));
}
void ReviewerInboxModel::setConfirmingDecline(bool on) {
    assign(confirmingDecline_, on);
}
void ReviewerInboxModel::setLoading(bool on) {
    assign(loading_, on);
}
void ReviewerInboxModel::setError(std::optional<std::string> message) {
    assign(errorMsg_, std::move(message));
}

// An equal detail, the usual result of a poll, emits nothing. Otherwise detailChanged() goes out
// before changed(), with the new detail already in place for both.
void ReviewerInboxModel::setDetail(std::optional<ReviewDetail> detail) {
    if (detail_ == detail) return;
    detail_ = std::move(detail);
    emit detailChanged();
    emit changed();
}

std::vector<ReviewInboxItem> ReviewerInboxModel::filteredItems() const {
    const auto it = pages_.find(filter_);
    return it == pages_.end() ? std::vector<ReviewInboxItem>{} : it->second.items;
}

bool ReviewerInboxModel::canLoadMore() const {
    const auto it = pages_.find(filter_);
    // Compares the rows held with the total the server last reported: 20 held of 45 means more, 45
    // of 45 does not. A tab that was never loaded has nothing to continue.
    return it != pages_.end() && static_cast<std::int64_t>(it->second.items.size()) < it->second.total;
}

bool ReviewerInboxModel::canPublish() const {
    // Counts user-perceived characters after trimming, so blanks around the text don't help to
    // reach 20, and an emoji built from several code points counts once.
    return draftRating_ >= 1 && text::graphemeCount(text::trimmed(draftBody_)) >= 20;
}

// sendComment() dereferences the detail, its review and the review's id relying on this check, so
// all three tests must stay.
bool ReviewerInboxModel::canSendComment() const {
    return text::graphemeCount(text::trimmed(commentDraft_)) >= 2 && detail_ && detail_->review &&
           detail_->review->id.has_value();
}

void ReviewerInboxModel::open(const std::string& requestId) {
    assign(selectedId_, std::optional<std::string>(requestId));
    setConfirmingDecline(false);
    loadDetail();
    // Restarts the wait, so the next poll comes a full period after this load was started and a
    // loop left from the previous request ends.
    if (detailPolling_) startDetailPoll();
}

void ReviewerInboxModel::loadTab(Filter filter, bool reset, Done done) {
    const auto existing = pages_.find(filter);
    // Loading more continues after the rows already held: with 20 held the offset is 20. A reset
    // or a first load starts at 0.
    const std::int64_t offset =
        reset || existing == pages_.end() ? 0 : static_cast<std::int64_t>(existing->second.items.size());
    run<ReviewInboxPage>(
        [client = client_, status = std::string(serverStatus(filter)), offset](std::stop_token stop) {
            return ReviewEndpoints(client).fetchReviewInbox(status, kPageSize, offset, stop);
        },
        [this, filter, reset, done = std::move(done)](std::optional<ReviewInboxPage> page,
                                                      std::exception_ptr) {
            if (page) {
                TabPage next;
                next.total = page->total;
                const auto it = pages_.find(filter);
                if (!reset && it != pages_.end()) {
                    next.items = it->second.items;
                    // The list can shift on the server between two pages. If one request is added
                    // on top after 20 were loaded, the page at offset 20 begins with the row
                    // already held as the 20th; the set of ids drops it.
                    std::set<std::string> held;
                    for (const auto& item : next.items) held.insert(item.id);
                    for (auto& item : page->items)
                        if (held.insert(item.id).second) next.items.push_back(std::move(item));
                } else {
                    next.items = std::move(page->items);
                }
                pages_[filter] = std::move(next);
                emit pagesChanged();
                emit changed();
            }
            // A failed tab keeps its page; nothing is reported.
            if (done) done();
        });
}

void ReviewerInboxModel::loadInbox(Done done) {
    setLoading(true);
    // Counts down the tabs still loading and must equal the number of entries in kFilters: a
    // larger start would leave the loading flag on for good, a smaller one would finish early. A
    // plain int is enough because the callbacks all run on the GUI thread.
    auto left = std::make_shared<int>(4);
    for (Filter filter : kFilters) {
        loadTab(filter, true, [this, left, done] {
            // Failed tabs count down too, as loadTab() calls its callback either way. Only the
            // last one goes on, so `done` runs once.
            if (--*left > 0) return;
            setLoading(false);
            setError(std::nullopt);
            // A selected request that is in none of the held pages is closed together with its
            // detail. A tab that failed to load is searched with its earlier page.
            if (selectedId_) {
                bool found = false;
                for (const auto& [f, page] : pages_)
                    for (const auto& item : page.items) found = found || item.id == *selectedId_;
                if (!found) {
                    assign(selectedId_, std::optional<std::string>());
                    setDetail(std::nullopt);
                }
            }
            if (done) done();
        });
    }
}

// `done` runs in every case: at once when nothing is open, otherwise after success, failure or an
// answer that is no longer wanted. Callers rely on this to clear their busy flags.
void ReviewerInboxModel::loadDetail(Done done) {
    if (!selectedId_) {
        if (done) done();
        return;
    }
    assign(detailLoading_, true);
    const std::string id = *selectedId_;
    run<ReviewDetail>(
        [client = client_, id](std::stop_token stop) {
            return ReviewEndpoints(client).fetchReviewDetail(id, stop);
        },
        [this, id, done = std::move(done)](std::optional<ReviewDetail> detail, std::exception_ptr) {
            assign(detailLoading_, false);
            // An answer for a request that is no longer open is not shown.
            if (selectedId_ == std::optional<std::string>(id)) {
                if (detail) {
                    setDetail(std::move(detail));
                    setError(std::nullopt);
                } else {
                    // The detail shown before stays; only the message changes.
                    setError("Couldn't load this request — will retry.");
                }
            }
            if (done) done();
        });
}

void ReviewerInboxModel::refreshOnActivation(Done done) {
    // Nothing was opened or loaded yet, so there is nothing to refresh.
    if (!selectedId_ && pages_.empty()) {
        if (done) done();
        return;
    }
    loadInbox([this, done = std::move(done)] {
        // Looked at only after the inbox has loaded, since that load may have closed the selected
        // request.
        if (selectedId_) return loadDetail(done);
        if (done) done();
    });
}

void ReviewerInboxModel::respond(bool accept, Done done) {
    // A refused call returns without running `done`, so a caller must not wait for it. publish()
    // and sendComment() do the same.
    if (!selectedId_ || responding_) return;
    assign(responding_, true);
    run<bool>(
        [client = client_, id = *selectedId_, accept](std::stop_token stop) {
            ReviewEndpoints(client).respondToReviewRequest(id, accept, stop);
            // run() reports success by the presence of a value, so work without a result returns
            // true; an empty `ok` means it threw.
            return true;
        },
        [this, accept, done = std::move(done)](std::optional<bool> ok, std::exception_ptr) {
            if (!ok) {
                setError(accept ? "Accept failed — try again." : "Decline failed — try again.");
                assign(responding_, false);
                if (done) done();
                return;
            }
            setConfirmingDecline(false);
            loadInbox([this, done] {
                // If the inbox load closed the request, loadDetail() calls back at once, so
                // responding_ is cleared on that path too.
                loadDetail([this, done] {
                    assign(responding_, false);
                    if (done) done();
                });
            });
        });
}

void ReviewerInboxModel::publish(Done done) {
    if (!selectedId_ || !canPublish() || publishing_) return;
    assign(publishing_, true);
    run<bool>(
        [client = client_, id = *selectedId_, rating = draftRating_,
         body = text::trimmed(draftBody_)](std::stop_token stop) {
            ReviewEndpoints(client).publishConceptReview(id, rating, body, stop);
            return true;
        },
        [this, done = std::move(done)](std::optional<bool> ok, std::exception_ptr error) {
            if (!ok) {
                setError(failureText(error, "Publish failed — try again.",
                                     "Publish failed — check your connection."));
                assign(publishing_, false);
                if (done) done();
                return;
            }
            // The drafts are emptied only after success; a failed publish keeps them for another
            // try.
            setDraftRating(0);
            setDraftBody({});
            loadInbox([this, done] {
                loadDetail([this, done] {
                    assign(publishing_, false);
                    if (done) done();
                });
            });
        });
}

void ReviewerInboxModel::sendComment(Done done) {
    if (!canSendComment() || commentSending_) return;
    assign(commentSending_, true);
    run<bool>(
        [client = client_, reviewId = *detail_->review->id,
         body = text::trimmed(commentDraft_)](std::stop_token stop) {
            ReviewEndpoints(client).postReviewComment(reviewId, body, stop);
            return true;
        },
        [this, done = std::move(done)](std::optional<bool> ok, std::exception_ptr error) {
            if (!ok) {
                setError(failureText(error, "Couldn't post the comment.",
                                     "Couldn't post the comment — check your connection."));
                assign(commentSending_, false);
                if (done) done();
                return;
            }
            setCommentDraft({});
            loadDetail([this, done] {
                assign(commentSending_, false);
                if (done) done();
            });
        });
}

void ReviewerInboxModel::startInboxPoll() {
    // A new generation makes callbacks of an earlier loop fail their comparison, so two starts in
    // a row leave one loop running.
    const auto generation = ++inboxPollGeneration_;
    inboxPolling_ = true;
    inboxTimer_.reset();
    loadInbox([this, generation] {
        if (generation == inboxPollGeneration_) scheduleInboxPoll();
    });
}

// Each round plans the next one only when its load has ended, so slow answers don't pile up and
// the period counts from the end of a load. That ending arrives through the event queue, so the
// timer is not replaced inside its own callback.
void ReviewerInboxModel::scheduleInboxPoll() {
    const auto generation = inboxPollGeneration_;
    inboxTimer_ = timers_.makeTimer(kInboxPeriod, false, [this, generation] {
        if (generation != inboxPollGeneration_) return;
        loadInbox([this, generation] {
            if (generation == inboxPollGeneration_) scheduleInboxPoll();
        });
    });
    inboxTimer_->start();
}

void ReviewerInboxModel::startDetailPoll() {
    const auto generation = ++detailPollGeneration_;
    detailTimer_.reset();
    // Set before the selection is checked: with nothing open no timer starts, but open() sees the
    // flag and starts the loop later.
    detailPolling_ = true;
    if (!selectedId_) return;
    (void)generation;
    // Unlike the inbox poll this loads nothing at once; the first load comes after one period.
    scheduleDetailPoll();
}

void ReviewerInboxModel::scheduleDetailPoll() {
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

void ReviewerInboxModel::stopPolls() {
    // Dropping the timers alone would not do: a load under way would schedule the next round when
    // it ends. The raised counters prevent that, while the load itself still delivers its result.
    ++inboxPollGeneration_;
    ++detailPollGeneration_;
    inboxPolling_ = false;
    detailPolling_ = false;
    inboxTimer_.reset();
    detailTimer_.reset();
}

}  // namespace kelvra
