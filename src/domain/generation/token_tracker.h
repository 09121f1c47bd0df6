#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/ai_records.h"
#include "domain/repositories/token_usage_repository.h"
#include "shared/task.h"

namespace kelvra {

// Prices and records every completed generation: keeps the records of this run in memory and
// stores them through the repository (when there is one) so that all-time totals survive
// restarts. Store failures never reach the caller. Safe to call from any thread.
class TokenTracker {
public:
    // No repository: records stay in memory only. `time` dates the records.
    explicit TokenTracker(std::shared_ptr<TokenUsageRepository> repository,
                          TimeSource& time = SystemTimeSource::shared());

    // Every record made since the start of the run, oldest first.
    std::vector<TokenUsageInfo> entries() const;
    // The most recent record; nothing at start and after resetAll().
    std::optional<TokenUsageInfo> lastEntry() const;

    // The sum of the costs of this run's records.
    double sessionCostUsd() const;
    // The totals of this run's records; all zero when there are none.
    TokenTotals sessionTotals() const;
    // The stored totals (all zero when the store cannot be read); this run's totals when there
    // is no repository.
    TokenTotals allTimeTotals() const;

    // Prices one completion from the price table (0 for a model without a price), records it in
    // memory and then in the store; a store failure is swallowed. Never throws.
    void record(const std::string& providerId, const AIResponse& response, const std::string& requestType);

    // Forgets this run's records (the store is untouched).
    void reset();
    // Forgets this run's records and deletes the stored ones; returns normally even when the
    // store fails.
    void resetAll();

private:
    mutable std::mutex mutex_;
    std::vector<TokenUsageInfo> entries_;
    std::optional<TokenUsageInfo> lastEntry_;
    std::shared_ptr<TokenUsageRepository> repository_;
    TimeSource& time_;
};

}  // namespace kelvra
