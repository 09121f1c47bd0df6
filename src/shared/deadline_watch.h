#pragma once

// Deadlines on a time source without a thread per wait. A DeadlineWatch owns one worker that
// sleeps on the time source until the nearest armed deadline and then requests a stop of that
// deadline's stop source. A call arms a deadline before a blocking request that honours a stop
// token and lets the returned handle disarm it when the request is over:
//
//     std::stop_source cut;
//     const auto armed = watch.arm(std::chrono::seconds(15), cut);
//     provider.generate(request, cut.get_token());
//
// or lets `call` do all of it: the blocking request runs on the calling thread, stopped when an
// outer token stops or when the limit passes first, and a late request becomes the caller's
// time-out error.
//
// The worker sleeps on the time source only while a deadline is armed, so a hand-moved clock in
// a test sees one sleeper per watch with work. Destroying the watch stops and joins its worker.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

#include "shared/task.h"

namespace kelvra {

class DeadlineWatch {
public:
    explicit DeadlineWatch(TimeSource& time);
    ~DeadlineWatch();
    DeadlineWatch(const DeadlineWatch&) = delete;
    DeadlineWatch& operator=(const DeadlineWatch&) = delete;

    // Disarms its deadline when it goes.
    class Armed {
    public:
        Armed(Armed&& other) noexcept : watch_(other.watch_), id_(other.id_) { other.watch_ = nullptr; }
        Armed(const Armed&) = delete;
        Armed& operator=(const Armed&) = delete;
        Armed& operator=(Armed&&) = delete;
        ~Armed();

    private:
        friend class DeadlineWatch;
        Armed(DeadlineWatch* watch, std::uint64_t id) : watch_(watch), id_(id) {}
        DeadlineWatch* watch_;
        std::uint64_t id_;
    };

    // Requests a stop of `target` once `after` of the time source's monotonic time has passed,
    // unless the handle went first.
    [[nodiscard]] Armed arm(std::chrono::nanoseconds after, std::stop_source target);

    // Runs `op(token)` on the calling thread. The token stops when `outer` does or when `limit`
    // passes first. Whichever of the call and the limit ends first decides: the call's result or
    // its own error, or the error `timedOut()` returns, thrown. Returns only once `op` has
    // returned: a call that ignores its token holds the caller.
    template <class Op, class TimedOut>
    auto call(std::chrono::nanoseconds limit, const std::stop_token& outer, Op&& op, TimedOut&& timedOut)
        -> decltype(op(std::stop_token{}));

private:
    struct Deadline {
        MonotonicTime at;
        std::stop_source target;
    };
    void disarm(std::uint64_t id);
    void run(std::stop_token stop);
    // Ends the worker's current sleep on the time source so it looks at the deadlines again.
    void wakeWorker();  // mutex_ held

    TimeSource& time_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::uint64_t, Deadline> deadlines_;
    std::uint64_t nextId_ = 1;
    std::stop_source sleeping_;
    std::jthread worker_;  // last: starts once the rest is built, goes first
};

template <class Op, class TimedOut>
auto DeadlineWatch::call(std::chrono::nanoseconds limit, const std::stop_token& outer, Op&& op,
                         TimedOut&& timedOut) -> decltype(op(std::stop_token{})) {
    using Result = decltype(op(std::stop_token{}));
    enum : int { running, returned, expired };

    std::stop_source cut;  // what the call sees
    std::stop_source limitReached;
    std::atomic<int> state{running};
    const std::stop_callback forward(outer, [&cut] { cut.request_stop(); });
    const std::stop_callback expire(limitReached.get_token(), [&] {
        int expected = running;
        if (state.compare_exchange_strong(expected, expired)) cut.request_stop();
    });
    const Armed armed = arm(limit, limitReached);
    std::exception_ptr error;
    auto decide = [&] {
        int expected = running;
        if (!state.compare_exchange_strong(expected, returned)) throw timedOut();
        if (error) std::rethrow_exception(error);
    };
    if constexpr (std::is_void_v<Result>) {
        try {
            op(cut.get_token());
        } catch (...) {
            error = std::current_exception();
        }
        decide();
    } else {
        std::optional<Result> result;
        try {
            result.emplace(op(cut.get_token()));
        } catch (...) {
            error = std::current_exception();
        }
        decide();
        return std::move(*result);
    }
}

}  // namespace kelvra
