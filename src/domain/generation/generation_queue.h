#pragma once

// One expansion at a time, and bounded parallel maps.
//
// `runExpansion` runs its operations one after the other, in the order their callers arrived:
// a caller that finds an operation running is parked until every caller before it has had its
// turn. `cancelActive` stops the running operation through its stop token (the operation
// decides how soon it notices); parked callers keep their places. A parked caller whose own stop
// token is stopped leaves the line with a CancellationError without running.
//
// The two parallel maps run a transform over a list on at most `maxConcurrency` threads at once
// (the caller's thread is one of them; 0 counts as 1) and give the results in the order of the
// list. `parallelMap` starts no further item once one has failed and throws the failure of the
// earliest failing item after the running ones ended; `parallelMapCollecting` runs every item
// and hands back what succeeded and what failed, each with its index.
//
// Safe from any thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra {

// One item of a collecting map that failed: its index in the list, the failure's text and the
// failure itself.
struct ParallelFailure {
    std::size_t index = 0;
    std::string message;
    std::exception_ptr error;
};

template <class R>
struct ParallelOutcome {
    std::vector<std::pair<std::size_t, R>> successes;  // by index
    std::vector<ParallelFailure> failures;             // by index
};

// Only its tests run through it today (the concept's generations each run on a task slot of their
// own); it stays as the generation layer's ordering and bounded-parallel primitive.
class GenerationQueue {
public:
    GenerationQueue() = default;
    GenerationQueue(const GenerationQueue&) = delete;
    GenerationQueue& operator=(const GenerationQueue&) = delete;

    // Waits for its turn, then runs `operation(token)` and returns its result or passes its
    // failure on. The token is stopped by cancelActive() and by the caller's own `stop`.
    template <class Operation>
    std::invoke_result_t<Operation&, std::stop_token> runExpansion(Operation operation,
                                                                   std::stop_token stop = {}) {
        std::stop_source active;
        enter(stop, active);
        struct Turn {
            GenerationQueue& queue;
            ~Turn() { queue.leave(); }
        } turn{*this};
        std::stop_callback forward(stop, [&active] { active.request_stop(); });
        return operation(active.get_token());
    }

    // Stops the running operation's token; nothing when none runs.
    void cancelActive();
    // Whether an operation runs right now.
    bool isActive() const;
    // How many callers are parked, waiting for their turn.
    std::size_t waiterCount() const;

    template <class T, class Transform>
    static std::vector<std::invoke_result_t<Transform&, const T&>> parallelMap(const std::vector<T>& items,
                                                                               std::size_t maxConcurrency,
                                                                               Transform transform) {
        using R = std::invoke_result_t<Transform&, const T&>;
        std::vector<std::optional<R>> filled(items.size());
        const std::vector<std::exception_ptr> errors = runParallel(
            items.size(), maxConcurrency, [&](std::size_t i) { filled[i].emplace(transform(items[i])); },
            true);
        for (const auto& error : errors)
            if (error) std::rethrow_exception(error);
        std::vector<R> results;
        results.reserve(filled.size());
        for (auto& slot : filled) results.push_back(std::move(*slot));
        return results;
    }

    template <class T, class Transform>
    static ParallelOutcome<std::invoke_result_t<Transform&, const T&>> parallelMapCollecting(
        const std::vector<T>& items, std::size_t maxConcurrency, Transform transform) {
        using R = std::invoke_result_t<Transform&, const T&>;
        std::vector<std::optional<R>> filled(items.size());
        const std::vector<std::exception_ptr> errors = runParallel(
            items.size(), maxConcurrency, [&](std::size_t i) { filled[i].emplace(transform(items[i])); },
            false);
        ParallelOutcome<R> outcome;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (errors[i]) {
                outcome.failures.push_back(ParallelFailure{i, describe(errors[i]), errors[i]});
            } else {
                outcome.successes.emplace_back(i, std::move(*filled[i]));
            }
        }
        return outcome;
    }

private:
    void enter(const std::stop_token& stop, const std::stop_source& active);
    void leave();

    // Runs `body(i)` for every i below `count` on at most `maxConcurrency` threads; the failure
    // of each item at its index (none for the items that succeeded or never started). With
    // `stopAtFailure` no item starts after one has failed.
    static std::vector<std::exception_ptr> runParallel(std::size_t count, std::size_t maxConcurrency,
                                                       const std::function<void(std::size_t)>& body,
                                                       bool stopAtFailure);
    static std::string describe(const std::exception_ptr& error);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool isRunning_ = false;
    std::deque<std::uint64_t> waiters_;  // tickets of the parked callers, first come first
    std::uint64_t nextTicket_ = 0;
    std::optional<std::stop_source> cancelActiveWork_;  // the running operation's stop
};

}  // namespace kelvra
