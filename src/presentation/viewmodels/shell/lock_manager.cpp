#include "presentation/viewmodels/shell/lock_manager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <exception>
#include <mutex>
#include <optional>

#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/node_info.h"
#include "domain/repositories/authentication_evaluating.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/viewmodels/shell/sleep_signal_source.h"
#include "presentation/viewmodels/shell/timer_source.h"
#include "shared/task.h"

namespace kelvra {

// What the worker of a call needs; outlives the manager while work is under way.
struct LockManager::Shared {
    std::shared_ptr<GraphRepository> graphs;
    std::shared_ptr<NodeRepository> nodes;
    std::shared_ptr<DeviceOwnerAuthenticator> authenticator;
    TimeSource* clock = nullptr;
    // Store writes of all boards, one at a time; per board the turn of the last call stored.
    std::mutex storeMutex;
    std::map<Uuid, std::uint64_t> storedTurn;
};

struct LockManager::Outcome {
    Operation operation = Operation::lock;
    Uuid mapId;
    std::uint64_t turn = 0;
    bool authenticated = false;
    bool stored = false;
    bool superseded = false;
    std::string message;
};

namespace {

std::string quoted(const std::string& title) { return "\u201C" + title + "\u201D"; }

// The board's root node; nothing when the board or its root is missing. Read failures throw.
std::optional<NodeInfo> rootOf(GraphRepository& graphs, NodeRepository& nodes, const Uuid& mapId) {
    const std::optional<KnowledgeGraphInfo> board = graphs.fetchGraph(mapId);
    if (!board || !board->rootNodeId) return std::nullopt;
    return nodes.fetch(*board->rootNodeId);
}

}  // namespace

LockManager::LockManager(std::shared_ptr<GraphRepository> graphs, std::shared_ptr<NodeRepository> nodes,
                         std::shared_ptr<DeviceOwnerAuthenticator> authenticator, TimeSource& clock,
                         ApplicationEvents& events, SleepSignalSource& sleep, TimerSource& timers,
                         std::chrono::seconds inactivityInterval, QObject* parent)
    : QObject(parent),
      shared_(std::make_shared<Shared>()),
      clock_(clock),
      events_(events),
      sleep_(sleep),
      timers_(timers),
      inactivityInterval_(inactivityInterval),
      lastActivityAt_(clock.now()) {
    shared_->graphs = std::move(graphs);
    shared_->nodes = std::move(nodes);
    shared_->authenticator = std::move(authenticator);
    shared_->clock = &clock;
}

LockManager::~LockManager() = default;

std::string LockManager::lockReason(const std::string& title) { return "Lock " + quoted(title); }
std::string LockManager::unlockReason(const std::string& title) { return "Remove the lock from " + quoted(title); }
std::string LockManager::sessionUnlockReason(const std::string& title) { return "Unlock " + quoted(title) + "?"; }

void LockManager::setLocked(bool locked, const Uuid& mapId, const std::string& title, Completion done) {
    run(locked ? Operation::lock : Operation::unlock, mapId, title, std::move(done));
}

void LockManager::requestSessionUnlock(const Uuid& mapId, const std::string& title, Completion done) {
    run(Operation::sessionUnlock, mapId, title, std::move(done));
}

void LockManager::run(Operation operation, const Uuid& mapId, const std::string& title, Completion done) {
    Outcome outcome;
    outcome.operation = operation;
    outcome.mapId = mapId;
    outcome.turn = ++issuedTurn_[mapId];
    std::string reason = operation == Operation::lock     ? lockReason(title)
                         : operation == Operation::unlock ? unlockReason(title)
                                                          : sessionUnlockReason(title);
    QPointer<LockManager> self(this);
    QThreadPool::globalInstance()->start([shared = shared_, outcome, reason = std::move(reason), self,
                                          done = std::move(done)]() mutable {
        try {
            outcome.authenticated = shared->authenticator && shared->authenticator->authenticate(reason);
        } catch (const std::exception& e) {
            outcome.message = std::string(kCheckFailedPrefix) + e.what();
        } catch (...) {
            outcome.message = std::string(kCheckFailedPrefix) + "unknown error";
        }
        if (outcome.authenticated) {
            std::lock_guard lock(shared->storeMutex);
            std::uint64_t& storedTurn = shared->storedTurn[outcome.mapId];
            if (storedTurn > outcome.turn) {
                outcome.superseded = true;
                outcome.message = kSupersededMessage;
            } else {
                try {
                    std::optional<NodeInfo> root = rootOf(*shared->graphs, *shared->nodes, outcome.mapId);
                    if (!root) {
                        outcome.message = kNotFoundMessage;
                    } else {
                        const TimePoint now = shared->clock->now();
                        switch (outcome.operation) {
                            case Operation::lock:
                                root->isLocked = true;
                                root->lockSetAt = now;
                                root->lastUnlockedAt.reset();
                                break;
                            case Operation::unlock:
                                root->isLocked = false;
                                root->lockSetAt.reset();
                                root->lastUnlockedAt = now;
                                break;
                            case Operation::sessionUnlock:
                                root->lastUnlockedAt = now;
                                break;
                        }
                        shared->nodes->update(*root);
                        outcome.stored = true;
                        storedTurn = outcome.turn;
                    }
                } catch (const std::exception& e) {
                    outcome.message = std::string(kNotStoredPrefix) + e.what();
                }
            }
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, outcome = std::move(outcome), done = std::move(done)] {
                if (self) self->deliver(outcome, done);
            },
            Qt::QueuedConnection);
    });
}

