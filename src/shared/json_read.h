#pragma once

// Readers for decoding records from JSON.
//
//  - strict readers (`required`, `optionalStrict`) fail the whole record with JsonDecodeError
//    when a value is missing (required only) or present with the wrong type;
//  - lenient readers (`lenient`) answer nothing for a missing, null or wrongly typed value.
//
// Supported value types: std::string, bool, int, int64_t, double, Uuid, TimePoint (a number of
// seconds since 2001-01-01 UTC), std::vector<std::string>, Json (any value).

#include <nlohmann/json.hpp>

#include <cmath>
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

// Parses text; nothing when it is not one JSON document. Never throws.
std::optional<Json> parse(std::string_view text);
// Compact text; invalid UTF-8 inside strings is replaced rather than throwing.
std::string dumpCompact(const Json& value);
// Pretty text with two-space indentation.
std::string dumpPretty(const Json& value, int indent = 2);
// A copy of an object with its members (recursively) in ascending key order.
Json sortedKeys(const Json& value);

// The member of an object, or nullptr when the value is not an object or lacks the key.
inline const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Converts one JSON value to T; nothing when it has the wrong type.
template <class T>
std::optional<T> as(const Json& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (v.is_string()) return v.get<std::string>();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (v.is_boolean()) return v.get<bool>();
        return std::nullopt;
    } else if constexpr (std::is_integral_v<T>) {
        if (v.is_number_integer()) {
            if (v.is_number_unsigned()) {
                auto u = v.get<std::uint64_t>();
                if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
                return static_cast<T>(u);
            }
            auto i = v.get<std::int64_t>();
            if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                return std::nullopt;
            return static_cast<T>(i);
        }
        if (v.is_number_float()) {
            double d = v.get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
            if (d < static_cast<double>(std::numeric_limits<T>::min()) ||
                d > static_cast<double>(std::numeric_limits<T>::max()))
                return std::nullopt;
            return static_cast<T>(d);
        }
        return std::nullopt;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (v.is_number()) return v.get<T>();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, Uuid>) {
        if (!v.is_string()) return std::nullopt;
        return Uuid::parse(v.get_ref<const std::string&>());
    } else if constexpr (std::is_same_v<T, TimePoint>) {
        if (!v.is_number()) return std::nullopt;
        return fromReferenceSeconds(v.get<double>());
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        if (!v.is_array()) return std::nullopt;
        std::vector<std::string> out;
        out.reserve(v.size());
        for (const auto& e : v) {
            if (!e.is_string()) return std::nullopt;
            out.push_back(e.get<std::string>());
        }
        return out;
    } else if constexpr (std::is_same_v<T, Json>) {
        return v;
    } else {
        static_assert(sizeof(T) == 0, "unsupported JSON value type");
    }
}

// Strict: the key must be present, non-null and of type T.
template <class T>
T required(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) throw JsonDecodeError("missing value for key \"" + std::string(key) + "\"");
    auto out = as<T>(*v);
    if (!out) throw JsonDecodeError("wrong type for key \"" + std::string(key) + "\"");
    return *std::move(out);
}

// Strict optional: absent or null gives nothing; a present value of the wrong type throws.
template <class T>
std::optional<T> optionalStrict(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return std::nullopt;
    auto out = as<T>(*v);
    if (!out) throw JsonDecodeError("wrong type for key \"" + std::string(key) + "\"");
    return out;
}

// Lenient: absent, null or wrongly typed gives nothing.
template <class T>
std::optional<T> lenient(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return std::nullopt;
    return as<T>(*v);
}

// Lenient with a default.
template <class T>
T lenientOr(const Json& object, std::string_view key, T fallback) {
    auto v = lenient<T>(object, key);
    return v ? *std::move(v) : std::move(fallback);
}

}  // namespace kelvra::json
