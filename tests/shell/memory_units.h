/*
 * Names a 64-bit mebibyte, so size products compute without 32-bit overflow.
 */
#pragma once

#include <cstdint>

namespace kelvra::test {

inline constexpr std::uint64_t MiB = std::uint64_t(1) << 20;

}  // namespace kelvra::test
