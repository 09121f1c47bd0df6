#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>

#include "presentation/viewmodels/workspace/board_lock_gate.h"
#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

class ApplicationEvents;
class BoardLibraryUseCase;
class DeviceOwnerAuthenticator;
class ShellTimer;
class SleepSignalSource;
class TaskSlot;
class TimeSource;
class TimerSource;

// Board locks. A board's lock lives on its root node (`isLocked`, `lockSetAt`,
// `lastUnlockedAt`); locking, unlocking and opening a locked board for this run (a session
// unlock) each need the owner's authentication. Session unlocks are kept in memory only and
// taken back when the computer sleeps, and at the first check 1800 s or more after the last
// activity (the application becoming active, or a lock, unlock or session unlock that was
// authenticated); input inside the application does not count as activity.
//
// Authentication and the store are reached on a worker (one task slot per board); results come
// back to the GUI thread. A later call on the same board supersedes an earlier one still under
// way: the earlier one stores nothing from then on and its completion is dropped, so the board
// ends in the state of the last call.
//
// It is the library's BoardLockGate: `locksChanged` fires after a lock or unlock was stored and
// whenever the session unlocks change.
class LockManager : public BoardLockGate {
    Q_OBJECT
public:
    // What became of a lock, unlock or session unlock.
    struct Result {
        // Authenticated and stored.
        bool done = false;
        // Why it was not done, for the user; empty when the owner refused or cancelled the check
        // (the prompt has already told them).
        std::string message;

        friend bool operator==(const Result&, const Result&) = default;
    };
    using ResultCompletion = std::function<void(const Result&)>;

    static constexpr std::chrono::seconds kDefaultInactivityInterval{1800};
    static constexpr std::chrono::seconds kCheckPeriod{60};

    static constexpr const char* kNotFoundMessage =
        "This board or its main concept could not be found, so its lock was not changed.";
    static constexpr const char* kNotStoredPrefix = "The lock could not be saved: ";
    static constexpr const char* kCheckFailedPrefix = "The owner check failed: ";

    // The sources must outlive the manager, the clock also the work it started (the run's clock
    // lives as long as the process). Installs nothing until startAutoLock(); the last activity
    // is now.
    LockManager(std::shared_ptr<const BoardLibraryUseCase> boards,
                std::shared_ptr<DeviceOwnerAuthenticator> authenticator, TimeSource& clock,
                ApplicationEvents& events, SleepSignalSource& sleep, TimerSource& timers,
                std::chrono::seconds inactivityInterval = kDefaultInactivityInterval,
                QObject* parent = nullptr);
    ~LockManager() override;

    // The reasons shown by the owner check.
    static std::string lockReason(const std::string& title);
    static std::string unlockReason(const std::string& title);
    static std::string sessionUnlockReason(const std::string& title);

    // Locks (true) or unlocks (false) a board after authentication. Unlocking also opens the
    // board for this run; locking closes it. `done` runs on the GUI thread, unless the manager is
    // gone or a later call on the board superseded this one first: done is false when the owner
    // was not authenticated (nothing changes) and when the change was not stored (board or root
    // missing, the write failed), with the reason.
    void setLocked(bool locked, const Uuid& mapId, const std::string& title, ResultCompletion done);
    // The same, telling only whether it was done; a change that was authenticated but not stored
    // is also told through `lockChangeFailed` with its reason.
    void setLocked(bool locked, const Uuid& mapId, const std::string& title, Completion done) override;

    // Opens a locked board for this run after authentication, leaving its lock in place, and
    // notes the time on its root (a failure to store that time is not reported).
    void requestSessionUnlock(const Uuid& mapId, const std::string& title, ResultCompletion done = {});

    const std::set<Uuid>& sessionUnlockedMapIds() const { return sessionUnlocked_; }
    const std::set<Uuid>& sessionUnlockedBoardIds() const override { return sessionUnlocked_; }
    void setSessionUnlockedMapIds(std::set<Uuid> ids);

    TimePoint lastActivityAt() const { return lastActivityAt_; }

    // Takes session unlocks back on sleep, notes activity when the application becomes active
    // and starts the inactivity check every 60 s; each only once.
    void startAutoLock();
    bool isAutoLockStarted() const { return autoLockStarted_; }

    // Empties the session unlocks (observers are told even when it was empty).
    void relockAll();
    // Takes the session unlocks back when the inactivity interval has passed since the last
    // activity and there are any; answers whether it did. Does not count as activity.
    bool relockDueToInactivity();

signals:
    void sessionUnlockedMapIdsChanged();
    // An authenticated lock or unlock that could not be stored, with the reason for the user.
    void lockChangeFailed(const QString& message);

private:
    enum class Operation { lock, unlock, sessionUnlock };
    struct Shared;
    struct Outcome;

    void run(Operation operation, const Uuid& mapId, const std::string& title, ResultCompletion done);
    void deliver(const Outcome& outcome, const ResultCompletion& done);
    void tellSessionChanged();
    static Outcome perform(Shared& shared, Operation operation, const Uuid& mapId, const std::string& reason,
                           const std::stop_token& stop);

    std::shared_ptr<Shared> shared_;
    TimeSource& clock_;
    ApplicationEvents& events_;
    SleepSignalSource& sleep_;
    TimerSource& timers_;
    std::chrono::seconds inactivityInterval_;
    std::set<Uuid> sessionUnlocked_;
    TimePoint lastActivityAt_;
    std::map<Uuid, std::unique_ptr<TaskSlot>> slots_;  // one per board
    bool autoLockStarted_ = false;
    std::unique_ptr<ShellTimer> autoLockTimer_;
};

}  // namespace kelvra
