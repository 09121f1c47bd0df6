#pragma once
// A build checked by the address sanitizer runs several times slower, and more so on a loaded
// machine. Waits for something to happen and bounds on how long a piece of work may take are
// scaled by this factor, so that such a build still tells a slow path from a stuck one.

namespace kelvra::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kSlowBuildFactor = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr int kSlowBuildFactor = 5;
#else
inline constexpr int kSlowBuildFactor = 1;
#endif
#else
inline constexpr int kSlowBuildFactor = 1;
#endif

// A wait's time-out in milliseconds, for this build.
constexpr int scaledWait(int milliseconds) {
    return milliseconds * kSlowBuildFactor;
}

}  // namespace kelvra::test
