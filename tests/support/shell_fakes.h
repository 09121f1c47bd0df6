#pragma once

// Fakes for the shell's models: timers driven by hand (with the clock, support/manual_timers.h),
// an owner check that answers, waits or throws as told, and the desktop's appearance.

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
#include "presentation/viewmodels/shell/system_appearance.h"
#include "shared/task.h"
#include "support/manual_timers.h"

namespace kelvra::test {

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

}  // namespace kelvra::test
