/*
 * The timeout and a direct flush() share one path, which empties the pending action before running
 * it, so each action runs at most once.
 */
#include "presentation/tasks/debouncer.h"

#include <utility>

namespace kelvra {

Debouncer::Debouncer(std::chrono::milliseconds delay) : delay_(delay) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { flush(); });
}

void Debouncer::call(std::function<void()> action) {
    pending_ = std::move(action);
    // Starting an active QTimer restarts it, so the delay counts from the latest call.
    timer_.start(delay_);
}

void Debouncer::flush() {
    timer_.stop();
    // Taken out first: the action may call() again.
    auto action = std::exchange(pending_, nullptr);
    if (action) action();
}

void Debouncer::cancel() {
    timer_.stop();
    pending_ = nullptr;
}

}  // namespace kelvra
