#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelvra::test {

// A small media file to make: a test picture and/or a sine tone in MP4, made with libavfilter's
// "testsrc2" and "sine" sources.
struct MediaFixture {
    double videoSeconds = 0;  // 0: no video stream
    int width = 320;
    int height = 240;
    int frameRate = 25;
    std::string videoEncoder = "libx264";  // H.264; "mpeg4" for MPEG-4 Visual
    long long videoBitRate = 32000;

    double audioSeconds = 0;  // 0: no audio stream
    double toneHz = 440;
    // The last `markerSeconds` of the audio sound at `markerHz` instead, so a test can see
    // whether the end of a track survived.
    double markerHz = 0;
    double markerSeconds = 0;
    int sampleRate = 48000;
    long long audioBitRate = 32000;
};

// Writes the fixture to `path`. Throws on failure.
void writeMediaFixture(const std::filesystem::path& path, const MediaFixture& fixture);

// The first audio stream of a file, decoded and mixed to mono.
struct DecodedAudio {
    int sampleRate = 0;
    std::vector<float> samples;

    double seconds() const { return sampleRate ? static_cast<double>(samples.size()) / sampleRate : 0; }
    // The frequency of the tone between `from` and `to` seconds, counted by zero crossings.
    double frequency(double from, double to) const;
    // The root mean square level between `from` and `to` seconds (0 where there are no samples).
    double level(double from, double to) const;
};
DecodedAudio decodeAudio(const std::filesystem::path& path);

// Hashes of the packets of a file's first video stream, in file order.
std::vector<std::size_t> videoPacketHashes(const std::filesystem::path& path);

}  // namespace kelvra::test
