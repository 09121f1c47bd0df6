/*
 * Holds one usage event as a plain value; two records are equal only when every field matches, id
 * included.
 */
#pragma once

#include <map>
#include <string>

#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

// One stored usage event.
struct AnalyticsRecord {
    Uuid id;
    std::string eventType;
    std::map<std::string, std::string> metadata;
    TimePoint timestamp;

    friend bool operator==(const AnalyticsRecord&, const AnalyticsRecord&) = default;
};

}  // namespace kelvra
