/*
 * Implements cancellable sleeps on the steady clock, the boot-time clock and a clock moved by
 * hand. The manual clock keeps its state under one mutex: a sleeper lists its deadline, whoever
 * moves the clock notifies, and the sleeper then checks the time itself. Sleepers also notify when
 * they arrive and leave, because the waiting helpers share the same condition variable.
 */
#include "shared/task.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace kelvra {

void SystemTimeSource::sleepFor(std::chrono::nanoseconds duration, const std::stop_token& token) {
    throwIfCancelled(token);
    if (duration <= std::chrono::nanoseconds::zero()) return;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is never true, so a spurious wakeup can't shorten the wait; only the timeout
    // or a stop ends it.
    cv.wait_for(lock, token, duration, [] { return false; });
    // wait_for returns false for a timeout and a stop alike, so the token has to be asked.
    throwIfCancelled(token);
}

SystemTimeSource& SystemTimeSource::shared() {
    static SystemTimeSource instance;
    return instance;
}

namespace {

// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

MonotonicTime ContinuousTimeSource::monotonicNow() const {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return MonotonicTime(std::chrono::duration_cast<MonotonicTime::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

void ContinuousTimeSource::sleepFor(std::chrono::nanoseconds duration, const std::stop_token& token) {
    throwIfCancelled(token);
    // This return is also needed because a zero it_value disarms a timerfd, and the poll below has
    // no timeout of its own.
    if (duration <= std::chrono::nanoseconds::zero()) return;
    // A boot-time timer, and an event the stop rings; the wait ends at whichever comes first.
    Descriptor timer{::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC)};
    Descriptor stopped{::eventfd(0, EFD_CLOEXEC)};
    itimerspec deadline{};
    // 1.5 s, or 1500000000 ns, splits into 1 second and 500000000 ns.
    deadline.it_value.tv_sec = static_cast<time_t>(duration.count() / 1000000000);
    deadline.it_value.tv_nsec = static_cast<long>(duration.count() % 1000000000);
    if (timer.fd < 0 || stopped.fd < 0 || ::timerfd_settime(timer.fd, 0, &deadline, nullptr) != 0) {
        SystemTimeSource::shared().sleepFor(duration, token);  // no timer to be had: the steady wait
        return;
    }
    // If the token was stopped since the first check, the callback runs inside this constructor,
    // so the stop is not lost. Being declared after the descriptors, it is destroyed before them,
    // and its destructor waits for a callback running on another thread; the write therefore can't
    // reach a closed descriptor.
    std::stop_callback ring(token, [fd = stopped.fd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
    });
    pollfd fds[2] = {{timer.fd, POLLIN, 0}, {stopped.fd, POLLIN, 0}};
    // A signal merely restarts the poll: the timer holds the deadline, so no time is added.
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    throwIfCancelled(token);
}

ContinuousTimeSource& ContinuousTimeSource::shared() {
    static ContinuousTimeSource instance;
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
    // Recorded before the checks, so cancelled and zero-length requests show up in requestedSleeps
    // too.
    requested_.push_back(duration);
    throwIfCancelled(token);
    if (duration <= std::chrono::nanoseconds::zero()) return;
    // The list holds a pointer to this stack object, so the entry must be erased, with the mutex
    // held, before the function leaves.
    const Sleeper self{mono_ + duration, &token};
    ++sleepers_;
    sleeping_.push_back(&self);
    changed_.notify_all();
    // wait returns the predicate's value, so a deadline that has been reached wins over a stop
    // that came as well.
    bool reached = changed_.wait(lock, token, [&] { return mono_ >= self.deadline; });
    --sleepers_;
    std::erase(sleeping_, &self);
    changed_.notify_all();
    if (!reached) throw CancellationError();
}

void ManualTimeSource::moveBy(std::chrono::nanoseconds by) {
    mono_ += by;
    wall_ += std::chrono::duration_cast<TimePoint::duration>(by);
}

void ManualTimeSource::advance(std::chrono::nanoseconds by) {
    {
        std::lock_guard lock(mutex_);
        moveBy(by);
    }
    changed_.notify_all();
}

// A woken sleeper stays listed until it gets the mutex back. Counting it as waiting would let
// advanceToNextDeadline pick a deadline already reached and move the clock by nothing.
bool ManualTimeSource::allStillWaiting() const {
    if (sleeping_.empty()) return false;
    return std::ranges::all_of(
        sleeping_, [this](const Sleeper* s) { return s->deadline > mono_ && !s->token->stop_requested(); });
}

bool ManualTimeSource::advanceToNextDeadline(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [this] { return allStillWaiting(); })) return false;
        // The predicate guarantees a non-empty list. With the clock at 0 and deadlines at 5 s and
        // 8 s, this call moves it by 5 s and a later one by 3 s.
        MonotonicTime nearest = sleeping_.front()->deadline;
        for (const Sleeper* s : sleeping_) nearest = std::min(nearest, s->deadline);
        moveBy(nearest - mono_);
    }
    changed_.notify_all();
    return true;
}

void ManualTimeSource::setNow(TimePoint t) {
    std::lock_guard lock(mutex_);
    // Nobody is notified, since deadlines are measured on mono_ alone.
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
