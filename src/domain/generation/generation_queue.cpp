/*
 * Hands out turns by ticket under one mutex, and separately runs indexed work on a bounded set of
 * threads. An expansion calls enter(), which parks it until its ticket is first and nothing runs,
 * and later leave() from a destructor, so a throwing operation also frees the turn. The parallel
 * part touches no queue state and reports failures by index.
 */
#include "domain/generation/generation_queue.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "shared/task.h"

namespace kelvra {

void GenerationQueue::enter(const std::stop_token& stop, const std::stop_source& active) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    waiters_.push_back(ticket);
    // The wait returns the predicate's value, so a caller whose turn has come gets it even when
    // its stop is already requested; its operation then starts with a stopped token.
    const bool turn = changed_.wait(lock, stop, [&] { return !isRunning_ && waiters_.front() == ticket; });
    if (!turn) {
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), ticket));
        changed_.notify_all();  // the one behind may be first now
        throw CancellationError();
    }
    waiters_.pop_front();
    isRunning_ = true;
    cancelActiveWork_ = active;
}

void GenerationQueue::leave() {
    {
        std::lock_guard lock(mutex_);
        isRunning_ = false;
        cancelActiveWork_.reset();
    }
    // Only the front ticket can proceed, so all are woken: a single wake-up could reach a caller
    // further back and be lost.
    changed_.notify_all();
}

void GenerationQueue::cancelActive() {
    std::lock_guard lock(mutex_);
    if (cancelActiveWork_) cancelActiveWork_->request_stop();
}

bool GenerationQueue::isActive() const {
    std::lock_guard lock(mutex_);
    return isRunning_;
}

std::size_t GenerationQueue::waiterCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

std::vector<std::exception_ptr> GenerationQueue::runParallel(std::size_t count, std::size_t maxConcurrency,
                                                             const std::function<void(std::size_t)>& body,
                                                             bool stopAtFailure) {
    std::vector<std::exception_ptr> errors(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (;;) {
            if (stopAtFailure && failed.load()) return;
            // Indices are claimed in ascending order, so every item before a failed one has
            // started and the lowest recorded failure is the earliest.
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                body(i);
            } catch (...) {
                errors[i] = std::current_exception();  // each index is written by one thread only
                failed.store(true);
            }
        }
    };
    // The caller works too: 3 items with a limit of 8 give 3 threads, two of them helpers; no
    // items give none.
    const std::size_t threads = std::min(std::max<std::size_t>(maxConcurrency, 1), count);
    {
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
        if (threads > 0) work();
    }  // the helpers are joined here
    return errors;
}

std::string GenerationQueue::describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace kelvra
