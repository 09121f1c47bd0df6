#pragma once

namespace kelvra::test {

// The addresses the backend tests sign up and sign in with.
inline constexpr const char* kAnn = "ann@x.io";
inline constexpr const char* kBen = "ben@x.io";

}  // namespace kelvra::test
