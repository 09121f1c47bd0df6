#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace kelvra {

// A capture source of 16-bit signed samples, interleaved by channel. One feed at a time.
class AudioInput {
public:
    struct Format {
        int sampleRate = 0;  // 0: no usable input
        int channels = 0;
    };
    using Feed = std::function<void(std::span<const std::int16_t> samples)>;

    virtual ~AudioInput() = default;
    // Whether an input device exists at all.
    virtual bool hasDevice() const = 0;
    // The source's own format.
    virtual Format format() const = 0;
    // Replaces any feed: `feed` gets the captured samples in buffers of at most `frames` frames,
    // on the capture thread.
    virtual void installFeed(int frames, Feed feed) = 0;
    // Removes the feed; no call of it is under way or follows when this returns.
    virtual void removeFeed() = 0;
    // Starts capturing; throws when the source cannot start.
    virtual void start() = 0;
    virtual void stop() = 0;
};

}  // namespace kelvra
