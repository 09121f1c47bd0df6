#pragma once

// The one store of the signed-in user's notifications: the first page of them and the unread
// count that the bell shows, reloaded every 30 s while a user is signed in, when the application
// becomes active and when the active account changes, and the user's three actions on them.
//
// GUI thread only. Every service call runs on the task runner; its result comes back queued.
// Operations never fail towards the caller: a failure of the service is dropped and the shown
// state stays as it was until a later reload succeeds. The three actions change the local state
// even when the server refused them (the next reload brings back the server's state). An
// operation's `done`, when given, runs on the GUI thread once it has finished (right away when it
// has nothing to do); it is dropped with the store.
//
// Polling is one chained single-shot timer: the next 30 s period starts only once the previous
// round's reload has ended, so rounds never overlap. A round that finds nobody signed in ends the
// polling for good, until startPolling() is called again; destroying the store ends it too.
//
// Accounts: each operation carries the account generation it started under, and
// refreshForAccountSwitch() starts a new one. A fetch or action of a previous account that
// answers after the switch changes nothing, so that account's notifications never show under
// the new one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "domain/entities/notification_item.h"
#include "presentation/tasks/task_group.h"
#include "presentation/viewmodels/main_window/notification_polling.h"

class QThreadPool;

namespace kelvra {

class NotificationService;
class ShellTimer;
class TimerSource;

class NotificationManager final : public NotificationPolling {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{30000};
    static constexpr std::int64_t kPageSize = 30;
    using Done = std::function<void()>;

    struct Dependencies {
        std::shared_ptr<NotificationService> service;
        // Whether the active account is signed in. Its changes reach the store as
        // loggedInChanged() (the container connects the account's own signal).
        std::function<bool()> isLoggedIn;
        // Where the polling period's timers come from.
        TimerSource& timers;
        // Where service calls run; none: the application's global pool.
        QThreadPool* pool = nullptr;
    };

    explicit NotificationManager(Dependencies dependencies, QObject* parent = nullptr);
    ~NotificationManager() override;

    // ---- state; a setter given the current value notifies nobody
    const std::vector<NotificationItem>& items() const { return items_; }
    void setItems(std::vector<NotificationItem> items);
    std::int64_t unreadCount() const { return unreadCount_; }
    void setUnreadCount(std::int64_t count);
    // True while a load() that began with an empty list runs.
    bool isLoading() const { return loading_; }
    void setLoading(bool loading);
    // Whether notifications are available to the user: somebody is signed in.
    bool isAvailable() const;
    // Whether the polling loop runs.
    bool isPolling() const { return pollTimer_ != nullptr; }

    // ---- what the main window drives
    bool isLoggedIn() const override { return isAvailable(); }
    // Starts the loop unless it runs or nobody is signed in. Its first reload comes one period
    // after the start: the caller loads at once itself.
    void startPolling() override;
    // Ends the loop; a reload it had begun may still finish, and nothing follows it.
    void stopPolling() override;
    // The reload with a loading state (raised only while the list is empty). Does not look at
    // the signed-in state.
    void load() override { load(Done{}); }
    void load(Done done);
    // The silent reload of one polling round; nothing when nobody is signed in.
    void refresh(Done done = {});
    // The same when the application becomes active.
    void refreshOnActivation() override { refreshOnActivation(Done{}); }
    void refreshOnActivation(Done done);
    // A newly active account: a new account generation; then, when somebody is signed in, a
    // silent reload and a restart of the polling period from its end. Signed out it changes
    // nothing else (a running loop ends itself at its next round).
    void refreshForAccountSwitch(Done done = {});
    // Only a new account generation: whatever was asked for the previous account changes nothing
    // from now on; the list stays as it is.
    void beginAccountGeneration() { ++generation_; }

    // ---- the user's actions: the server first, then the local rule whatever the server said
    // Marks the record read and counts one unread fewer (never below 0); nothing locally for an
    // unknown or already read id.
    void markRead(const Uuid& id, Done done = {});
    // Marks every record read and the count 0; when nothing is unread (count 0 or less, every
    // record read) nothing happens at all, no server call either.
    void markAllRead(Done done = {});
    // Empties the list and the count.
    void clearAll(Done done = {});

signals:
    void itemsChanged();
    void unreadCountChanged();
    void loadingChanged();

private:
    // One fetch of page 1: its page is shown when it succeeded under the current account; then
    // `after` runs in every case.
    void fetchFirstPage(std::function<void()> after);
    // One action: the server call, then `local` when still under the same account, then `done`.
    void act(std::function<void(NotificationService&, std::stop_token)> call, std::function<void()> local,
             Done done);
    void applyPage(NotificationPage page);
    void pollRound(std::uint64_t loop);

    std::shared_ptr<NotificationService> service_;
    std::function<bool()> isLoggedIn_;
    TimerSource& timers_;

    std::vector<NotificationItem> items_;
    std::int64_t unreadCount_ = 0;
    bool loading_ = false;

    std::uint64_t generation_ = 0;  // the account generation
    std::uint64_t pollLoop_ = 0;    // the current loop; a round of an ended loop schedules nothing
    std::unique_ptr<ShellTimer> pollTimer_;
    TaskGroup work_;
};

}  // namespace kelvra
