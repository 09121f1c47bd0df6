#pragma once

#include <cstdint>
#include <string>

#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

// The usage record of one priced completion.
struct TokenUsageInfo {
    Uuid id;
    std::string providerId;
    std::string model;
    std::string requestType;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    double costUsd = 0;
    TimePoint timestamp;

    friend bool operator==(const TokenUsageInfo&, const TokenUsageInfo&) = default;
};

// Summed usage.
struct TokenTotals {
    double costUsd = 0;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t count = 0;

    friend bool operator==(const TokenTotals&, const TokenTotals&) = default;
};

// Durable storage of usage records. Operations are synchronous and may block.
class TokenUsageRepository {
public:
    virtual ~TokenUsageRepository() = default;

    // Stores one record. A store failure throws RepositoryError.
    virtual void record(const TokenUsageInfo& info) = 0;
    // The sums over every stored record. A store failure throws RepositoryError.
    virtual TokenTotals allTimeTotals() = 0;
    // Deletes every stored record. A store failure throws RepositoryError.
    virtual void reset() = 0;
};

}  // namespace kelvra
