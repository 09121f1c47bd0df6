#pragma once

#include <map>
#include <string>
#include <vector>

#include "domain/entities/analytics_record.h"

namespace kelvra {

// Storage of usage events.
class AnalyticsEventRepository {
public:
    virtual ~AnalyticsEventRepository() = default;

    // Writes one row (fresh id, the clock's time). A store failure throws RepositoryError.
    virtual void record(const std::string& eventType, const std::map<std::string, std::string>& metadata) = 0;
    // Every event, newest first. A store failure throws RepositoryError.
    virtual std::vector<AnalyticsRecord> fetchAll() = 0;
    // Deletes every row. A store failure throws RepositoryError.
    virtual void reset() = 0;
};

}  // namespace kelvra
