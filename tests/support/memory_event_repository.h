#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "domain/repositories/analytics_event_repository.h"

namespace kelvra::test {

// Usage events in memory, newest first, stamped by a clock that moves one second per event.
// Each operation can be made to fail. Safe to use from the task pool; tests read `rows` only
// while no work is under way.
class MemoryEventRepository final : public AnalyticsEventRepository {
public:
    void record(const std::string& eventType, const std::map<std::string, std::string>& metadata) override {
        std::lock_guard lock(mutex);
        if (failRecord) throw std::runtime_error("store unavailable");
        rows.insert(rows.begin(), AnalyticsRecord{Uuid::random(), eventType, metadata, clock});
        clock += std::chrono::seconds(1);
    }
    std::vector<AnalyticsRecord> fetchAll() override {
        std::lock_guard lock(mutex);
        if (failFetch) throw std::runtime_error("broken");  // breaks the no-throw promise on purpose
        return rows;
    }
    void reset() override {
        std::lock_guard lock(mutex);
        if (failReset) throw std::runtime_error("store is read-only");
        rows.clear();
    }

    std::mutex mutex;
    std::vector<AnalyticsRecord> rows;
    TimePoint clock = fromReferenceSeconds(800000000.0);
    bool failRecord = false;
    bool failFetch = false;
    bool failReset = false;
};

}  // namespace kelvra::test
