#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kelvra {

// The names of the skills appended to one generation's prompt. A use case makes one per
// generation, hands `set` to the runner as the skills callback and stores `names` afterwards.
// Safe to share between threads.
class SkillNameCollector {
public:
    void set(std::vector<std::string> names) {
        std::lock_guard lock(mutex_);
        names_ = std::move(names);
    }
    std::vector<std::string> names() const {
        std::lock_guard lock(mutex_);
        return names_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

}  // namespace kelvra
