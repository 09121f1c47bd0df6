/*
 * Keeps the reviewer's inbox as one page of requests for each status tab, filled from the backend
 * on pool threads and read by the window through getters and change signals. Tab loads,
 * whole-inbox reloads and the poll all go through loadPage, which replaces or extends a tab's page
 * and passes any failure to its caller. Two counters guard the asynchronous results: session_
 * discards pages asked for under an earlier account, and inboxPollGeneration_ ends poll loops that
 * were stopped or restarted. A change of account empties the pages before the signals go out, so
 * listeners read the new state.
 */
#include "presentation/viewmodels/reviews/reviewer_inbox_list_model.h"

#include <QThreadPool>
#include <set>
#include <utility>

#include "domain/entities/account.h"
#include "domain/entities/backend_error.h"
#include "domain/repositories/expert_review_api.h"
#include "presentation/tasks/timer_source.h"
#include "presentation/viewmodels/accounts/account_service.h"
#include "presentation/viewmodels/reviews/reviewer_inbox_work.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Why a tab did not load, in the backend's words.
std::string inboxFailureReason(const std::exception_ptr& failure) {
    // Rethrowing is how the type behind an exception_ptr is found. The pointer must not be null
    // here; loadInbox calls this only once it holds a failure.
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError& e) {
        return e.userMessage();
    } catch (...) {
        // Not the backend's: nothing more to say than that it failed.
    }
    return BackendError::server(0, {}).userMessage();
}

// Whether the failure is the backend finding nobody signed in: no session, or one that ended.
bool isSignedOut(const std::exception_ptr& failure) {
    // A reload in which every tab loaded passes null, which must not reach rethrow_exception.
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError& e) {
        return e.kind() == BackendError::Kind::unauthenticated;
    } catch (...) {
        // Not the backend's verdict on the session.
    }
    return false;
}

}  // namespace

