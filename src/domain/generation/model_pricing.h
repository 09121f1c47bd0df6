#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvra {

// One row of the price table: US dollars per 1,000 prompt and completion tokens for every
// model whose identifier begins with `modelPrefix` (lower case).
struct ModelPricing {
    std::string modelPrefix;
    double inputPer1K = 0;
    double outputPer1K = 0;

    friend bool operator==(const ModelPricing&, const ModelPricing&) = default;

    // The known prices. A longer prefix stands before every shorter prefix it begins with: the
    // first matching row wins.
    static std::span<const ModelPricing> knownModels();

    // The row for a model identifier (compared in lower case), or nothing.
    static std::optional<ModelPricing> pricing(std::string_view model);

    // The price of a completion in US dollars; 0 for a model without a row.
    static double cost(std::string_view model, long long inputTokens, long long outputTokens);
};

}  // namespace kelvra
