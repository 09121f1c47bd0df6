/*
 * Finds consultants for one concept page by page and sends the concept to the chosen one for
 * review. An edit of the query starts a pause, its end starts a new search, and the search loads
 * the first page; later pages follow as the cards scroll into view. Backend calls run on a pool
 * with copies of what they need, and their outcomes come back to the GUI thread, where the model's
 * fields change. A generation number ties each page to its search, while the loading and
 * submitting flags keep a second call of the same kind from starting.
 */
#include "presentation/viewmodels/reviews/request_review_model.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/repositories/browser_address_policy.h"
#include "domain/repositories/expert_review_api.h"
#include "presentation/tasks/timer_source.h"
#include "presentation/viewmodels/reviews/reviewer_settings_view_model.h"
#include "shared/address_parts.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Runs `work` on the pool and `then` on the GUI thread, unless the model is gone by then.
template <class Work, class Then>
void runOnPool(QThreadPool* pool, QPointer<QObject> owner, Work work, Then then) {
    // The work runs off the GUI thread and may outlive the model, so it must hold copies and never
    // touch the model itself.
    pool->start([owner, work = std::move(work), then = std::move(then)]() mutable {
        auto outcome = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [owner, then = std::move(then), outcome = std::move(outcome)]() mutable {
                // Checked on the GUI thread, where the model lives, so it cannot vanish between
                // this check and the call.
                if (owner) then(std::move(outcome));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace

RequestReviewModel::RequestReviewModel(Dependencies dependencies, std::string conceptTitle,
                                       std::string conceptBody, QObject* parent)
    : QObject(parent),
      reviews_(std::move(dependencies.reviews)),
      timers_(dependencies.timers),
      addresses_(dependencies.addresses),
      websiteBase_(std::move(dependencies.websiteBase)),
      pool_(dependencies.pool ? dependencies.pool : QThreadPool::globalInstance()),
      conceptTitle_(std::move(conceptTitle)),
      conceptBody_(std::move(conceptBody)) {}

RequestReviewModel::~RequestReviewModel() = default;

void RequestReviewModel::setQuery(std::string text) {
    if (text == query_) return;
    query_ = std::move(text);
    emit changed();
    appeared();
}

// Each call replaces the held timer with a fresh one-shot, so the pause counts from the latest
// edit.
void RequestReviewModel::appeared() {
    pause_ = timers_.makeTimer(kSearchPause, false, [this] { search(); });
    pause_->start();
}

// The order matters: the generation rises before loadMore captures it, and the loading flag is
// cleared first, or loadMore would return at once.
void RequestReviewModel::search() {
    ++searchGeneration_;
    reviewers_.clear();
    // The chosen consultant leaves with its card: nothing is sent to a consultant no longer shown.
    selected_.reset();
    reachedEnd_ = false;
    loading_ = false;  // a load of the earlier search no longer counts
    emit changed();
    loadMore(true);
}

// Compares ids only, so a fresh copy of the same consultant from another page load still counts as
// chosen.
bool RequestReviewModel::isSelected(const SuggestedReviewer& reviewer) const {
    return selected_ && selected_->userId == reviewer.userId;
}

void RequestReviewModel::toggle(const SuggestedReviewer& reviewer) {
    if (isSelected(reviewer))
        selected_.reset();
    else
        selected_ = reviewer;
    emit changed();
}

void RequestReviewModel::setNote(std::string text) {
    if (text == note_) return;
    note_ = std::move(text);
    emit changed();
}

// With 10 cards loaded, index 7 triggers the next page; lists of fewer than three cards never do,
// which also keeps the unsigned subtraction from wrapping.
void RequestReviewModel::cardAppeared(std::size_t index) {
    if (reviewers_.size() >= 3 && index == reviewers_.size() - 3) loadMore(false);
}

void RequestReviewModel::loadMore(bool reset) {
    if (loading_) return;
    if (!reset && reachedEnd_) return;
    loading_ = true;
    emit changed();
    // The next page starts after the cards already held: with 20 loaded, the offset is 20.
    const std::int64_t offset = reset ? 0 : static_cast<std::int64_t>(reviewers_.size());
    const std::uint64_t generation = searchGeneration_;
    runOnPool(
        pool_, QPointer<QObject>(this),
        [reviews = reviews_, text = conceptTitle_ + " " + conceptBody_, query = query_, offset] {
            try {
                return reviews->suggestReviewers(text, query, kPageSize, offset);
            } catch (...) {
                // Every failure counts as an empty page; nothing is shown.
                return std::vector<SuggestedReviewer>{};
            }
        },
        [this, reset, generation](std::vector<SuggestedReviewer> page) {
            // Returns without clearing the loading flag, which by now belongs to the later search.
            if (generation != searchGeneration_) return;  // a page of an earlier search
            // A full last page does not end the list; the empty page after it does. A failed load
            // also comes back empty, so scrolling asks no further until a new search.
            const bool shortPage = static_cast<std::int64_t>(page.size()) < kPageSize;
            if (reset)
                reviewers_ = std::move(page);
            else
                reviewers_.insert(reviewers_.end(), std::make_move_iterator(page.begin()),
                                  std::make_move_iterator(page.end()));
            reachedEnd_ = shortPage;
            loading_ = false;
            emit changed();
        });
}

void RequestReviewModel::submit() {
    if (!selected_ || submitting_) return;
    submitting_ = true;
    emit changed();
    std::optional<std::string> noteToSend;
    // A note of blanks alone is sent as none; any other goes out as typed, untrimmed.
    if (!text::trimmed(note_).empty()) noteToSend = note_;
    struct Outcome {
        std::optional<ReviewRequestReceipt> receipt;
        std::string error;
    };
    runOnPool(
        pool_, QPointer<QObject>(this),
        [reviews = reviews_, reviewer = selected_->userId, title = conceptTitle_, body = conceptBody_,
         noteToSend] {
            Outcome out;
            try {
                out.receipt = reviews->submitConceptForReview(reviewer, title, body, noteToSend);
            } catch (const BackendError& e) {
                // The server's own message wins; without one, status 503 reads "Submit failed
                // (HTTP 503)."
                out.error = e.kind() == BackendError::Kind::server
                                ? (e.boundedMessage().empty()
                                       ? "Submit failed (HTTP " + std::to_string(e.status()) + ")."
                                       : e.boundedMessage())
                                : backendFailureText(std::current_exception(), kNetworkError);
            } catch (...) {
                // A rate limit and an unreadable reply say so; anything else reads as the network text.
                out.error = backendFailureText(std::current_exception(), kNetworkError);
            }
            return out;
        },
        [this](Outcome outcome) {
            submitting_ = false;
            if (outcome.receipt) {
                Result result{outcome.receipt->requestId, std::nullopt};
                const auto& url = outcome.receipt->checkoutUrl;
                // A refused payment page is left out, but the result keeps its request id, so the
                // request can still be tracked.
                if (url && addresses_.isBrowsable(*url, websiteBase_)) result.paymentUrl = *url;
                result_ = std::move(result);
            } else {
                errorMsg_ = outcome.error;
            }
            emit changed();
        });
}

// Gives the bare host, without scheme, port or path; a base without a scheme yields an empty text.
std::string RequestReviewModel::websiteHost() const {
    return QUrl(QString::fromStdString(websiteBase_)).host().toStdString();
}

std::string RequestReviewModel::emptyText() const {
    if (!query_.empty()) return "No reviewers match “" + query_ + "”.";
    return "No consultants available yet — they enroll on " + websiteHost() + ".";
}

std::string RequestReviewModel::trackingAddress() const {
    const std::string id = result_ ? result_->requestId : std::string();
    // The id comes from the server, so one that is not a plain segment, or is missing, falls back
    // to the general reviews page.
    if (!id.empty() && ReviewerSettingsViewModel::isPlainSegment(id))
        return joinedAddress(websiteBase_, "reviews/" + id);
    return joinedAddress(websiteBase_, "reviews/");
}

}  // namespace kelvra
