#pragma once

// Light header: the JSON type and the decoding error, without the whole library.
// Code that reads or writes JSON includes "shared/json_read.h" in its .cpp files.

#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>

namespace kelvra {

// Ordered: members keep the order in which they were added (several formats fix key order).
using Json = nlohmann::ordered_json;

// Members kept in ascending byte order of their keys, looked up in logarithmic time. Outside text
// is read into this type (see json::parseBoundedJson): the ordered type looks keys up linearly.
using SortedJson = nlohmann::json;

// A JSON document or value that does not have the expected shape. The message names the key.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kelvra
