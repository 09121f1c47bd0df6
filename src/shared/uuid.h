#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// A 128-bit identifier. Written as text it takes the canonical hyphenated form in upper
// case ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); parsing accepts either letter case.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;  // the nil identifier
    explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A random (version 4) identifier.
    static Uuid random();
    // The identifier of canonical text (8-4-4-4-12 hex digits, any case); nothing otherwise.
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const;
    bool isNil() const;
    const Bytes& bytes() const { return bytes_; }

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
    friend bool operator==(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

}  // namespace kelvra

template <>
struct std::hash<kelvra::Uuid> {
    std::size_t operator()(const kelvra::Uuid& id) const noexcept {
        std::uint64_t a = 0, b = 0;
        for (int i = 0; i < 8; ++i) a = (a << 8) | id.bytes()[i];
        for (int i = 8; i < 16; ++i) b = (b << 8) | id.bytes()[i];
        return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};
