#pragma once

// Readers for decoding records from JSON (either JSON type of shared/json.h).
//
//  - strict readers (`required`, `optionalStrict`) fail the whole record with JsonDecodeError
//    when a value is missing (required only) or present with the wrong type;
//  - lenient readers (`lenient`) answer nothing for a missing, null or wrongly typed value.
//
// Supported value types: std::string, bool, int, int64_t, double, Uuid, TimePoint (a number of
// seconds since 2001-01-01 UTC), std::vector<std::string>, the JSON type itself (any value).

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shared/date_time.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace kelvra::json {

// The two JSON types the readers below take.
template <class J>
concept JsonValue = std::same_as<J, Json> || std::same_as<J, SortedJson>;

// Bounds on outside text, checked before any value is built.
struct JsonLimits {
    std::size_t maxDepth = 256;               // arrays and objects nested at most this deep
    std::size_t maxBytes = 16 * 1024 * 1024;  // longer text is refused unread
};

// Whether text stays within the limits: its length, and the nesting of arrays and objects
// outside strings, counted in one pass without recursion. Says nothing about the text being JSON.
bool withinJsonLimits(std::string_view text, const JsonLimits& limits);

// Parses outside text: nothing when it passes the limits or is not exactly one JSON document
// (invalid UTF-8 included). Members are kept in a map, so wide objects cost n log n, and deep
// nesting never reaches the parser. Never throws.
std::optional<SortedJson> parseBoundedJson(std::string_view text, const JsonLimits& limits = {});

// Parses text, keeping the order of members; nothing when it is not one JSON document or nests
// arrays and objects deeper than JsonLimits' depth (any length is taken). Linear in the text,
// also for wide objects. Never throws.
std::optional<Json> parse(std::string_view text);
// Compact text; invalid UTF-8 inside strings is replaced rather than throwing.
std::string dumpCompact(const Json& value);
// Pretty text with two-space indentation.
std::string dumpPretty(const Json& value, int indent = 2);
// A copy of an object with its members (recursively) in ascending key order.
Json sortedKeys(const Json& value);

// The member of an object, or nullptr when the value is not an object or lacks the key.
template <JsonValue J>
const J* member(const J& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Converts one JSON value to T; nothing when it has the wrong type.
template <class T, JsonValue J>
std::optional<T> as(const J& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (v.is_string()) return v.template get<std::string>();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (v.is_boolean()) return v.template get<bool>();
        return std::nullopt;
    } else if constexpr (std::is_integral_v<T>) {
        if (v.is_number_integer()) {
            if (v.is_number_unsigned()) {
                auto u = v.template get<std::uint64_t>();
                if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
                return static_cast<T>(u);
            }
            auto i = v.template get<std::int64_t>();
            if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (i > 0 &&
                 static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                return std::nullopt;
            return static_cast<T>(i);
        }
        if (v.is_number_float()) {
            double d = v.template get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
            // T's range is [-2^digits, 2^digits) (from 0 when unsigned); both ends are exact
            // doubles, whereas max() itself rounds up to 2^digits and would let it through.
            const double end = std::ldexp(1.0, std::numeric_limits<T>::digits);
            const double low = std::numeric_limits<T>::is_signed ? -end : 0.0;
            if (d < low || d >= end) return std::nullopt;
            return static_cast<T>(d);
        }
        return std::nullopt;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (v.is_number()) return v.template get<T>();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, Uuid>) {
        if (!v.is_string()) return std::nullopt;
        return Uuid::parse(v.template get_ref<const std::string&>());
    } else if constexpr (std::is_same_v<T, TimePoint>) {
        if (!v.is_number()) return std::nullopt;
        return fromReferenceSeconds(v.template get<double>());
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        if (!v.is_array()) return std::nullopt;
        std::vector<std::string> out;
        out.reserve(v.size());
        for (const auto& e : v) {
            if (!e.is_string()) return std::nullopt;
            out.push_back(e.template get<std::string>());
        }
        return out;
    } else if constexpr (std::is_same_v<T, J>) {
        return v;
    } else {
        static_assert(sizeof(T) == 0, "unsupported JSON value type");
    }
}

// Strict: the key must be present, non-null and of type T.
template <class T, JsonValue J>
T required(const J& object, std::string_view key) {
    const J* v = member(object, key);
    if (!v || v->is_null()) throw JsonDecodeError("missing value for key \"" + std::string(key) + "\"");
    auto out = as<T>(*v);
    if (!out) throw JsonDecodeError("wrong type for key \"" + std::string(key) + "\"");
    return *std::move(out);
}

// Strict optional: absent or null gives nothing; a present value of the wrong type throws.
template <class T, JsonValue J>
std::optional<T> optionalStrict(const J& object, std::string_view key) {
    const J* v = member(object, key);
    if (!v || v->is_null()) return std::nullopt;
    auto out = as<T>(*v);
    if (!out) throw JsonDecodeError("wrong type for key \"" + std::string(key) + "\"");
    return out;
}

// Lenient: absent, null or wrongly typed gives nothing.
template <class T, JsonValue J>
std::optional<T> lenient(const J& object, std::string_view key) {
    const J* v = member(object, key);
    if (!v || v->is_null()) return std::nullopt;
    return as<T>(*v);
}

// Lenient with a default.
template <class T, JsonValue J>
T lenientOr(const J& object, std::string_view key, T fallback) {
    auto v = lenient<T>(object, key);
    return v ? *std::move(v) : std::move(fallback);
}

}  // namespace kelvra::json
