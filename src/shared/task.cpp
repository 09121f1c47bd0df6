#include "shared/task.h"

namespace kelvra {

void SystemTimeSource::sleepFor(std::chrono::nanoseconds duration, const std::stop_token& token) {
    throwIfCancelled(token);
    if (duration <= std::chrono::nanoseconds::zero()) return;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, token, duration, [] { return false; });
    throwIfCancelled(token);
}

SystemTimeSource& SystemTimeSource::shared() {
    static SystemTimeSource instance;
    return instance;
}

ManualTimeSource::ManualTimeSource(TimePoint start) : wall_(start) {}

TimePoint ManualTimeSource::now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

MonotonicTime ManualTimeSource::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return mono_;
}

void ManualTimeSource::sleepFor(std::chrono::nanoseconds duration, const std::stop_token& token) {
    std::unique_lock lock(mutex_);
    requested_.push_back(duration);
    throwIfCancelled(token);
    if (duration <= std::chrono::nanoseconds::zero()) return;
    MonotonicTime deadline = mono_ + duration;
    ++sleepers_;
    changed_.notify_all();
    bool reached = changed_.wait(lock, token, [&] { return mono_ >= deadline; });
    --sleepers_;
    changed_.notify_all();
    if (!reached) throw CancellationError();
}

void ManualTimeSource::advance(std::chrono::nanoseconds by) {
    {
        std::lock_guard lock(mutex_);
        mono_ += by;
        wall_ += std::chrono::duration_cast<TimePoint::duration>(by);
    }
    changed_.notify_all();
}

void ManualTimeSource::setNow(TimePoint t) {
    std::lock_guard lock(mutex_);
    wall_ = t;
}

int ManualTimeSource::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

bool ManualTimeSource::waitForSleepers(int count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return sleepers_ >= count; });
}

std::vector<std::chrono::nanoseconds> ManualTimeSource::requestedSleeps() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

}  // namespace kelvra
