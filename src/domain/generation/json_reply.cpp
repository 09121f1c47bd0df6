/*
 * Parses reply text into JSON and reads typed fields from its objects, turning each mismatch into
 * a JsonDecodeError that names the key and the kind of value found. The field readers look keys up
 * through present(), so a null value counts as a missing key: optional readers return nothing for
 * it and required ones throw. Callers parse first and check objects with requireObject(); the path
 * argument only shapes messages and never steers a lookup.
 */
#include "domain/generation/json_reply.h"

#include "shared/json_read.h"

namespace kelvra::ai::reply {

namespace {

// Path "nodes" and key "title" give key "nodes.title"; an empty path gives key "title".
std::string where(std::string_view path, std::string_view key) {
    std::string out = "key \"";
    if (!path.empty()) {
        out += path;
        out += '.';
    }
    out += key;
    out += '"';
    return out;
}

// Integers and fractions share "a number"; null is what remains after the other kinds.
const char* typeName(const Json& v) {
    if (v.is_object()) return "an object";
    if (v.is_array()) return "an array";
    if (v.is_string()) return "a string";
    if (v.is_boolean()) return "a boolean";
    if (v.is_number()) return "a number";
    return "null";
}

// Never returns, so callers may use the value right after the check. A number under "title" reads:
// Expected to decode a string for key "title" but found a number instead.
[[noreturn]] void mismatch(std::string_view expected, const Json& found, std::string_view path,
                           std::string_view key) {
    throw JsonDecodeError("Expected to decode " + std::string(expected) + " for " + where(path, key) +
                          " but found " + typeName(found) + " instead.");
}

const Json* present(const Json& object, std::string_view key) {
    const Json* v = json::member(object, key);
    if (!v || v->is_null()) return nullptr;
    return v;
}

}  // namespace

Json parse(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc) throw JsonDecodeError("The given data was not valid JSON.");
    return *std::move(doc);
}

void requireObject(const Json& value, std::string_view path) {
    if (value.is_object()) return;
    std::string at = path.empty() ? std::string("the top level") : "\"" + std::string(path) + "\"";
    throw JsonDecodeError("Expected to decode an object at " + at + " but found " + typeName(value) +
                          " instead.");
}

std::optional<std::string> optionalString(const Json& object, std::string_view key, std::string_view path) {
    const Json* v = present(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) mismatch("a string", *v, path, key);
    return v->get<std::string>();
}

std::optional<std::int64_t> optionalInt64(const Json& object, std::string_view key, std::string_view path) {
    const Json* v = present(object, key);
    if (!v) return std::nullopt;
    // The conversion itself decides whether the value fits, and an empty result means it does not.
    auto out = json::as<std::int64_t>(*v);
    if (!out) mismatch("an integer", *v, path, key);
    return out;
}

std::optional<std::vector<std::string>> optionalStringList(const Json& object, std::string_view key,
                                                           std::string_view path) {
    const Json* v = present(object, key);
    if (!v) return std::nullopt;
    auto out = json::as<std::vector<std::string>>(*v);
    // The message names the kind of the whole value, so a list refused because of one element is
    // reported as "found an array".
    if (!out) mismatch("an array of strings", *v, path, key);
    return out;
}

std::string requiredString(const Json& object, std::string_view key, std::string_view path) {
    const Json* v = present(object, key);
    // Absent and null give this same message; a value of the wrong kind gets the mismatch message
    // below.
    if (!v) throw JsonDecodeError("No value associated with " + where(path, key) + ".");
    if (!v->is_string()) mismatch("a string", *v, path, key);
    return v->get<std::string>();
}

const Json* optionalArrayValue(const Json& object, std::string_view key, std::string_view path) {
    const Json* v = present(object, key);
    if (!v) return nullptr;
    if (!v->is_array()) mismatch("an array", *v, path, key);
    return v;
}

// Returns a reference, not a copy, so the parsed document must outlive its use.
const Json& requiredArrayValue(const Json& object, std::string_view key, std::string_view path) {
    const Json* v = present(object, key);
    if (!v) throw JsonDecodeError("No value associated with " + where(path, key) + ".");
    if (!v->is_array()) mismatch("an array", *v, path, key);
    return *v;
}

std::size_t size(const Json& array) {
    return array.size();
}
const Json& at(const Json& array, std::size_t index) {
    // The index is not checked here and must be below size(array).
    return array[index];
}

}  // namespace kelvra::ai::reply
