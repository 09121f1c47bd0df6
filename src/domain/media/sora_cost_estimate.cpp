/*
 * Looks up a per-second price by exact model id, with a fallback for the rest, and writes amounts
 * with two decimals.
 */
#include "domain/media/sora_cost_estimate.h"

namespace kelvra {

const std::map<std::string, Decimal>& SoraCostEstimate::ratePerSecond() {
    // Units and scale, not dollars and cents: Decimal(30, 2) is 30 × 10^-2, or 0.30.
    static const std::map<std::string, Decimal> rates = {
        {"sora-2", Decimal(10, 2)},
        {"sora-2-pro", Decimal(30, 2)},
    };
    return rates;
}

Decimal SoraCostEstimate::fallbackRatePerSecond() {
    return Decimal(10, 2);
}

Decimal SoraCostEstimate::rate(const std::optional<std::string>& model) {
    if (model) {
        const auto& rates = ratePerSecond();
        if (auto it = rates.find(*model); it != rates.end()) return it->second;
    }
    return fallbackRatePerSecond();
}

std::string SoraCostEstimate::formatted(const Decimal& value) {
    return value.fixed(2);
}

}  // namespace kelvra
