#pragma once

#include <memory>

#include "data/persistence/persistence_controller.h"
#include "domain/repositories/token_usage_repository.h"

namespace kelvra {

// Usage records in the store's "TokenUsage" table. Failures are the store's own (StoreError),
// not translated.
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
