#pragma once

#include <QCoreApplication>
#include <QThreadPool>

#include "presentation/tasks/shared_pool.h"

namespace kelvra::test {

// Lets every work item started on `pool` finish, then runs every delivery they queued to this
// thread. For tests that check that something was NOT delivered; to wait for a delivery that
// will come, use QTest::qWaitFor. The work must not wait for this thread.
inline void settle(QThreadPool& pool = *QThreadPool::globalInstance()) {
    pool.waitForDone();
    QCoreApplication::sendPostedEvents();
}

// A test's own pool, with the room for waiting work the application's shared pool has: a test
// that holds several answers at once runs alike on a machine of two processors or of many.
class TaskPool : public QThreadPool {
public:
    TaskPool() { widenForWaitingWork(*this); }
};

}  // namespace kelvra::test
