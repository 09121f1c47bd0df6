#pragma once

#include <memory>

#include "data/persistence/persistence_controller.h"
#include "domain/repositories/analytics_event_repository.h"
#include "shared/task.h"

namespace kelvra {

// Usage events in the store's "AnalyticsEvent" table; the metadata is kept as a JSON object of
// texts. A store failure is a RepositoryError (persistenceError), as in every repository.
class SqliteAnalyticsEventRepository final : public AnalyticsEventRepository {
public:
    explicit SqliteAnalyticsEventRepository(std::shared_ptr<PersistenceController> controller,
                                            const TimeSource& clock = SystemTimeSource::shared());

    void record(const std::string& eventType, const std::map<std::string, std::string>& metadata) override;
    std::vector<AnalyticsRecord> fetchAll() override;
    void reset() override;

private:
    std::shared_ptr<PersistenceController> controller_;
    const TimeSource& clock_;
};

}  // namespace kelvra
