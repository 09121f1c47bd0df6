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
// goes through (a load of the list counts only while the request's detail is on show: a request whose
// detail never came keeps saying why).
//
// An accept, decline, publish or comment belongs to the request it was sent for: its progress and
// its failure are kept for that request and read only while it is the selected one, so another
// request picked meanwhile shows its own idle actions, and an answer that comes while another is
// shown waits on its own request. A failure says so until the user acts: tries again, edits a draft
// or leaves the request (loads meanwhile leave the message).
//
// The review (stars and text) and the comment being written are kept per request: a request shows,
// enables and sends only its own, finds it again when it is opened again, and loses it when its own
// publish or comment goes through (unless it was changed while that was under way). When the
// inbox's session ends or another begins, the opened request and the messages go, and the drafts
// too when the new session is another account's. GUI thread only; the network work runs on the
// pool, and nothing lands after the model is gone.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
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
    // A fetch of the selected request's detail is under way.
    bool detailLoading() const { return detailLoading_; }
    // The selected request's message: its action's failure, else its load's.
    std::optional<std::string> errorMessage() const;
    // Why the selected request's detail could not be loaded; none while the last load went through.
    const std::optional<std::string>& loadError() const { return loadError_; }
    // The selected request's accept or decline, or its publish, is under way.
    bool responding() const { return action().responding; }
    bool publishing() const { return action().publishing; }
    // The selected request's drafts (with nothing selected, ones that belong to no request and are
    // never sent); a write changes only them.
    int draftRating() const { return draft().rating; }
    void setDraftRating(int rating);
    const std::string& draftBody() const { return draft().body; }
    void setDraftBody(std::string body);
    bool commentSending() const { return action().commentSending; }
    const std::string& commentDraft() const { return draft().comment; }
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
    // What the user sent for one request and what became of it.
    struct Action {
        bool responding = false;
        bool publishing = false;
        bool commentSending = false;
        std::optional<std::string> failure;  // said until the user acts

        bool operator==(const Action&) const = default;
    };

    // What the user is writing for one request.
    struct Draft {
        int rating = 0;
        std::string body;
        std::string comment;

        bool operator==(const Draft&) const = default;
    };
    using DraftKey = std::optional<std::string>;  // a request's id; none: nothing selected

    void inboxLoaded();
    void sessionReset(bool anotherAccount);
    void setDetail(std::optional<ReviewDetail> detail);
    void setLoadError(std::optional<std::string> message);
    // The selected request's action (an idle one when nothing is under way for it).
    const Action& action() const;
    // Changes the action kept for `requestId`; an idle one without a failure is forgotten.
    void updateAction(const std::string& requestId, const std::function<void(Action&)>& change);
    void setActionError(const std::string& requestId, std::string message);
    // The selected request's draft (an empty one when nothing was typed for it).
    const Draft& draft() const;
    // Changes the draft kept for `key`; an empty one is forgotten.
    void updateDraft(const DraftKey& key, const std::function<void(Draft&)>& change);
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
    std::uint64_t loadingFetch_ = 0;  // the fetch whose end ends detailLoading_: the last one begun
    std::optional<std::string> loadError_;
    std::map<std::string, Action> actions_;  // by request id
    std::uint64_t session_ = 0;  // session changes so far: the outcome of an earlier one is dropped
    std::map<DraftKey, Draft> drafts_;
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
