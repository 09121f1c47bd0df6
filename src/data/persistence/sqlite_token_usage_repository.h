#pragma once

#include <memory>

#include "data/persistence/persistence_controller.h"
#include "domain/repositories/token_usage_repository.h"

namespace kelvra {

// Usage records in the store's "TokenUsage" table. A store failure is a RepositoryError
// (persistenceError), as in every repository.
class SqliteTokenUsageRepository final : public TokenUsageRepository {
public:
    explicit SqliteTokenUsageRepository(std::shared_ptr<PersistenceController> controller);

    void record(const TokenUsageInfo& info) override;
    TokenTotals allTimeTotals() override;
    void reset() override;

private:
    std::shared_ptr<PersistenceController> controller_;
};

}  // namespace kelvra
