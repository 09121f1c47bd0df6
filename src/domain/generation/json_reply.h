#pragma once

// Strict readers for the JSON replies of the model, shared by the reply validators. Every
// failure throws JsonDecodeError with a message that names where the reply went wrong.
// A missing key or a JSON null reads as absent; a present value of the wrong type fails.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.h"

namespace kelvra::ai::reply {

// One JSON document; throws when the text is not one.
Json parse(std::string_view text);

// Throws unless the value is an object. `path` names the value ("" for the top level).
void requireObject(const Json& value, std::string_view path);

// The member as text / integer, or nothing when absent or null; throws on a wrong type.
std::optional<std::string> optionalString(const Json& object, std::string_view key, std::string_view path);
std::optional<std::int64_t> optionalInt64(const Json& object, std::string_view key, std::string_view path);
// A list of texts; throws when it is not an array or holds anything but texts.
std::optional<std::vector<std::string>> optionalStringList(const Json& object, std::string_view key,
                                                           std::string_view path);
// The member as text; throws when absent, null or of the wrong type.
std::string requiredString(const Json& object, std::string_view key, std::string_view path);

// The member as an array (nullptr when absent or null); throws when it is not an array.
const Json* optionalArrayValue(const Json& object, std::string_view key, std::string_view path);
// The member as an array; throws when absent, null or not an array.
const Json& requiredArrayValue(const Json& object, std::string_view key, std::string_view path);

// Element count and access without the full JSON library in the caller's header set.
std::size_t size(const Json& array);
const Json& at(const Json& array, std::size_t index);

template <class T>
std::optional<std::vector<T>> optionalArray(const Json& object, std::string_view key, std::string_view path,
                                            T (*decode)(const Json&, std::size_t)) {
    const Json* array = optionalArrayValue(object, key, path);
    if (!array) return std::nullopt;
    std::vector<T> out;
    std::size_t n = size(*array);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(decode(at(*array, i), i));
    return out;
}

}  // namespace kelvra::ai::reply
