#pragma once
// The consultant's inbox list: the review requests addressed to the signed-in reviewer in four
// tabs by status, the tab shown and "Load more". The tabs are polled every 30 s, each period
// counted from the end of the previous load; the window starts and stops the poll.
//
// "Load more" skips ids the tab already holds. A failed tab keeps its page; a reload of the inbox
// in which any tab failed says so (refreshError) until a reload in which none fails.
//
// Sessions. Given the signed-in accounts, the inbox follows them: when the session ends, or
// another account's begins, every request, count and opened request of the previous one goes at
// once (loads still under way land nowhere); with nobody signed in the inbox is in its signed-out
// state, and a session that begins loads the inbox at once while the poll runs. GUI thread only;
// the network work runs on the pool, and nothing lands after the model is gone.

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

class AccountService;
class ExpertReviewAPI;
class ShellTimer;
class TimerSource;

class ReviewerInboxListModel final : public QObject {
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
    static constexpr std::int64_t kPageSize = 20;

    using Done = std::function<void()>;

    struct Dependencies {
        std::shared_ptr<ExpertReviewAPI> reviews;
        TimerSource& timers;          // the poll's sleeps; must outlive the model
        QThreadPool* pool = nullptr;  // none: the application's global pool
        // The sessions the inbox follows; none: it learns of them only from the backend's
        // answers. Must outlive the model.
        AccountService* accounts = nullptr;
    };

    explicit ReviewerInboxListModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ReviewerInboxListModel() override;

    Filter filter() const { return filter_; }
    void setFilter(Filter filter);
    const std::map<Filter, TabPage>& pages() const { return pages_; }
    bool loading() const { return loading_; }
    // "Couldn't refresh the inbox. " and why, after a reload in which a tab failed; none after
    // one in which every tab answered. Nobody signed in (never, or no longer) reads kSignedOutText.
    const std::optional<std::string>& refreshError() const { return refreshError_; }
    static constexpr const char* kSignedOutText = "Log in to see the review requests sent to you.";
    // Whether the session ended, or the last reload found nobody signed in: the window offers the
    // log-in.
    bool signedOut() const { return signedOut_; }
    bool holds(const std::string& requestId) const;
    // The requests still to be answered or written (the "To do" and "Writing" totals), as of the
    // last page of each.
    std::int64_t openCount() const;

    std::vector<ReviewInboxItem> filteredItems() const;
    bool canLoadMore() const;

    // Each `done` runs on the GUI thread when the load has ended.
    void loadInbox(Done done = {});
    void loadTab(Filter filter, bool reset, Done done = {});

    // The poll (the window's): the inbox now, then every 30 s after each load's end.
    void startInboxPoll();
    void stopInboxPoll();
    bool inboxPollRunning() const { return inboxPolling_; }

signals:
    void changed();
    void pagesChanged();
    // All four tabs answered (each with a page or a failure); before the load's `done`.
    void inboxLoaded();
    // The session ended or another began: nothing of the previous one is listed any more (told
    // before pagesChanged). `anotherAccount`: the session begun is not the last signed-in account's.
    void sessionReset(bool anotherAccount);

private:
    using Ended = std::function<void(std::exception_ptr failure)>;
    void loadPage(Filter filter, bool reset, Ended ended);
    void setLoading(bool on);
    void scheduleInboxPoll();
    void followSession();
    // The active account while its session is established; else none.
    std::optional<std::string> signedInAccount() const;

    std::shared_ptr<ExpertReviewAPI> reviews_;
    TimerSource& timers_;
    QThreadPool* pool_;
    AccountService* accounts_;
    std::stop_source stop_;

    // The session shown, the last account signed in (kept through a sign-out) and the count of
    // session changes, by which loads of an earlier session are told apart.
    std::optional<std::string> account_;
    std::optional<std::string> lastAccount_;
    std::uint64_t session_ = 0;

    Filter filter_ = Filter::todo;
    std::map<Filter, TabPage> pages_;
    bool loading_ = false;
    std::optional<std::string> refreshError_;
    bool signedOut_ = false;

    std::unique_ptr<ShellTimer> inboxTimer_;
    bool inboxPolling_ = false;
    std::uint64_t inboxPollGeneration_ = 0;
};

}  // namespace kelvra
