#pragma once

// An unbounded channel from one producer thread to one consumer: values come out in the order
// they went in, the producer never waits, and the channel ends normally or with an error.

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "shared/task.h"

namespace kelvra {

template <class T>
class EventChannel {
public:
    // ---- the producer

    // Queues a value; dropped once the channel has ended or the consumer cancelled.
    void push(T value) {
        {
            std::lock_guard lock(mutex_);
            if (ended_ || cancelled_) return;
            queue_.push_back(std::move(value));
        }
        changed_.notify_all();
    }
    // Ends the channel normally: the consumer gets what is queued, then the end.
    void finish() { end(nullptr); }
    // Ends the channel with an error: the consumer gets what is queued, then the error.
    void fail(std::exception_ptr error) { end(std::move(error)); }

    // Whether the consumer has given up.
    bool cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    // ---- the consumer

    // The next value, waiting for it; nothing once the channel ended normally or was cancelled.
    // Rethrows the producer's error after the last queued value. Throws CancellationError when
    // `wait` is stopped first (the channel stays usable).
    std::optional<T> next(const std::stop_token& wait = {}) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, wait, [this] { return cancelled_ || !queue_.empty() || ended_; });
        if (cancelled_) return std::nullopt;
        if (!queue_.empty()) {
            T value = std::move(queue_.front());
            queue_.pop_front();
            return value;
        }
        if (ended_) {
            if (error_) std::rethrow_exception(error_);
            return std::nullopt;
        }
        throw CancellationError();
    }

    // Gives up: what is queued and everything pushed later is dropped, and `next` answers
    // nothing from now on.
    void cancel() {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            queue_.clear();
        }
        changed_.notify_all();
    }

private:
    void end(std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
            error_ = std::move(error);
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<T> queue_;
    bool ended_ = false;
    bool cancelled_ = false;
    std::exception_ptr error_;
};

}  // namespace kelvra
