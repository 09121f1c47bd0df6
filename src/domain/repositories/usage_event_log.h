#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/analytics_event.h"
#include "domain/entities/analytics_record.h"

namespace kelvra {

// The local log of usage events: a small fixed set of events, each kept with a sanitised metadata
// map and a timestamp; nothing is sent anywhere. Every call blocks on the store (callers off the
// GUI thread run it on a worker); logging never fails the caller.
class UsageEventLog {
public:
    virtual ~UsageEventLog() = default;

    // Records one event with the sanitised metadata; a failure is dropped silently.
    virtual void log(AnalyticsEvent event, const std::map<std::string, std::string>& metadata = {}) = 0;
    // Every event, newest first; empty on any failure.
    virtual std::vector<AnalyticsRecord> fetchAll() = 0;
    // The number of events fetchAll() returns.
    virtual std::size_t count() = 0;
    // Every event as a UTF-8 JSON array, newest first; nothing when the JSON cannot be written.
    virtual std::optional<std::string> exportJSON() = 0;
    // Deletes every event. Throws the store's failure unchanged.
    virtual void reset() = 0;
};

}  // namespace kelvra
