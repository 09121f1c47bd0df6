/*
 * Prices a completion by looking its model identifier up in a small fixed table. The cost
 * calculation goes through the prefix lookup, which scans from the top, so the row order decides
 * which price applies.
 */
#include "domain/generation/model_pricing.h"

#include <array>

#include "shared/text.h"

namespace kelvra {

std::span<const ModelPricing> ModelPricing::knownModels() {
    static const std::array<ModelPricing, 7> rows{{
        {"gpt-4.1-nano", 0.0001, 0.0004},
        {"gpt-4.1-mini", 0.0004, 0.0016},
        {"gpt-4.1", 0.002, 0.008},
        {"gpt-4o-mini", 0.00015, 0.0006},
        {"gpt-4o", 0.0025, 0.01},
        {"o4-mini", 0.0011, 0.0044},
        {"o3-mini", 0.0011, 0.0044},
    }};
    return rows;
}

std::optional<ModelPricing> ModelPricing::pricing(std::string_view model) {
    std::string lower = text::lowercased(model);
    for (const auto& row : knownModels()) {
        // "gpt-4.1-mini" also begins with "gpt-4.1", so its own row must be met first.
        if (lower.compare(0, row.modelPrefix.size(), row.modelPrefix) == 0) return row;
    }
    return std::nullopt;
}

double ModelPricing::cost(std::string_view model, long long inputTokens, long long outputTokens) {
    auto row = pricing(model);
    if (!row) return 0;
    // For gpt-4o, 1,000 input and 500 output tokens cost 0.0025 + 0.005 = 0.0075.
    return static_cast<double>(inputTokens) / 1000.0 * row->inputPer1K +
           static_cast<double>(outputTokens) / 1000.0 * row->outputPer1K;
}

}  // namespace kelvra
