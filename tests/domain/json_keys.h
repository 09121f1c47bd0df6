#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/json_read.h"

namespace kelvra::test {

// The JSON text as a value; a failed expectation (and an empty value) when it does not parse.
inline Json parsed(const std::string& text) {
    auto j = json::parse(text);
    EXPECT_TRUE(j) << text;
    return j ? *j : Json();
}

// An object's keys in the order they are written.
inline std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace kelvra::test
