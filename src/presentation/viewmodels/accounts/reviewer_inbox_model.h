#pragma once
// The consultant's inbox: the review requests addressed to the signed-in reviewer in four tabs by
// status, the opened request's detail, accepting or declining it, publishing the review and
// commenting under it. The tabs are polled every 30 s and the opened request every 8 s, each
// period counted from the end of the previous load; the window starts and stops the polls.
//
// A detail answer for a request that is no longer the opened one is dropped, so the detail
// shown is always the selected request's. "Load more" skips ids the tab already holds. GUI thread
// only; the network work runs on the pool, and nothing lands after the model is gone.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/expert_review.h"

class QThreadPool;

namespace kelvra {

class BackendAPIClient;
class ShellTimer;
class TimerSource;

class ReviewerInboxModel final : public QObject {
    Q_OBJECT
public:
    enum class Filter { todo, writing, done, declined };
    static constexpr Filter kFilters[] = {Filter::todo, Filter::writing, Filter::done, Filter::declined};
    static const char* title(Filter filter);
    static const char* serverStatus(Filter filter);
    static std::optional<Filter> filterNamed(std::string_view title);

    struct TabPage {
        std::vector<ReviewInboxItem> items;
        std::int64_t total = 0;
    };

    enum class ChipTone { orange, blue, gray, green, red };
    struct Chip {
        std::string text;
        ChipTone tone;
        friend bool operator==(const Chip&, const Chip&) = default;
    };
    static Chip chip(const std::string& status, const std::optional<std::string>& resolution, bool review);

    static constexpr std::chrono::milliseconds kInboxPeriod{30000};
    static constexpr std::chrono::milliseconds kDetailPeriod{8000};
    static constexpr std::int64_t kPageSize = 20;

    using Done = std::function<void()>;

    struct Dependencies {
        std::shared_ptr<BackendAPIClient> client;
        TimerSource& timers;          // the polls' sleeps; must outlive the model
        QThreadPool* pool = nullptr;  // none: the application's global pool
    };

    explicit ReviewerInboxModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ReviewerInboxModel() override;

    // ---- state
    Filter filter() const { return filter_; }
    void setFilter(Filter filter);
    const std::map<Filter, TabPage>& pages() const { return pages_; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& selectedId() const { return selectedId_; }
    const std::optional<ReviewDetail>& detail() const { return detail_; }
    bool detailLoading() const { return detailLoading_; }
    const std::optional<std::string>& errorMessage() const { return errorMsg_; }
    bool responding() const { return responding_; }
    bool publishing() const { return publishing_; }
    int draftRating() const { return draftRating_; }
    void setDraftRating(int rating);
    const std::string& draftBody() const { return draftBody_; }
    void setDraftBody(std::string body);
    bool commentSending() const { return commentSending_; }
    const std::string& commentDraft() const { return commentDraft_; }
    void setCommentDraft(std::string text);
    bool confirmingDecline() const { return confirmingDecline_; }
    void setConfirmingDecline(bool on);

    // ---- derived
    std::vector<ReviewInboxItem> filteredItems() const;
    bool canLoadMore() const;
    bool canPublish() const;
    bool canSendComment() const;

    // ---- operations; each `done` runs on the GUI thread when the operation has ended
    // Opens a request: selects it, leaves the decline step, fetches its detail.
    void open(const std::string& requestId);
    void loadInbox(Done done = {});
    void loadTab(Filter filter, bool reset, Done done = {});
    void loadDetail(Done done = {});
    // Nothing without a selection or anything ever loaded; else the inbox, then the detail.
    void refreshOnActivation(Done done = {});
    void respond(bool accept, Done done = {});
    void publish(Done done = {});
    void sendComment(Done done = {});

    // ---- polls (the window's): the inbox now and then every 30 s after each load's end; the
    // detail every 8 s after each fetch's end while something is selected.
    void startInboxPoll();
    void startDetailPoll();
    void stopPolls();
    bool inboxPollRunning() const { return inboxPolling_; }
    bool detailPollRunning() const { return detailPolling_; }

signals:
    void changed();
    void pagesChanged();
    void detailChanged();

private:
    template <class T, class Work>
    void run(Work work, std::function<void(std::optional<T> value, std::exception_ptr error)> then);
    void setLoading(bool on);
    void setDetail(std::optional<ReviewDetail> detail);
    void setError(std::optional<std::string> message);
    template <class T>
    void assign(T& field, T value);
    void scheduleInboxPoll();
    void scheduleDetailPoll();

    std::shared_ptr<BackendAPIClient> client_;
    TimerSource& timers_;
    QThreadPool* pool_;
    std::stop_source stop_;

    Filter filter_ = Filter::todo;
    std::map<Filter, TabPage> pages_;
    bool loading_ = false;
    std::optional<std::string> selectedId_;
    std::optional<ReviewDetail> detail_;
    bool detailLoading_ = false;
    std::optional<std::string> errorMsg_;
    bool responding_ = false;
    bool publishing_ = false;
    int draftRating_ = 0;
    std::string draftBody_;
    bool commentSending_ = false;
    std::string commentDraft_;
    bool confirmingDecline_ = false;

    std::unique_ptr<ShellTimer> inboxTimer_;
    std::unique_ptr<ShellTimer> detailTimer_;
    bool inboxPolling_ = false;
    bool detailPolling_ = false;
    std::uint64_t inboxPollGeneration_ = 0;
    std::uint64_t detailPollGeneration_ = 0;
};

}  // namespace kelvra
