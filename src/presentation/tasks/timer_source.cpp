/*
 * Puts a heap-allocated QTimer behind the ShellTimer interface: the factory returns it stopped,
 * start() arms it, and each timeout calls the stored callback until stop() or destruction.
 */
#include "presentation/tasks/timer_source.h"

#include <QTimer>

namespace kelvra {
namespace {

class QtShellTimer final : public ShellTimer {
public:
    QtShellTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout)
        : timer_(new QTimer), onTimeout_(std::move(onTimeout)) {
        timer_->setInterval(interval);
        timer_->setSingleShot(!repeating);
        timer_->setTimerType(Qt::CoarseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
            // Calling an empty std::function would throw, so a timer without a callback just
            // ticks.
            if (onTimeout_) onTimeout_();
        });
    }
    ~QtShellTimer() override {
        timer_->stop();
        // The timeout lambda captures this, and the QTimer outlives this object until the event
        // loop deletes it, so the connection must go now.
        QObject::disconnect(timer_, nullptr, nullptr, nullptr);
        // Later, not now: this may run inside the timer's own timeout.
        timer_->deleteLater();
    }
    void start() override { timer_->start(); }
    void stop() override { timer_->stop(); }
    bool isActive() const override { return timer_->isActive(); }
    std::chrono::milliseconds interval() const override { return timer_->intervalAsDuration(); }

private:
    // Has no parent, so the destructor alone arranges its deletion.
    QTimer* timer_;
    std::function<void()> onTimeout_;
};

}  // namespace

std::unique_ptr<ShellTimer> QtTimerSource::makeTimer(std::chrono::milliseconds interval, bool repeating,
                                                     std::function<void()> onTimeout) {
    return std::make_unique<QtShellTimer>(interval, repeating, std::move(onTimeout));
}

}  // namespace kelvra
