#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvra {

// Turns interleaved 16-bit audio of any rate and channel count into 16 kHz mono 16-bit, the
// recognizer's input: channels are averaged, the rate changed by linear interpolation. Keeps
// its position between buffers, so a stream converts the same whatever its buffer sizes.
class PcmConverter {
public:
    static constexpr int kTargetRate = 16000;
    // `sampleRate` and `channels` must be positive.
    PcmConverter(int sampleRate, int channels);
    // Converts the next buffer (a trailing partial frame is ignored).
    std::vector<std::int16_t> convert(std::span<const std::int16_t> interleaved);

private:
    int rate_;
    int channels_;
    // Positions are whole numbers: output frame n lies at input frame n × rate / 16000, so the
    // result never depends on where the buffers were cut.
    std::int64_t produced_ = 0;  // output frames so far
    std::int64_t consumed_ = 0;  // input frames so far
    bool haveHeld_ = false;
    double held_ = 0;  // the last input frame of the previous buffer (mono)
};

}  // namespace kelvra
