#pragma once

// Fakes for the shell's models: timers driven by hand (with the clock), an owner check that
// answers, waits or throws as told, the desktop's appearance and the network path.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "domain/repositories/authentication_evaluating.h"
#include "presentation/viewmodels/shell/network_quality_monitor.h"
#include "presentation/viewmodels/shell/system_appearance.h"
#include "presentation/viewmodels/shell/timer_source.h"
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

// An owner check that answers from a script (then `answer`), throws when told, and can hold
// every call until the test releases one call of its reason text. Called from worker threads.
class FakeAuthenticator final : public DeviceOwnerAuthenticator {
public:
    bool authenticate(const std::string& reason) override {
        std::unique_lock lock(mutex_);
        reasons_.push_back(reason);
        changed_.notify_all();
        if (hold_) {
            changed_.wait(lock, [&] { return released_[reason] > 0; });
            --released_[reason];
        }
        if (throwText_) throw std::runtime_error(*throwText_);
        if (const auto it = answerFor_.find(reason); it != answerFor_.end()) return it->second;
        if (!script_.empty()) {
            const bool answer = script_.front();
            script_.pop_front();
            return answer;
        }
        return answer_;
    }

    void setAnswer(bool answer) {
        std::lock_guard lock(mutex_);
        answer_ = answer;
    }
    void script(std::initializer_list<bool> answers) {
        std::lock_guard lock(mutex_);
        script_.assign(answers);
    }
    // The answer to every call with this reason.
    void answerFor(const std::string& reason, bool answer) {
        std::lock_guard lock(mutex_);
        answerFor_[reason] = answer;
    }
    void throwOnCall(std::string text) {
        std::lock_guard lock(mutex_);
        throwText_ = std::move(text);
    }
    void holdCalls() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    // Lets one held (or future) call with this reason go on.
    void release(const std::string& reason) {
        std::lock_guard lock(mutex_);
        ++released_[reason];
        changed_.notify_all();
    }
    // Waits (in real time, briefly) until `count` calls have arrived.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return reasons_.size() >= count; });
    }
    std::vector<std::string> reasons() const {
        std::lock_guard lock(mutex_);
        return reasons_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> reasons_;
    std::deque<bool> script_;
    std::map<std::string, bool> answerFor_;
    bool answer_ = true;
    std::optional<std::string> throwText_;
    bool hold_ = false;
    std::map<std::string, int> released_;
};

// The desktop's appearance as the test sets it.
class FakeSystemAppearance final : public SystemAppearance {
public:
    bool prefersDark() const override { return dark_; }
    void setPrefersDark(bool dark) {
        if (dark == dark_) return;
        dark_ = dark;
        emit prefersDarkChanged(dark_);
    }

private:
    bool dark_ = false;
};

// The network path as the test sets it.
class FakeNetworkPathSource final : public NetworkPathSource {
public:
    Path currentPath() const override { return path_; }
    void setPath(Path path) {
        path_ = path;
        emit pathChanged();
    }

private:
    Path path_;
};

}  // namespace kelvra::test
