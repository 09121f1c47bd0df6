#pragma once

// The small task layer: cooperative cancellation by std::stop_token, and injectable time so
// that time-based code is tested without real waits.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <vector>

#include "shared/date_time.h"

namespace kelvra {

// Thrown by work that noticed its stop token. Cancellation is not a failure: callers clear
// their busy state and report nothing.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

inline void throwIfCancelled(const std::stop_token& token) {
    if (token.stop_requested()) throw CancellationError();
}

using MonotonicTime = std::chrono::steady_clock::time_point;

// Where time comes from. The wall clock dates records; the monotonic clock measures waits.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual TimePoint now() const = 0;
    virtual MonotonicTime monotonicNow() const = 0;
    // Blocks for `duration` of this source's monotonic time. Throws CancellationError when the
    // token is (or becomes) stopped before the time has passed.
    virtual void sleepFor(std::chrono::nanoseconds duration, const std::stop_token& token) = 0;
};

// The real clocks.
class SystemTimeSource final : public TimeSource {
public:
    TimePoint now() const override { return Clock::now(); }
    MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::nanoseconds duration, const std::stop_token& token) override;

    // One shared instance for production wiring.
    static SystemTimeSource& shared();
};

// The real clocks, with waits measured on the boot-time clock, which keeps counting while the
// computer sleeps: a wait of a minute that spans an hour of suspend is over on waking, where a
// steady-clock wait would still have its minute to go. `monotonicNow` reads the boot-time clock
// too (compare it only with readings of this source).
class ContinuousTimeSource final : public TimeSource {
public:
    TimePoint now() const override { return Clock::now(); }
    MonotonicTime monotonicNow() const override;
    void sleepFor(std::chrono::nanoseconds duration, const std::stop_token& token) override;

    static ContinuousTimeSource& shared();
};

// A clock that moves only when told. Sleepers on other threads wake when `advance` moves the
// clock past their deadline, or when their token is stopped.
//
// A test that drives work on another thread should move the clock with `advanceToNextDeadline`:
// it goes by what the sleepers wait for, whenever they asked, so a wait asked for before the
// test looked is not missed, and a sleeper already woken is not counted as still waiting.
class ManualTimeSource final : public TimeSource {
public:
    explicit ManualTimeSource(TimePoint start = fromReferenceSeconds(800000000.0));

    TimePoint now() const override;
    MonotonicTime monotonicNow() const override;
    void sleepFor(std::chrono::nanoseconds duration, const std::stop_token& token) override;

    // Moves both clocks forward and wakes every sleeper whose deadline has passed.
    void advance(std::chrono::nanoseconds by);
    // Sets the wall clock only (monotonic time never goes back).
    void setNow(TimePoint t);
    // How many threads are blocked in sleepFor right now.
    int sleeperCount() const;
    // Blocks the caller until at least `count` threads sleep (for handshakes in tests); gives up
    // after `limit` of real time and answers false.
    bool waitForSleepers(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // Durations requested so far, in order.
    std::vector<std::chrono::nanoseconds> requestedSleeps() const;

    // Waits up to `limit` of real time until a thread sleeps here and every sleeping thread is
    // still waiting (none woken by the clock or by its token and not yet gone), then moves both
    // clocks to the nearest deadline of those threads, which wakes the threads of that deadline,
    // and answers true. Answers false, with the clock left where it was, when that did not come
    // within `limit`.
    bool advanceToNextDeadline(std::chrono::milliseconds limit = std::chrono::milliseconds(0));

private:
    struct Sleeper {
        MonotonicTime deadline;
        const std::stop_token* token;
    };
    bool allStillWaiting() const;              // mutex_ held
    void moveBy(std::chrono::nanoseconds by);  // mutex_ held

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    TimePoint wall_;
    MonotonicTime mono_{};
    int sleepers_ = 0;
    std::vector<const Sleeper*> sleeping_;  // the threads in sleepFor, each with its own entry
    std::vector<std::chrono::nanoseconds> requested_;
};

}  // namespace kelvra
