#pragma once

// One table mechanism for every enum stored by its case name.
//
// An enum takes part through KELVRA_ENUM_NAMES, with the stored texts in declaration order (the
// enum's values must be 0, 1, 2, … in that order). The macro refuses to compile when the names
// and the enumerators differ in number, so an enumerator added without a stored name is caught.
// Conversion from text is an exact, case-sensitive match: any other text (other letter case,
// surrounding spaces, empty) gives nothing.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The entry for `value` of a table of texts with one entry per case, in declaration order (labels,
// phrases). A table that misses or adds a case does not compile.
template <NamedEnum E, std::size_t N>
constexpr std::string_view caseText(const std::array<std::string_view, N>& texts, E value) {
    static_assert(N == EnumNames<E>::names.size(), "one text per case");
    return texts[static_cast<std::size_t>(value)];
}

// A readable name of the enum type for decoding errors.
template <NamedEnum E>
constexpr std::string_view enumTypeName() {
    return EnumNames<E>::typeName;
}

namespace enum_detail {

// Whether `V` is one of its enum's declared enumerators. The compiler spells a declared value
// by its name in the function's signature ("V = kelvra::ChatRole::user") and any other value
// as a cast ("V = (kelvra::ChatRole)3"); GCC and Clang agree on this.
template <auto V>
constexpr bool isDeclaredEnumerator() {
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    constexpr std::size_t at = signature.find("V = ");
    static_assert(at != std::string_view::npos, "unknown signature format");
    return signature[at + 4] != '(';
}

template <class E, std::size_t... I>
constexpr bool allDeclared(std::index_sequence<I...>) {
    return (isDeclaredEnumerator<static_cast<E>(I)>() && ...);
}

// Whether the enumerators of E are exactly the values 0 … count − 1.
template <class E, std::size_t count>
constexpr bool hasEnumerators() {
    return allDeclared<E>(std::make_index_sequence<count>{}) &&
           !isDeclaredEnumerator<static_cast<E>(count)>();
}

}  // namespace enum_detail
}  // namespace kelvra

// Declares the stored texts of an enum (must be used at global namespace scope), one per
// enumerator in declaration order.
#define KELVRA_ENUM_NAMES(E, ...)                                                               \
    template <>                                                                                 \
    struct kelvra::EnumNames<E> {                                                               \
        static constexpr std::string_view typeName = #E;                                        \
        static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});           \
    };                                                                                          \
    static_assert(kelvra::enum_detail::hasEnumerators<E, kelvra::EnumNames<E>::names.size()>(), \
                  "KELVRA_ENUM_NAMES(" #E "): one stored name per enumerator, in declaration order")
