#pragma once
// Asking a consultant for a paid review of one concept: the consultants suggested for it (searched
// 0.25 s after the last edit, in pages of 10, the next page asked for as the third card from the
// end comes into view), the chosen one, the author's note, and the submission with its payment
// page. Each page load belongs to its search: a page of an earlier search never lands in a later
// one's list, and a new search takes the chosen consultant away with its card. The payment page from the
// server is offered only when it is an https address (http only to this computer). GUI thread only.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/expert_review.h"

class QThreadPool;

namespace kelvra {

class BrowserAddressPolicy;
class ExpertReviewAPI;
class ShellTimer;
class TimerSource;

class RequestReviewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kPageSize = 10;
    static constexpr std::chrono::milliseconds kSearchPause{250};
    static constexpr const char* kNetworkError = "Network error — check your connection and try again.";

    struct Result {
        std::string requestId;
        std::optional<std::string> paymentUrl;  // only a page the browser may be given
    };

    struct Dependencies {
        std::shared_ptr<ExpertReviewAPI> reviews;
        TimerSource& timers;  // the search pause; must outlive the model
        // Which payment pages may be offered, judged against websiteBase; must outlive the model.
        const BrowserAddressPolicy& addresses;
        std::string websiteBase;      // the service's website (the backend's address)
        QThreadPool* pool = nullptr;  // none: the application's global pool
    };

    RequestReviewModel(Dependencies dependencies, std::string conceptTitle, std::string conceptBody,
                       QObject* parent = nullptr);
    ~RequestReviewModel() override;

    const std::string& conceptTitle() const { return conceptTitle_; }
    const std::string& query() const { return query_; }
    // Restarts the search pause.
    void setQuery(std::string text);
    const std::vector<SuggestedReviewer>& reviewers() const { return reviewers_; }
    bool loading() const { return loading_; }
    bool reachedEnd() const { return reachedEnd_; }
    const std::optional<SuggestedReviewer>& selected() const { return selected_; }
    bool isSelected(const SuggestedReviewer& reviewer) const;
    // Selects the consultant, or deselects it when it is the chosen one.
    void toggle(const SuggestedReviewer& reviewer);
    const std::string& note() const { return note_; }
    void setNote(std::string text);
    bool submitting() const { return submitting_; }
    const std::optional<Result>& result() const { return result_; }
    const std::optional<std::string>& errorMessage() const { return errorMsg_; }

    // The empty list's text once the search has ended with nothing.
    std::string emptyText() const;
    std::string websiteHost() const;
    // The tracking page of the result: the request id only as one plain path segment.
    std::string trackingAddress() const;

    // The sheet is shown: the first search starts after the pause.
    void appeared();
    // The card at `index` came into view: the third from the end asks for the next page.
    void cardAppeared(std::size_t index);
    void loadMore(bool reset);
    void submit();

signals:
    void changed();

private:
    void search();

    std::shared_ptr<ExpertReviewAPI> reviews_;
    TimerSource& timers_;
    const BrowserAddressPolicy& addresses_;
    std::string websiteBase_;
    QThreadPool* pool_;
    std::string conceptTitle_, conceptBody_;

    std::string query_;
    std::vector<SuggestedReviewer> reviewers_;
    bool loading_ = false;
    bool reachedEnd_ = false;
    std::optional<SuggestedReviewer> selected_;
    std::string note_;
    bool submitting_ = false;
    std::optional<Result> result_;
    std::optional<std::string> errorMsg_;

    std::uint64_t searchGeneration_ = 0;
    std::unique_ptr<ShellTimer> pause_;
};

}  // namespace kelvra
