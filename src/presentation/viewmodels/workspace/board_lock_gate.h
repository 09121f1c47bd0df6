#pragma once

#include <QObject>
#include <functional>
#include <set>
#include <string>

#include "shared/uuid.h"

namespace kelvra {

// Board locks as the library sees them. A board's lock is stored on its root node; the owner can
// lift it for the current run (a session unlock). A board is effectively locked while it carries
// a lock that is not lifted for this run. The board lock manager implements this; tests use a
// fake. Lives on the GUI thread.
class BoardLockGate : public QObject {
    Q_OBJECT
public:
    // Whether the lock was set or removed.
    using Completion = std::function<void(bool done)>;

    explicit BoardLockGate(QObject* parent = nullptr) : QObject(parent) {}

    // The boards whose lock is lifted for this run.
    virtual const std::set<Uuid>& sessionUnlockedBoardIds() const = 0;
    bool isSessionUnlocked(const Uuid& boardId) const { return sessionUnlockedBoardIds().count(boardId) > 0; }
    // Locks (true) or removes the lock of (false) a board after the owner check. `done` runs on
    // the GUI thread: true once the change is stored, false when the owner refused or cancelled
    // the check or the change could not be stored (nothing changed then).
    virtual void setLocked(bool locked, const Uuid& boardId, const std::string& title, Completion done) = 0;

signals:
    // A lock was stored or removed, or the set of locks lifted for this run changed. Emitted
    // after the store holds the change.
    void locksChanged();
};

}  // namespace kelvra
