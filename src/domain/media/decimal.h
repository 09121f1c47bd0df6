#pragma once

#include <cstdint>
#include <string>

namespace kelvra {

// An exact decimal number, units × 10^-scale (0.10 is {10, 2}); money is reckoned with it, never
// with binary floating point. Arithmetic that leaves 64 bits throws std::overflow_error.
class Decimal {
public:
    static constexpr int kMaxScale = 18;

    constexpr Decimal() = default;
    // `scale` from 0 to kMaxScale (clamped).
    constexpr Decimal(std::int64_t units, int scale)
        : units_(units),
          scale_(scale < 0           ? 0
                 : scale > kMaxScale ? kMaxScale
                                     : scale) {}

    std::int64_t units() const { return units_; }
    int scale() const { return scale_; }

    friend Decimal operator*(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, std::int64_t factor);

    // The value rounded to `places` decimal places, halves away from zero (0.125 → 0.13,
    // -0.125 → -0.13); a value with fewer places is unchanged.
    Decimal rounded(int places) const;
    // The value rounded to `places` and written with exactly that many decimals ("3.60").
    std::string fixed(int places) const;

    // Equal values compare equal whatever their scale (0.1 == 0.10).
    friend bool operator==(const Decimal& a, const Decimal& b);

private:
    std::int64_t units_ = 0;
    int scale_ = 0;
};

}  // namespace kelvra
