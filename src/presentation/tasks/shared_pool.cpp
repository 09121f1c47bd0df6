#include "presentation/tasks/shared_pool.h"

#include <QThreadPool>
#include <algorithm>

namespace kelvra {

namespace {
// Enough for the requests a window makes at once (the inbox's four tabs, a feed with its
// avatars) beside store work; idle threads end after the pool's expiry time.
constexpr int kLeastThreads = 8;
}  // namespace

void widenForWaitingWork(QThreadPool& pool) {
    pool.setMaxThreadCount(std::max(pool.maxThreadCount(), kLeastThreads));
}

void widenSharedPool() {
    widenForWaitingWork(*QThreadPool::globalInstance());
}

}  // namespace kelvra
