#include "shared/worker_group.h"

#include <utility>

namespace kelvra {

WorkerGroup::~WorkerGroup() {
    stopAndJoin();
}

bool WorkerGroup::start(Work work) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    reapFinished();
    auto& worker = workers_.emplace_back();
    try {
        worker.thread = std::jthread([this, &worker, work = std::move(work)](std::stop_token stop) {
            try {
                work(stop);
            } catch (...) {
                // A worker's work reports its own failures; one that escapes ends only this worker.
            }
            std::lock_guard done(mutex_);
            worker.finished = true;
        });
    } catch (...) {
        workers_.pop_back();
        throw;
    }
    return true;
}

void WorkerGroup::stopAndJoin() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (auto& worker : workers_) worker.thread.request_stop();
    }
    // Joined without the lock (a worker takes it to say it is done); the list itself is only
    // changed under the lock and nothing adds to it once closed.
    for (auto& worker : workers_)
        if (worker.thread.joinable()) worker.thread.join();
    std::lock_guard lock(mutex_);
    workers_.clear();
}

std::size_t WorkerGroup::size() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

void WorkerGroup::reapFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->finished) {
            // The worker set the flag as its last step; the join only waits for the thread's exit.
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kelvra
