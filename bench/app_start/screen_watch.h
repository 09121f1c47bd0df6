#pragma once

// A client of the X server that DISPLAY names, seeing what reaches its screen: every drawing is
// reported as it happens (the server's damage reports over the root window, so over every window
// on it), and any rectangle of the screen can be read back. What a user sees, whichever program
// drew it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvra::bench {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    long long area() const { return static_cast<long long>(width) * height; }
};

class ScreenWatch {
public:
    using Clock = std::chrono::steady_clock;
    // What `watch` hands over: the drawings reported in one go and when they arrived.
    struct Drawn {
        Clock::time_point at;
        std::vector<ScreenRect> rects;
    };

    // None when DISPLAY names no X server or the server reports no drawing; `why` says which.
    static std::unique_ptr<ScreenWatch> open(std::string& why);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    ScreenRect screen() const;
    // The pixels of `rect` as the screen shows them now (4 bytes a pixel); empty when it cannot be
    // read.
    std::vector<std::uint8_t> read(const ScreenRect& rect);
    // Forgets the drawings reported so far (after a round trip, so every drawing the server did
    // before the call is among them).
    void discard();
    // Hands each batch of reported drawing to `drawn` until it returns true (then true) or
    // `deadline` passes (then false).
    bool watch(Clock::time_point deadline, const std::function<bool(const Drawn&)>& drawn);

private:
    struct Impl;
    explicit ScreenWatch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvra::bench
