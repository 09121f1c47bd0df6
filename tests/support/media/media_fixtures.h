#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvra::test {

// A small media file to make: a test picture and/or sine tones in MP4, made with libavfilter's
// "testsrc2", "color" and "sine" sources.
struct MediaFixture {
    double videoSeconds = 0;  // 0: no video stream
    int width = 320;
    int height = 240;
    int frameRate = 25;
    std::string videoEncoder = "libx264";  // H.264; "mpeg4" for MPEG-4 Visual, "libx264rgb" for RGB H.264
    std::string pixelFormat = "yuv420p";   // as the encoder takes it ("bgr0" for libx264rgb)
    std::string colour = {};  // a plain picture of this colour ("white") instead of the test picture
    long long videoBitRate = 32000;

    double audioSeconds = 0;  // 0: no audio stream
    double toneHz = 440;
    // The last `markerSeconds` of the audio sound at `markerHz` instead, so a test can see
    // whether the end of a track survived.
    double markerHz = 0;
    double markerSeconds = 0;
    int sampleRate = 48000;
    long long audioBitRate = 32000;
    // Sound streams; stream i sounds at (i + 1) × toneHz.
    int audioStreams = 1;

    bool operator==(const MediaFixture&) const = default;
};

// Writes the fixture to `path`. Throws on failure.
void writeMediaFixture(const std::filesystem::path& path, const MediaFixture& fixture);

// A mono MP3 file of a sine tone (libmp3lame). Throws on failure.
void writeMp3Fixture(const std::filesystem::path& path, double seconds, double toneHz,
                     int sampleRate = 24000);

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
// Hashes of the packets of stream `index`, in file order.
std::vector<std::size_t> packetHashes(const std::filesystem::path& path, int index);

// A decoded picture of a file's first video stream in 8-bit RGB.
struct RgbPicture {
    int width = 0;
    int height = 0;
    double seconds = 0;              // when it starts to show
    std::vector<unsigned char> rgb;  // rows of width × 3 bytes

    // The red, green and blue of one pixel.
    std::array<int, 3> at(int x, int y) const;
};
// The picture showing at `seconds` (the last one that starts at or before it). Throws when the
// file has no picture by then.
RgbPicture pictureAt(const std::filesystem::path& path, double seconds);
// When each picture of the first video stream starts, in seconds, in display order.
std::vector<double> pictureTimes(const std::filesystem::path& path);

// The bytes of a file; "<unreadable>" when it cannot be read.
std::string bytesOf(const std::filesystem::path& path);
// What the media video folder holds now (nothing when it does not exist).
std::vector<std::filesystem::path> mediaVideoFolderEntries();

// A copy of `source` at `target` with its bytes changed by `edit`; returns `target`.
std::filesystem::path editedCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                                 const std::function<void(std::string&)>& edit);
// Edits of an MP4 made by writeMediaFixture: a header that claims 60000 × 60000 pictures (track
// header and sample description); a movie header that claims two hours.
void claimHugePictures(std::string& mp4);
void claimTwoHours(std::string& mp4);
// An MP4 made by writeMediaFixture whose header promises `factor` times the length its samples
// hold: the durations of the movie, its tracks, their media and their edit lists.
void stretchDurations(std::string& mp4, double factor);
// An MP4 made by writeMediaFixture with its index (the movie header) moved before its samples, as
// a file made for streaming has it; the samples' offsets are moved with them.
void putIndexFirst(std::string& mp4);
// A copy of an MP4 at `target` with its samples in fragments, one from each key picture on, behind
// an index that holds none of them (as a file made for live streaming has it). Throws on failure.
void writeFragmentedCopy(const std::filesystem::path& source, const std::filesystem::path& target);
// Where the samples of an MP4 start in its bytes (just past the header of its media data box).
std::size_t samplesStart(const std::string& mp4);

}  // namespace kelvra::test