void LockManager::deliver(const Outcome& outcome, const Completion& done) {
    bool applied = false;
    if (outcome.authenticated) {
        lastActivityAt_ = clock_.now();
        std::uint64_t& appliedTurn = appliedTurn_[outcome.mapId];
        if (!outcome.superseded && appliedTurn < outcome.turn) {
            appliedTurn = outcome.turn;
            applied = true;
            std::set<Uuid> ids = sessionUnlocked_;
            if (outcome.operation == Operation::lock) {
                ids.erase(outcome.mapId);
            } else {
                ids.insert(outcome.mapId);
            }
            setSessionUnlockedMapIds(std::move(ids));
        }
    }
    Result result;
    result.message = outcome.message;
    if (outcome.operation == Operation::sessionUnlock) {
        // The board opens for this run whether or not the unlock time could be noted.
        result.done = applied;
        if (result.done) result.message.clear();
    } else {
        result.done = outcome.authenticated && outcome.stored;
    }
    if (!result.done && result.message.empty() && outcome.authenticated) result.message = kSupersededMessage;
    if (done) done(result);
}

void LockManager::setSessionUnlockedMapIds(std::set<Uuid> ids) {
    if (ids == sessionUnlocked_) return;
    sessionUnlocked_ = std::move(ids);
    emit sessionUnlockedMapIdsChanged();
}

void LockManager::startAutoLock() {
    if (autoLockStarted_) return;
    autoLockStarted_ = true;
    connect(&sleep_, &SleepSignalSource::willSleep, this, &LockManager::relockAll);
    connect(&events_, &ApplicationEvents::didBecomeActive, this, [this] { lastActivityAt_ = clock_.now(); });
    autoLockTimer_ = timers_.makeTimer(std::chrono::duration_cast<std::chrono::milliseconds>(kCheckPeriod), true,
                                       [this] { relockDueToInactivity(); });
    autoLockTimer_->start();
}

void LockManager::relockAll() {
    sessionUnlocked_.clear();
    emit sessionUnlockedMapIdsChanged();
}

bool LockManager::relockDueToInactivity() {
    if (clock_.now() - lastActivityAt_ < inactivityInterval_) return false;
    if (sessionUnlocked_.empty()) return false;
    sessionUnlocked_.clear();
    emit sessionUnlockedMapIdsChanged();
    return true;
}

}  // namespace kelvra
