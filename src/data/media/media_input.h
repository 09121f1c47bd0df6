#pragma once

#include <filesystem>
#include <vector>

#include "data/media/ffmpeg_owners.h"

struct AVPacket;
struct AVStream;

namespace kelvra::media {

// The width and height of a picture, in pixels.
struct FrameSize {
    int width = 0;
    int height = 0;
};

// Bounds on downloaded media: larger pictures or longer files are refused before anything is
// allocated for them.
inline constexpr int kMaxFrameSide = 4096;
inline constexpr double kMaxSeconds = 3600;

// One media file opened for reading: its container, its streams and their parameters.
//
// Opening reads the header and probes the streams (decoders look at the first packets, each
// refusing pictures above kProbeMaxPixels, so a lying header cannot make the probe allocate
// large frames). Only plain single-file containers are accepted (MPEG-4/QuickTime, Matroska/WebM,
// MP3, AAC, WAV, Ogg, FLAC), read through the file protocol alone: a playlist or any other format
// that would open further files or addresses is refused.
class MediaInput {
public:
    static constexpr long long kProbeMaxPixels = 4096LL * 4096LL;

    // Throws MediaError with FFmpeg's text when the file cannot be opened or read as media.
    explicit MediaInput(const std::filesystem::path& path);

    MediaInput(MediaInput&&) noexcept = default;
    MediaInput& operator=(MediaInput&&) noexcept = default;

    // The duration in seconds: the container's, else the longest of the streams'; NaN when
    // neither is known.
    double durationSeconds() const;

    // Where the content the file holds ends, in seconds from its start: the end of its last
    // picture or sound sample, found by reading every packet of its picture and sound streams up
    // to the end of the file (or of what can be read of it). A file whose header promises more
    // than its samples hold, or whose samples were cut off, ends where they do. NaN when it holds
    // no timed picture or sound packet. Reads the file to its end: call it on a fresh input.
    double contentEndSeconds();

    // The index of the first video stream (cover pictures do not count) or of the first audio
    // stream; -1 when there is none.
    int firstVideoStream() const;
    int firstAudioStream() const;

    // The largest picture size a video stream claims, in its header or as found by the probe.
    FrameSize claimedFrameSize(int stream) const;

    // The start of a stream's timeline in its own time base (0 when unknown).
    long long startTime(int stream) const;

    int streamCount() const;
    AVFormatContext* context() const { return format_.get(); }
    AVStream* stream(int index) const;

    // The next packet of the file, of any stream, into `packet` (unreferenced first). False at
    // the end of the file. Throws MediaError when reading fails for another reason.
    bool readPacket(AVPacket* packet);

    // Throws MediaError when the pictures of `stream` are claimed larger than kMaxFrameSide on a
    // side or `seconds` is longer than kMaxSeconds.
    void checkVideoBounds(int stream, double seconds) const;

private:
    InputFormatPtr format_;
    std::vector<FrameSize> headerSizes_;
};

}  // namespace kelvra::media
