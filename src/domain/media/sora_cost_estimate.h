#pragma once

// The price preview of a video clip: dollars per second of video by model, in exact decimals.

#include <map>
#include <optional>
#include <string>

#include "domain/media/decimal.h"

namespace kelvra {

class SoraCostEstimate {
public:
    SoraCostEstimate() = delete;

    // "sora-2" → 0.10, "sora-2-pro" → 0.30.
    static const std::map<std::string, Decimal>& ratePerSecond();
    // 0.10: the price of any other or absent model.
    static Decimal fallbackRatePerSecond();

    // The listed rate of `model`, else the fallback rate.
    static Decimal rate(const std::optional<std::string>& model);
    // The value rounded to two places, halves away from zero, written with exactly two decimals
    // and no currency sign: 0.3 × 12 → "3.60", 0.125 → "0.13".
    static std::string formatted(const Decimal& value);
};

}  // namespace kelvra
