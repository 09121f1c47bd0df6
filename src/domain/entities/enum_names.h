#pragma once

// One table mechanism for every enum stored by its case name.
//
// An enum takes part by specialising EnumNames<E> with `names`, the stored texts in declaration
// order (the enum's values must be 0, 1, 2, … in that order). Conversion from text is an exact,
// case-sensitive match: any other text (other letter case, surrounding spaces, empty) gives nothing.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

template <class E>
struct EnumNames;  // specialised next to each enum: static constexpr std::array<std::string_view, N> names

template <class E>
concept NamedEnum = requires {
    EnumNames<E>::names;
};

// The stored text of a value.
template <NamedEnum E>
constexpr std::string_view toString(E value) {
    return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

// The value whose stored text is exactly `text`; nothing for any other text.
template <NamedEnum E>
constexpr std::optional<E> enumFromString(std::string_view text) {
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

// Every case in declaration order.
template <NamedEnum E>
constexpr auto allCases() {
    constexpr std::size_t n = EnumNames<E>::names.size();
    std::array<E, n> out{};
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<E>(i);
    return out;
}

// A readable name of the enum type for decoding errors.
template <NamedEnum E>
constexpr std::string_view enumTypeName() {
    return EnumNames<E>::typeName;
}

}  // namespace kelvra

// Declares the stored texts of an enum (must be used at global namespace scope), in declaration order.
#define KELVRA_ENUM_NAMES(E, ...)                                                     \
    template <>                                                                       \
    struct kelvra::EnumNames<E> {                                                     \
        static constexpr std::string_view typeName = #E;                              \
        static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__}); \
    }
