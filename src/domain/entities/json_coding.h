#pragma once

// Coding helpers for the records' .cpp files (pulls in the whole JSON library: never include
// this from a header).

#include <optional>
#include <string>
#include <string_view>

#include "domain/entities/enum_names.h"
#include "shared/json_read.h"

namespace kelvra::coding {

template <NamedEnum E>
Json enumValue(E value) {
    return Json(std::string(toString(value)));
}

// A JSON string naming a case; anything else is a data-corrupted error naming the key.
template <NamedEnum E>
E decodeEnum(const Json& value, std::string_view key) {
    if (!value.is_string()) {
        throw JsonDecodeError("wrong type for key \"" + std::string(key) + "\": expected a " +
                              std::string(enumTypeName<E>()) + " case name");
    }
    const auto& text = value.get_ref<const std::string&>();
    if (auto e = enumFromString<E>(text)) return *e;
    throw JsonDecodeError("data corrupted at key \"" + std::string(key) + "\": cannot initialize " +
                          std::string(enumTypeName<E>()) + " from invalid string value " + text);
}

// Strict: present, non-null and a case name.
template <NamedEnum E>
E requiredEnum(const Json& object, std::string_view key) {
    const Json* v = json::member(object, key);
    if (!v || v->is_null()) throw JsonDecodeError("missing value for key \"" + std::string(key) + "\"");
    return decodeEnum<E>(*v, key);
}

// Strict optional: absent or null gives nothing; anything else must name a case.
template <NamedEnum E>
std::optional<E> optionalEnum(const Json& object, std::string_view key) {
    const Json* v = json::member(object, key);
    if (!v || v->is_null()) return std::nullopt;
    return decodeEnum<E>(*v, key);
}

// Lenient: nothing for absent, null, wrongly typed or unknown.
template <NamedEnum E>
std::optional<E> lenientEnum(const Json& object, std::string_view key) {
    const Json* v = json::member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return enumFromString<E>(v->get_ref<const std::string&>());
}

// Dates inside records: seconds since 2001-01-01 UTC as a JSON number.
inline Json dateValue(TimePoint t) {
    return Json(toReferenceSeconds(t));
}

inline void requireObject(const Json& value, std::string_view what) {
    if (!value.is_object()) throw JsonDecodeError("expected a JSON object for " + std::string(what));
}

}  // namespace kelvra::coding
