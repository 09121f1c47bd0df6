/*
 * Checks the price per model and the exact decimal arithmetic and formatting behind a cost
 * estimate. Decimal takes an integer and a number of decimal places, so Decimal(125, 3) is 0.125.
 */
#include "domain/media/sora_cost_estimate.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvra {
namespace {

// Names match by exact case. An absent, empty or unmatched model gets 0.1, so "SORA-2-PRO" is
// priced at 0.1 and not at 0.3.
TEST(SoraCostEstimateTest, RatesByModel) {
    const struct {
        std::optional<std::string> model;
        Decimal rate;
    } rows[] = {
        {"sora-2", Decimal(10, 2)}, {"sora-2-pro", Decimal(3, 1)}, {std::nullopt, Decimal(1, 1)},
        {"", Decimal(1, 1)},        {"SORA-2-PRO", Decimal(1, 1)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SoraCostEstimate::rate(row.model), row.rate) << row.model.value_or("<none>");
}

// Prices are exact decimals: no binary rounding ever shows in the preview.
TEST(SoraCostEstimateTest, FormattingRoundsHalvesAwayFromZeroAndWritesTwoDecimals) {
    const struct {
        const char* name;
        Decimal value;
        const char* text;
    } rows[] = {
        {"0.3 x 12", SoraCostEstimate::rate("sora-2-pro") * 12, "3.60"},
        {"0.10 x 4", SoraCostEstimate::rate("sora-2") * 4, "0.40"},
        {"0.125", Decimal(125, 3), "0.13"},
        {"0.135", Decimal(135, 3), "0.14"},
        {"1.005 (a double would give 1.00)", Decimal(1005, 3), "1.01"},
        {"0.124999", Decimal(124999, 6), "0.12"},
        {"-0.125", Decimal(-125, 3), "-0.13"},
        {"-0.004 (no negative zero)", Decimal(-4, 3), "0.00"},
        {"whole", Decimal(7, 0), "7.00"},
        {"0.3 x 0.3", Decimal(3, 1) * Decimal(3, 1), "0.09"},
        {"large", Decimal(123456789012, 2) * 3, "3703703670.36"},
    };
    for (const auto& row : rows) EXPECT_EQ(SoraCostEstimate::formatted(row.value), row.text) << row.name;
}

TEST(SoraCostEstimateTest, ArithmeticPastSixtyFourBitsIsRefused) {
    // The product is about one and a half times INT64_MAX. It has to throw, since a wrapped result
    // would look like a real price.
    EXPECT_THROW(Decimal(INT64_MAX / 2, 2) * 3, std::overflow_error);
    EXPECT_THROW(Decimal(INT64_MAX, 0) * Decimal(2, 0), std::overflow_error);
}

}  // namespace
}  // namespace kelvra
