/*
 * Changes a board's lock, or opens the board for this run, in two halves: perform() asks the owner
 * and writes the root on a worker, then deliver() applies the outcome to the in-memory session set
 * on the GUI thread. Requests pass through run(), which picks the board's slot. The worker uses
 * Shared and its own copies, not the manager, so it can finish after the manager is gone.
 * Relocking empties the session set without touching the stored roots. Sleep and the periodic
 * check act only once startAutoLock() has set them up.
 */
#include "presentation/viewmodels/shell/lock_manager.h"

#include <exception>
#include <mutex>
#include <optional>

#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/node_info.h"
#include "domain/repositories/authentication_evaluating.h"
#include "domain/usecases/board_library_use_case.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/tasks/timer_source.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/viewmodels/shell/sleep_signal_source.h"
#include "shared/task.h"

namespace kelvra {

// What the work of a call needs; outlives the manager while work is under way.
struct LockManager::Shared {
    std::shared_ptr<const BoardLibraryUseCase> boards;
    std::shared_ptr<DeviceOwnerAuthenticator> authenticator;
    TimeSource* clock = nullptr;
    // Root writes one at a time, so that a superseded call never writes after the call that
    // superseded it.
    std::mutex storeMutex;
};

// What the worker hands to the GUI thread. `authenticated` and `stored` are kept apart because
// deliver() treats a refused check and a failed write differently.
struct LockManager::Outcome {
    Operation operation = Operation::lock;
    Uuid mapId;
    bool authenticated = false;
    bool stored = false;
    std::string message;
};

namespace {

std::string quoted(const std::string& title) {
    return "\u201C" + title + "\u201D";
}

}  // namespace

LockManager::LockManager(std::shared_ptr<const BoardLibraryUseCase> boards,
                         std::shared_ptr<DeviceOwnerAuthenticator> authenticator, TimeSource& clock,
                         ApplicationEvents& events, SleepSignalSource& sleep, TimerSource& timers,
                         std::chrono::seconds inactivityInterval, QObject* parent)
    : BoardLockGate(parent),
      shared_(std::make_shared<Shared>()),
      clock_(clock),
      events_(events),
      sleep_(sleep),
      timers_(timers),
      inactivityInterval_(inactivityInterval),
      lastActivityAt_(clock.now()) {
    shared_->boards = std::move(boards);
    shared_->authenticator = std::move(authenticator);
    shared_->clock = &clock;
}

LockManager::~LockManager() = default;

std::string LockManager::lockReason(const std::string& title) {
    return "Lock " + quoted(title);
}
std::string LockManager::unlockReason(const std::string& title) {
    return "Remove the lock from " + quoted(title);
}
std::string LockManager::sessionUnlockReason(const std::string& title) {
    return "Unlock " + quoted(title) + "?";
}

void LockManager::setLocked(bool locked, const Uuid& mapId, const std::string& title, ResultCompletion done) {
    run(locked ? Operation::lock : Operation::unlock, mapId, title, std::move(done));
}

// The lambda is wrapped in ResultCompletion explicitly to select the other overload. An empty
// `done` is tested inside it, since the wrapper itself is not empty.
void LockManager::setLocked(bool locked, const Uuid& mapId, const std::string& title, Completion done) {
    setLocked(locked, mapId, title, ResultCompletion([done = std::move(done)](const Result& result) {
                  if (done) done(result.done);
              }));
}

void LockManager::requestSessionUnlock(const Uuid& mapId, const std::string& title, ResultCompletion done) {
    run(Operation::sessionUnlock, mapId, title, std::move(done));
}

void LockManager::run(Operation operation, const Uuid& mapId, const std::string& title,
                      ResultCompletion done) {
    std::string reason = operation == Operation::lock     ? lockReason(title)
                         : operation == Operation::unlock ? unlockReason(title)
                                                          : sessionUnlockReason(title);
    // The first call on a board creates an empty pointer here, which the next line fills. The slot
    // then stays in the map, because a later call can supersede an earlier one only through the
    // same slot.
    std::unique_ptr<TaskSlot>& slot = slots_[mapId];
    if (!slot) slot = std::make_unique<TaskSlot>();
    slot->start(
        this,
        [shared = shared_, operation, mapId, reason = std::move(reason)](std::stop_token stop) {
            return perform(*shared, operation, mapId, reason, stop);
        },
        [this, done = std::move(done)](TaskResult<Outcome> result) {
            // Superseded by a later call on the board: that call speaks for it.
            if (result.cancelled()) return;
            deliver(std::move(result).value(), done);
        });
}

LockManager::Outcome LockManager::perform(Shared& shared, Operation operation, const Uuid& mapId,
                                          const std::string& reason, const std::stop_token& stop) {
    Outcome outcome;
    outcome.operation = operation;
    outcome.mapId = mapId;
    try {
        // A missing authenticator counts as a refusal. The message stays empty then, as it does
        // when the owner refuses; only a check that throws leaves a text.
        outcome.authenticated = shared.authenticator && shared.authenticator->authenticate(reason);
    } catch (const std::exception& e) {
        outcome.message = std::string(kCheckFailedPrefix) + e.what();
    } catch (...) {
        outcome.message = std::string(kCheckFailedPrefix) + "unknown error";
    }
    if (!outcome.authenticated) return outcome;

    // Taken after the authentication, so a prompt left open for one board does not hold up the
    // writes of another.
    std::lock_guard lock(shared.storeMutex);
    // Checked with the mutex held, so a call superseded while it waited for its turn stops before
    // writing. It stands outside the try blocks: inside one, the catch-all would turn the
    // cancellation into a "could not be saved" message.
    throwIfCancelled(stop);
    try {
        const TimePoint now = shared.clock->now();
        const bool found = shared.boards->changeRoot(mapId, [&](NodeInfo& root) {
            switch (operation) {
                case Operation::lock:
                    root.isLocked = true;
                    root.lockSetAt = now;
                    root.lastUnlockedAt.reset();
                    break;
                case Operation::unlock:
                    root.isLocked = false;
                    root.lockSetAt.reset();
                    root.lastUnlockedAt = now;
                    break;
                // Leaves `isLocked` and `lockSetAt` as they are, so the board is still locked in
                // the next run.
                case Operation::sessionUnlock:
                    root.lastUnlockedAt = now;
                    break;
            }
        });
        if (!found) {
            outcome.message = kNotFoundMessage;
            return outcome;
        }
        outcome.stored = true;
    } catch (const std::exception& e) {
        outcome.message = std::string(kNotStoredPrefix) + e.what();
    } catch (...) {
        outcome.message = std::string(kNotStoredPrefix) + "unknown error";
    }
    return outcome;
}

void LockManager::deliver(const Outcome& outcome, const ResultCompletion& done) {
    bool sessionChanged = false;
    // The session set follows the authentication, not the write: an authenticated unlock opens the
    // board for this run even when storing it failed.
    if (outcome.authenticated) {
        lastActivityAt_ = clock_.now();
        // True only when membership really changed: locking a board that was not open, or opening
        // one that already was, gives false.
        sessionChanged = outcome.operation == Operation::lock ? sessionUnlocked_.erase(outcome.mapId) > 0
                                                              : sessionUnlocked_.insert(outcome.mapId).second;
    }
    Result result;
    if (outcome.operation == Operation::sessionUnlock) {
        // The board opens for this run whether or not the unlock time could be noted.
        result.done = outcome.authenticated;
        if (!result.done) result.message = outcome.message;
    } else {
        result.done = outcome.authenticated && outcome.stored;
        result.message = outcome.message;
    }
    // Observers are told after the session set has its new content and before `done` runs, so a
    // slot that reads the set sees the final state.
    if (sessionChanged) emit sessionUnlockedMapIdsChanged();
    const bool lockStored = outcome.operation != Operation::sessionUnlock && result.done;
    // One emission covers both reasons: a stored unlock that also adds the board to the session
    // set fires this once.
    if (sessionChanged || lockStored) emit locksChanged();
    // Skipped when the owner was not authenticated, as no change was attempted then.
    if (outcome.authenticated && !outcome.stored && outcome.operation != Operation::sessionUnlock)
        emit lockChangeFailed(QString::fromStdString(result.message));
    if (done) done(result);
}

void LockManager::tellSessionChanged() {
    emit sessionUnlockedMapIdsChanged();
    emit locksChanged();
}

// Setting an equal set is silent, unlike relockAll(), which tells observers regardless.
void LockManager::setSessionUnlockedMapIds(std::set<Uuid> ids) {
    if (ids == sessionUnlocked_) return;
    sessionUnlocked_ = std::move(ids);
    tellSessionChanged();
}

void LockManager::startAutoLock() {
    if (autoLockStarted_) return;
    autoLockStarted_ = true;
    connect(&sleep_, &SleepSignalSource::willSleep, this, &LockManager::relockAll);
    connect(&events_, &ApplicationEvents::didBecomeActive, this, [this] { lastActivityAt_ = clock_.now(); });
    // The timer repeats, and the answer of the check is dropped because relockDueToInactivity()
    // does its own signalling.
    autoLockTimer_ = timers_.makeTimer(std::chrono::duration_cast<std::chrono::milliseconds>(kCheckPeriod),
                                       true, [this] { relockDueToInactivity(); });
    autoLockTimer_->start();
}

void LockManager::relockAll() {
    sessionUnlocked_.clear();
    tellSessionChanged();
}

bool LockManager::relockDueToInactivity() {
    // Reaching the interval exactly is enough. With 1800 s and a check every 60 s, checks that
    // find 1770 s and then 1830 s elapsed relock at the second one, so relocking can come up to
    // about one period late.
    if (clock_.now() - lastActivityAt_ < inactivityInterval_) return false;
    if (sessionUnlocked_.empty()) return false;
    sessionUnlocked_.clear();
    tellSessionChanged();
    return true;
}

}  // namespace kelvra