const char* ReviewerInboxListModel::title(Filter filter) {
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

// The status sent with the tab's fetch; chip() tests for these same four strings.
const char* ReviewerInboxListModel::serverStatus(Filter filter) {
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

// The inverse of title(): an exact, case-sensitive match, so "to do" gives none.
std::optional<ReviewerInboxListModel::Filter> ReviewerInboxListModel::filterNamed(std::string_view name) {
    for (Filter f : kFilters)
        if (name == title(f)) return f;
    return std::nullopt;
}

// The resolution matters only for a completed request: with none, or one not known here, it reads
// plain "REVIEWED". An unknown status is shown in capitals on gray rather than dropped. The last
// argument has no effect.
ReviewerInboxListModel::Chip ReviewerInboxListModel::chip(const std::string& status,
                                                          const std::optional<std::string>& resolution,
                                                          bool) {
    if (status == "pending") return {"NEW", ChipTone::orange};
    if (status == "accepted") return {"IN PROGRESS", ChipTone::blue};
    if (status == "declined") return {"DECLINED", ChipTone::gray};
    if (status == "completed") {
        if (resolution == std::optional<std::string>("satisfied"))
            return {"REVIEWED · SATISFIED", ChipTone::green};
        if (resolution == std::optional<std::string>("not_satisfied"))
            return {"REVIEWED · NOT SATISFIED", ChipTone::red};
        return {"REVIEWED", ChipTone::green};
    }
    return {text::uppercased(status), ChipTone::gray};
}

ReviewerInboxListModel::ReviewerInboxListModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      reviews_(std::move(dependencies.reviews)),
      timers_(dependencies.timers),
      pool_(dependencies.pool ? dependencies.pool : QThreadPool::globalInstance()),
      accounts_(dependencies.accounts) {
    if (!accounts_) return;
    // Taken without a signal, so a later notice that repeats this account is ignored by
    // followSession.
    account_ = signedInAccount();
    lastAccount_ = account_;
    connect(accounts_, &AccountService::loggedInChanged, this, &ReviewerInboxListModel::followSession);
    connect(accounts_, &AccountService::activeEmailChanged, this, &ReviewerInboxListModel::followSession);
}

ReviewerInboxListModel::~ReviewerInboxListModel() {
    // Work under way stops waiting; its results are dropped (the model is gone).
    stop_.request_stop();
}

// Needs accounts_ set: the constructor returns early without it, and followSession is connected
// only when it is there.
std::optional<std::string> ReviewerInboxListModel::signedInAccount() const {
    // Signed in with no active account is only a step of a log-out or a restore.
    if (!accounts_->isLoggedIn()) return std::nullopt;
    return accounts_->activeEmail();
}

// Both account signals land here, and one log-in may raise both; comparing with account_ lets only
// a real change through. For example, A logging out and returning gives anotherAccount false both
// times, while A logging out and B logging in gives true at B, because lastAccount_ still holds A.
void ReviewerInboxListModel::followSession() {
    const std::optional<std::string> account = signedInAccount();
    const auto same = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
        return a.has_value() == b.has_value() && (!a || sameEmail(*a, *b));
    };
    if (same(account, account_)) return;
    const bool another = account && !same(account, lastAccount_);
    account_ = account;
    if (account) lastAccount_ = account;
    ++session_;  // what the earlier session still loads lands nowhere
    pages_.clear();
    // A reload cut off by the session change returns before its own setLoading(false), so the flag
    // is cleared here.
    loading_ = false;
    signedOut_ = !account;
    refreshError_ = signedOut_ ? std::optional<std::string>(kSignedOutText) : std::nullopt;
    emit sessionReset(another);
    emit pagesChanged();
    emit changed();
    // Restarting raises the poll generation, so the previous session's loop cannot go on beside
    // the new one.
    if (account && inboxPolling_) startInboxPoll();
}

void ReviewerInboxListModel::setFilter(Filter filter) {
    if (filter_ == filter) return;
    filter_ = filter;
    emit changed();
}

void ReviewerInboxListModel::setLoading(bool on) {
    if (loading_ == on) return;
    loading_ = on;
    emit changed();
}

bool ReviewerInboxListModel::holds(const std::string& requestId) const {
    for (const auto& [f, page] : pages_)
        for (const auto& item : page.items)
            if (item.id == requestId) return true;
    return false;
}

// Adds the backend's totals, not the rows held: 37 to do with 20 loaded, and 3 in writing, give
// 40. A tab not loaded yet adds nothing.
std::int64_t ReviewerInboxListModel::openCount() const {
    std::int64_t count = 0;
    for (Filter filter : {Filter::todo, Filter::writing})
        if (const auto it = pages_.find(filter); it != pages_.end()) count += it->second.total;
    return count;
}

std::vector<ReviewInboxItem> ReviewerInboxListModel::filteredItems() const {
    const auto it = pages_.find(filter_);
    return it == pages_.end() ? std::vector<ReviewInboxItem>{} : it->second.items;
}

// With 20 rows held of 45 there is more to load; a tab that has no page yet answers false.
bool ReviewerInboxListModel::canLoadMore() const {
    const auto it = pages_.find(filter_);
    return it != pages_.end() && static_cast<std::int64_t>(it->second.items.size()) < it->second.total;
}

// The failure is not passed on, and refreshError_ and loading_ stay as they are.
void ReviewerInboxListModel::loadTab(Filter filter, bool reset, Done done) {
    loadPage(filter, reset, [done = std::move(done)](std::exception_ptr) {
        if (done) done();
    });
}

void ReviewerInboxListModel::loadPage(Filter filter, bool reset, Ended ended) {
    const auto existing = pages_.find(filter);
    // Rows already held set where the next page starts: 20 held asks from offset 20. A reset, or a
    // tab without a page, starts from 0.
    const std::int64_t offset =
        reset || existing == pages_.end() ? 0 : static_cast<std::int64_t>(existing->second.items.size());
    inbox_work::run<ReviewInboxPage>(
        this, pool_, stop_.get_token(),
        [reviews = reviews_, status = std::string(serverStatus(filter)), offset](std::stop_token stop) {
            return reviews->fetchReviewInbox(status, kPageSize, offset, stop);
        },
        [this, filter, reset, session = session_, ended = std::move(ended)](
            std::optional<ReviewInboxPage> page, std::exception_ptr failure) {
            // A page of an earlier session is another account's, or nobody's any more.
            if (session != session_) return ended(nullptr);
            if (page) {
                TabPage next;
                next.total = page->total;
                // Looked up again because the tab's page may have changed while the fetch ran.
                const auto it = pages_.find(filter);
                if (!reset && it != pages_.end()) {
                    next.items = it->second.items;
                    std::set<std::string> held;
                    for (const auto& item : next.items) held.insert(item.id);
                    // Requests can shift between two fetches. If one new request pushes the list
                    // down, the page at offset 20 repeats the last row held, and 19 of its 20 rows
                    // are added.
                    for (auto& item : page->items)
                        if (held.insert(item.id).second) next.items.push_back(std::move(item));
                } else {
                    next.items = std::move(page->items);
                }
                // Only the contents of page were moved out; the optional itself still holds a
                // value, so the test below reports success.
                pages_[filter] = std::move(next);
                emit pagesChanged();
                emit changed();
            }
            // A failed tab keeps its page; the reload it belongs to tells the failure.
            ended(page ? std::exception_ptr() : failure);
        });
}

void ReviewerInboxListModel::loadInbox(Done done) {
    setLoading(true);
    // Shared by the four callbacks, which outlive this call; the count must equal the number of
    // kFilters, or the reload would end early or not at all.
    auto left = std::make_shared<int>(4);
    auto firstFailure = std::make_shared<std::exception_ptr>();
    for (Filter filter : kFilters) {
        // A reset load: a tab grown to 40 rows by "Load more" goes back to its first 20.
        loadPage(filter, true,
                 [this, left, firstFailure, session = session_, done](std::exception_ptr failure) {
                     // The first failure to arrive is kept, whichever tab it came from; later ones
                     // are dropped.
                     if (failure && !*firstFailure) *firstFailure = failure;
                     if (--*left > 0) return;
                     // A reload of an earlier session tells nothing of this one.
                     if (session != session_) {
                         // The caller still has to hear of the end: after a log-out the poll's
                         // generation is unchanged, and this call is what schedules its next
                         // round.
                         if (done) done();
                         return;
                     }
                     const bool signedOut = isSignedOut(*firstFailure);
                     std::optional<std::string> error;
                     if (signedOut)
                         error = kSignedOutText;
                     else if (*firstFailure)
                         error = "Couldn't refresh the inbox. " + inboxFailureReason(*firstFailure);
                     // Polls that end the same way as the last one do not raise changed() for the
                     // message again.
                     if (error != refreshError_ || signedOut != signedOut_) {
                         refreshError_ = std::move(error);
                         signedOut_ = signedOut;
                         emit changed();
                     }
                     setLoading(false);
                     emit inboxLoaded();
                     if (done) done();
                 });
    }
}

// Calling this while the poll runs restarts it: the waiting timer is dropped, and a load under way
// from the old loop finds its generation outdated and schedules nothing.
void ReviewerInboxListModel::startInboxPoll() {
    const auto generation = ++inboxPollGeneration_;
    inboxPolling_ = true;
    inboxTimer_.reset();
    loadInbox([this, generation] {
        if (generation == inboxPollGeneration_) scheduleInboxPoll();
    });
}

// Each timer covers one wait, and the next is made only when the load has ended, so the poll never
// overlaps its own loads. A load of 4 s puts the starts 34 s apart.
void ReviewerInboxListModel::scheduleInboxPoll() {
    const auto generation = inboxPollGeneration_;
    inboxTimer_ = timers_.makeTimer(kInboxPeriod, false, [this, generation] {
        if (generation != inboxPollGeneration_) return;
        loadInbox([this, generation] {
            if (generation == inboxPollGeneration_) scheduleInboxPoll();
        });
    });
    inboxTimer_->start();
}

// A load under way is not cancelled and its pages still land; only the next round is called off.
void ReviewerInboxListModel::stopInboxPoll() {
    ++inboxPollGeneration_;
    inboxPolling_ = false;
    inboxTimer_.reset();
}

}  // namespace kelvra
