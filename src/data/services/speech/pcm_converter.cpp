/*
 * Resamples a stream of audio buffers to mono. Each call averages the channels, puts the frame
 * held from the call before in front, and interpolates until an output frame needs input that has
 * not come yet. The counts and the held frame carry over, so an object serves one stream, fed in
 * order.
 */
#include "data/services/speech/pcm_converter.h"

#include <algorithm>
#include <cmath>

namespace kelvra {

PcmConverter::PcmConverter(int sampleRate, int channels) : rate_(sampleRate), channels_(channels) {}

std::vector<std::int16_t> PcmConverter::convert(std::span<const std::int16_t> interleaved) {
    const std::size_t channels = static_cast<std::size_t>(channels_);
    const std::size_t frames = interleaved.size() / channels;
    std::vector<std::int16_t> out;
    if (frames == 0) return out;
    // Mono frames, the held frame of the last buffer first when there is one.
    std::vector<double> mono;
    mono.reserve(frames + 1);
    if (haveHeld_) mono.push_back(held_);
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
        mono.push_back(sum / static_cast<double>(channels));
    }
    const std::int64_t first = consumed_ - (haveHeld_ ? 1 : 0);  // input index of mono[0]
    const auto size = static_cast<std::int64_t>(mono.size());
    out.reserve(static_cast<std::size_t>(frames * kTargetRate / static_cast<std::size_t>(rate_) + 2));
    while (true) {
        // At 44100 Hz output frame 1 gives 44100 / 16000 = 2, remainder 12100, so it lies
        // 12100/16000 of the way from input frame 2 to frame 3.
        const std::int64_t scaled = produced_ * rate_;
        const std::int64_t index = scaled / kTargetRate - first;
        const std::int64_t remainder = scaled % kTargetRate;
        if (index >= size || (remainder != 0 && index + 1 >= size)) break;  // needs the next buffer
        const double a = mono[static_cast<std::size_t>(index)];
        const double b = remainder != 0 ? mono[static_cast<std::size_t>(index + 1)] : a;
        const double v = a + (b - a) * static_cast<double>(remainder) / kTargetRate;
        out.push_back(static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0)));
        ++produced_;
    }
    consumed_ += static_cast<std::int64_t>(frames);
    // One frame is enough to hold, since the loop ends only when the next output lies at or after
    // it.
    held_ = mono.back();
    haveHeld_ = true;
    return out;
}

}  // namespace kelvra
