#pragma once
// The request opened in the consultant's inbox: its detail, accepting or declining it, the review
// being written and published, the comments under the review, and the last error. The opened
// request is polled every 8 s, each period counted from the end of the previous fetch; the window
// starts and stops the poll.
//
// A detail answer for a request that is no longer the opened one is dropped, and opening another
// request drops the detail of the one before, so the detail shown is always the selected
// request's; accepting, declining and publishing act only on a request whose detail is loaded. After each
// load of the inbox list a request the list no longer holds is closed. A failed load says so until a load
// goes through; a failed accept, decline, publish or comment says so until the user acts: tries again, edits
// a draft or opens a request (loads meanwhile leave the message). When the inbox's session ends or another
// begins, the opened request and the message go, and the drafts too when the new session is another
// account's. GUI thread only; the network work runs on the pool, and nothing lands after the
// model is gone.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "domain/entities/expert_review.h"

class QThreadPool;

namespace kelvra {

class AccountService;
class ExpertReviewAPI;
class ReviewerInboxListModel;
class ShellTimer;
class TimerSource;

class ReviewerInboxRequestModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDetailPeriod{8000};

    using Done = std::function<void()>;

    struct Dependencies {
        std::shared_ptr<ExpertReviewAPI> reviews;
        TimerSource& timers;           // the poll's sleeps; must outlive the model
        ReviewerInboxListModel& list;  // the inbox the requests are opened from; must outlive the model
        QThreadPool* pool = nullptr;   // none: the application's global pool
    };

    explicit ReviewerInboxRequestModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ReviewerInboxRequestModel() override;

    // ---- state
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
    bool canPublish() const;
    bool canSendComment() const;
    // The selected request's detail is loaded: what the pane shows is what the actions act on.
    bool showsSelected() const;

    // ---- operations; each `done` runs on the GUI thread when the operation has ended
    // Opens a request: selects it, leaves the decline step, fetches its detail. Another request than
    // the selected one starts without a detail or a message until its own load ends.
    void open(const std::string& requestId);
    void loadDetail(Done done = {});
    // Nothing without a selection or anything ever loaded; else the inbox, then the detail, unless
    // a detail was fetched meanwhile (a request opened while the inbox loaded is not asked twice).
    void refreshOnActivation(Done done = {});
    void respond(bool accept, Done done = {});
    void publish(Done done = {});
    void sendComment(Done done = {});

    // ---- the poll (the window's): the detail every 8 s after each fetch's end while something
    // is selected.
    void startDetailPoll();
    void stopDetailPoll();
    bool detailPollRunning() const { return detailPolling_; }

signals:
    void changed();
    void detailChanged();

private:
    void inboxLoaded();
    void sessionReset(bool anotherAccount);
    void setDetail(std::optional<ReviewDetail> detail);
    void setError(std::optional<std::string> message);
    // A load's outcome replaces only a load's message; an action's stays until the user acts.
    void setLoadError(std::optional<std::string> message);
    void setActionError(std::string message);
    void clearActionError();
    template <class T>
    void assign(T& field, T value);
    void scheduleDetailPoll();

    std::shared_ptr<ExpertReviewAPI> reviews_;
    TimerSource& timers_;
    ReviewerInboxListModel& list_;
    QThreadPool* pool_;
    std::stop_source stop_;

    std::optional<std::string> selectedId_;
    std::optional<ReviewDetail> detail_;
    bool detailLoading_ = false;
    std::optional<std::string> errorMsg_;
    bool actionFailed_ = false;  // errorMsg_ tells an action's failure
    std::uint64_t session_ = 0;  // session changes so far: the outcome of an earlier one is dropped
    bool responding_ = false;
    bool publishing_ = false;
    int draftRating_ = 0;
    std::string draftBody_;
    bool commentSending_ = false;
    std::string commentDraft_;
    bool confirmingDecline_ = false;

    std::unique_ptr<ShellTimer> detailTimer_;
    bool detailPolling_ = false;
    std::uint64_t detailPollGeneration_ = 0;
    std::uint64_t detailFetches_ = 0;  // fetches of a detail begun so far
};

// The inbox window's two models; the opened request reads the list, so it goes first.
struct ReviewerInboxModels {
    std::unique_ptr<ReviewerInboxListModel> list;
    std::unique_ptr<ReviewerInboxRequestModel> request;

    // `accounts`: the sessions the inbox follows (none: only the backend's answers tell them).
    static ReviewerInboxModels make(std::shared_ptr<ExpertReviewAPI> reviews, TimerSource& timers,
                                    QThreadPool* pool, AccountService* accounts = nullptr);
};

}  // namespace kelvra
