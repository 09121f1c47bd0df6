#pragma once

// Timers of the view models (TimerSource) driven by hand, with the clock.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "presentation/tasks/timer_source.h"
#include "shared/task.h"

namespace kelvra::test {

// Timers that fire only when the test moves time with advance(); the clock, when given, moves
// along with them. Timers fire in the order of their deadlines, each at its own moment.
class ManualTimers final : public TimerSource {
public:
    explicit ManualTimers(ManualTimeSource* clock = nullptr) : clock_(clock) {}

    std::unique_ptr<ShellTimer> makeTimer(std::chrono::milliseconds interval, bool repeating,
                                          std::function<void()> onTimeout) override {
        auto entry = std::make_shared<Entry>();
        entry->interval = interval;
        entry->repeating = repeating;
        entry->onTimeout = std::move(onTimeout);
        entries_.push_back(entry);
        return std::make_unique<Timer>(entry, *this);
    }

    // Moves time forward by `by`, firing every timer that comes due on the way.
    void advance(std::chrono::milliseconds by) {
        const std::chrono::milliseconds target = now_ + by;
        while (true) {
            std::shared_ptr<Entry> next;
            for (const auto& e : entries_) {
                if (e->alive && e->active && e->deadline <= target && (!next || e->deadline < next->deadline))
                    next = e;
            }
            if (!next) break;
            moveTo(next->deadline);
            if (next->repeating) {
                next->deadline += next->interval;
            } else {
                next->active = false;
            }
            auto callback = next->onTimeout;  // the timer may go away inside
            if (callback) callback();
        }
        moveTo(target);
    }

    std::chrono::milliseconds now() const { return now_; }
    // Timers made so far, and those running now with their intervals.
    int madeCount() const { return static_cast<int>(entries_.size()); }
    std::vector<std::chrono::milliseconds> runningIntervals() const {
        std::vector<std::chrono::milliseconds> out;
        for (const auto& e : entries_)
            if (e->alive && e->active) out.push_back(e->interval);
        return out;
    }

private:
    struct Entry {
        std::chrono::milliseconds interval{0};
        bool repeating = false;
        std::function<void()> onTimeout;
        bool active = false;
        bool alive = true;
        std::chrono::milliseconds deadline{0};
    };
    class Timer final : public ShellTimer {
    public:
        Timer(std::shared_ptr<Entry> entry, ManualTimers& owner) : entry_(std::move(entry)), owner_(owner) {}
        ~Timer() override {
            entry_->alive = false;
            entry_->active = false;
        }
        void start() override {
            entry_->active = true;
            entry_->deadline = owner_.now_ + entry_->interval;
        }
        void stop() override { entry_->active = false; }
        bool isActive() const override { return entry_->active; }
        std::chrono::milliseconds interval() const override { return entry_->interval; }

    private:
        std::shared_ptr<Entry> entry_;
        ManualTimers& owner_;
    };

    void moveTo(std::chrono::milliseconds t) {
        if (t <= now_) return;
        if (clock_) clock_->advance(t - now_);
        now_ = t;
    }

    ManualTimeSource* clock_;
    std::chrono::milliseconds now_{0};
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace kelvra::test
