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
// The worker sleeps on the time source only while a deadline is armed, so a hand-moved clock in
// a test sees one sleeper per watch with work. Destroying the watch stops and joins its worker.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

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

}  // namespace kelvra
