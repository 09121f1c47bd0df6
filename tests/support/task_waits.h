#pragma once

#include <QCoreApplication>
#include <QThreadPool>

namespace kelvra::test {

// Lets every work item started on `pool` finish, then runs every delivery they queued to this
// thread. For tests that check that something was NOT delivered; to wait for a delivery that
// will come, use QTest::qWaitFor. The work must not wait for this thread.
inline void settle(QThreadPool& pool = *QThreadPool::globalInstance()) {
    pool.waitForDone();
    QCoreApplication::sendPostedEvents();
}

}  // namespace kelvra::test
