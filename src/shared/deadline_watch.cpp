/*
 * Stops the sources of armed deadlines from a single worker thread. arm and disarm change the map
 * under mutex_, then wake the worker in both ways it can wait: through changed_ when no deadline
 * is armed, through sleeping_ when it sleeps on the time source.
 */
#include "shared/deadline_watch.h"

#include <algorithm>
#include <vector>

namespace kelvra {

DeadlineWatch::DeadlineWatch(TimeSource& time)
    : time_(time), worker_([this](std::stop_token stop) { run(stop); }) {}

DeadlineWatch::~DeadlineWatch() {
    {
        // Both stops are requested under mutex_, which the worker holds from its stop check until
        // sleeping_ is renewed, so it cannot fall asleep having missed them.
        std::lock_guard lock(mutex_);
        worker_.request_stop();
        wakeWorker();
    }
    changed_.notify_all();
    worker_.join();
}

DeadlineWatch::Armed::~Armed() {
    if (watch_) watch_->disarm(id_);
}

DeadlineWatch::Armed DeadlineWatch::arm(std::chrono::nanoseconds after, std::stop_source target) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        deadlines_.emplace(id, Deadline{time_.monotonicNow() + after, std::move(target)});
        wakeWorker();
    }
    changed_.notify_all();
    return Armed(this, id);
}

void DeadlineWatch::disarm(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        // The id may already be gone if the deadline has fired; erase then does nothing.
        deadlines_.erase(id);
        wakeWorker();
    }
    changed_.notify_all();
}

void DeadlineWatch::wakeWorker() {
    sleeping_.request_stop();
}

void DeadlineWatch::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (deadlines_.empty()) {
            changed_.wait(lock, stop, [this] { return !deadlines_.empty(); });
            continue;
        }
        const MonotonicTime now = time_.monotonicNow();
        std::vector<std::stop_source> due;
        MonotonicTime nearest = MonotonicTime::max();
        for (auto it = deadlines_.begin(); it != deadlines_.end();) {
            if (it->second.at <= now) {
                due.push_back(std::move(it->second.target));
                it = deadlines_.erase(it);
            } else {
                nearest = std::min(nearest, it->second.at);
                ++it;
            }
        }
        if (!due.empty()) {
            // request_stop runs callbacks on this thread, and these may arm or disarm, which needs
            // mutex_.
            lock.unlock();
            for (auto& target : due) target.request_stop();
            lock.lock();
            continue;
        }
        // A stop source cannot be reset, so each sleep gets a new one, made before unlocking so
        // that a later wake reaches this sleep.
        sleeping_ = std::stop_source();
        const std::stop_token wake = sleeping_.get_token();
        lock.unlock();
        try {
            time_.sleepFor(nearest - now, wake);
        } catch (const CancellationError&) {
            // A deadline was armed or disarmed, or the watch is going: look again.
        }
        lock.lock();
    }
}

}  // namespace kelvra
