#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "domain/repositories/diagnostic_log.h"

namespace kelvra::test {

// The diagnostic log of a test: every entry written, in order, safe across threads.
class RecordingLog final : public DiagnosticLog {
public:
    struct Entry {
        LogLevel level;
        LogCategory category;
        std::string message;
        std::optional<std::string> details;
    };
    void log(LogLevel level, LogCategory category, const std::string& message,
             const std::optional<std::string>& details) override {
        std::lock_guard lock(mutex_);
        entries_.push_back({level, category, message, details});
    }
    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // The entries with this message.
    std::vector<Entry> withMessage(const std::string& message) const {
        std::vector<Entry> out;
        for (const Entry& e : entries())
            if (e.message == message) out.push_back(e);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace kelvra::test
