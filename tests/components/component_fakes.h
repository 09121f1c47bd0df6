#pragma once

// Fakes of the component tests: single-shot timers on a hand-driven clock, and a skill search
// that records its queries and can hold one until the test lets it go.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "domain/repositories/skill_search.h"
#include "presentation/tasks/single_shot_timer.h"
#include "shared/task.h"

namespace kelvra::test {

// A ManualTimeSource and the single-shot timers that wait on it. advance() moves the clock and
// fires each timer at its deadline, earliest first.
class ManualTimers {
public:
    ManualTimeSource clock;

    std::unique_ptr<SingleShotTimer> makeTimer() {
        auto entry = std::make_shared<Entry>();
        entries_.push_back(entry);
        return std::make_unique<Timer>(entry, clock);
    }

    void advance(std::chrono::milliseconds by) {
        const MonotonicTime target = clock.monotonicNow() + by;
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const auto& e : entries_) {
                if (e->deadline && *e->deadline <= target && (!next || *e->deadline < *next->deadline)) next = e;
            }
            if (!next) break;
            clock.advance(*next->deadline - clock.monotonicNow());
            next->deadline.reset();
            auto action = std::exchange(next->action, nullptr);
            if (action) action();
        }
        clock.advance(target - clock.monotonicNow());
    }

    int pendingCount() const {
        return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) {
            return e->deadline.has_value() && e.use_count() > 1;
        }));
    }
    // When the earliest pending timer fires, from now.
    std::optional<std::chrono::milliseconds> nextIn() const {
        std::optional<MonotonicTime> earliest;
        for (const auto& e : entries_)
            if (e->deadline && e.use_count() > 1 && (!earliest || *e->deadline < *earliest)) earliest = e->deadline;
        if (!earliest) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(*earliest - clock.monotonicNow());
    }

private:
    struct Entry {
        std::optional<MonotonicTime> deadline;
        std::function<void()> action;
    };
    class Timer final : public SingleShotTimer {
    public:
        Timer(std::shared_ptr<Entry> entry, ManualTimeSource& clock) : entry_(std::move(entry)), clock_(clock) {}
        ~Timer() override { stop(); }
        void start(std::chrono::milliseconds delay, std::function<void()> action) override {
            entry_->deadline = clock_.monotonicNow() + delay;
            entry_->action = std::move(action);
        }
        void stop() override {
            entry_->deadline.reset();
            entry_->action = nullptr;
        }
        bool isPending() const override { return entry_->deadline.has_value(); }

    private:
        std::shared_ptr<Entry> entry_;
        ManualTimeSource& clock_;
    };

    std::vector<std::shared_ptr<Entry>> entries_;
};

// Skills by name: "a skill" of that name and description.
inline Skill skillNamed(const std::string& name, const std::string& description = {}) {
    Skill s;
    s.name = name;
    s.description = description;
    return s;
}

// Answers each query from a table (nothing for queries it does not know), records the queries
// in order, and can hold a query until released or fail. Called from worker threads.
class FakeSkillSearch final : public SkillSearch {
public:
    void answer(const std::string& query, std::vector<Skill> skills) {
        std::lock_guard lock(mutex_);
        answers_[query] = std::move(skills);
    }
    void hold(const std::string& query) {
        std::lock_guard lock(mutex_);
        held_[query] = true;
    }
    void release(const std::string& query) {
        std::lock_guard lock(mutex_);
        held_[query] = false;
        changed_.notify_all();
    }
    void failWith(const std::string& query) {
        std::lock_guard lock(mutex_);
        failing_[query] = true;
    }
    std::vector<std::string> queries() const {
        std::lock_guard lock(mutex_);
        return queries_;
    }

    std::vector<Skill> skills(const std::string& query) override {
        std::unique_lock lock(mutex_);
        queries_.push_back(query);
        changed_.wait(lock, [&] { return !held_[query]; });
        if (failing_[query]) throw std::runtime_error("The skills folder cannot be read.");
        auto it = answers_.find(query);
        return it == answers_.end() ? std::vector<Skill>{} : it->second;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<Skill>> answers_;
    std::map<std::string, bool> held_;
    std::map<std::string, bool> failing_;
    std::vector<std::string> queries_;
};

}  // namespace kelvra::test
