/*
 * Does exact decimal arithmetic on a 64-bit integer and a count of decimal places. Products
 * multiply the integers and add the places, and rounding divides by a power of ten. Writing a
 * value out rounds it first, then pads the digits, so the text follows the same
 * half-away-from-zero rule.
 */
#include "domain/media/decimal.h"

#include <stdexcept>

namespace kelvra {

namespace {

std::int64_t checkedMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) throw std::overflow_error("decimal value out of range");
    return out;
}

// Exponents up to 18 fit in 64 bits; 19 would throw.
std::int64_t powerOfTen(int exponent) {
    std::int64_t out = 1;
    for (int i = 0; i < exponent; ++i) out = checkedMultiply(out, 10);
    return out;
}

// The magnitude of a value, as unsigned so that the smallest int64 has one too.
std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

Decimal operator*(const Decimal& a, const Decimal& b) {
    const int scale = a.scale_ + b.scale_;
    // Each factor then has at most 9 places, so the second call's scale is at most 18 and the
    // recursion ends there.
    if (scale > Decimal::kMaxScale) {
        // Keep kMaxScale places at most, rounding the rest away (no price comes near this).
        return a.rounded(Decimal::kMaxScale / 2) * b.rounded(Decimal::kMaxScale / 2);
    }
    return Decimal(checkedMultiply(a.units_, b.units_), scale);
}

Decimal operator*(const Decimal& a, std::int64_t factor) {
    return Decimal(checkedMultiply(a.units_, factor), a.scale_);
}

Decimal Decimal::rounded(int places) const {
    if (places < 0) places = 0;
    if (places >= scale_) return *this;
    const std::uint64_t divisor = static_cast<std::uint64_t>(powerOfTen(scale_ - places));
    const std::uint64_t m = magnitude(units_);
    std::uint64_t q = m / divisor;
    const std::uint64_t r = m % divisor;
    // Comparing with divisor - r avoids doubling r. For 0.125 to 2 places: 125 / 10 gives q 12, r
    // 5, and 5 >= 5 makes 13.
    if (r >= divisor - r) ++q;  // half or more: away from zero
    if (q > static_cast<std::uint64_t>(INT64_MAX)) throw std::overflow_error("decimal value out of range");
    const auto signedQ = static_cast<std::int64_t>(q);
    return Decimal(units_ < 0 ? -signedQ : signedQ, places);
}

std::string Decimal::fixed(int places) const {
    if (places < 0) places = 0;
    const Decimal r = rounded(places);
    // Widened to exactly `places` decimals.
    const std::uint64_t m = magnitude(r.units_) * static_cast<std::uint64_t>(powerOfTen(places - r.scale_));
    const std::string digits = std::to_string(m);
    const auto decimals = static_cast<std::size_t>(places);
    std::string out;
    // A negative value that rounds to zero gets no minus sign: -0.001 gives "0.00".
    if (r.units_ < 0 && m != 0) out.push_back('-');
    if (digits.size() <= decimals) {
        out.push_back('0');
        if (decimals > 0) out.push_back('.');
        // 0.05 at 2 places has the single digit "5", so one zero is added to make "0.05".
        out.append(decimals - digits.size(), '0');
        out.append(digits);
        return out;
    }
    const std::size_t whole = digits.size() - decimals;
    out.append(digits, 0, whole);
    if (decimals > 0) {
        out.push_back('.');
        out.append(digits, whole, decimals);
    }
    return out;
}

bool operator==(const Decimal& a, const Decimal& b) {
    if (a.scale_ == b.scale_) return a.units_ == b.units_;
    const Decimal& fine = a.scale_ > b.scale_ ? a : b;
    const Decimal& coarse = a.scale_ > b.scale_ ? b : a;
    std::int64_t widened = 0;
    // The coarser value is brought to the finer scale: 0.1 becomes 10 against 0.10. If that
    // overflows, no 64-bit units can match it, so the values differ.
    if (__builtin_mul_overflow(coarse.units_, powerOfTen(fine.scale_ - coarse.scale_), &widened))
        return false;
    return widened == fine.units_;
}

}  // namespace kelvra
