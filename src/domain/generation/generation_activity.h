#pragma once

#include <cstdint>
#include <mutex>

namespace kelvra {

// Counts the generations whose stream is being consumed right now. Safe from any thread.
class GenerationActivity {
public:
    void start() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    // One fewer, never below zero.
    void end() {
        std::lock_guard lock(mutex_);
        if (count_ > 0) --count_;
    }
    bool isActive() const { return currentCount() > 0; }
    std::int64_t currentCount() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::int64_t count_ = 0;
};

}  // namespace kelvra
