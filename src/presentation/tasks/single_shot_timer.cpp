#include "presentation/tasks/single_shot_timer.h"

#include <utility>

namespace kelvra {

QtSingleShotTimer::QtSingleShotTimer() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Taken out first: the action may start the timer again.
        auto action = std::exchange(action_, nullptr);
        if (action) action();
    });
}

void QtSingleShotTimer::start(std::chrono::milliseconds delay, std::function<void()> action) {
    action_ = std::move(action);
    timer_.start(delay);
}

void QtSingleShotTimer::stop() {
    timer_.stop();
    action_ = nullptr;
}

}  // namespace kelvra
