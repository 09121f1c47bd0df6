#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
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

    // How contentEndSeconds() reads the file: from near its end where that finds the same end as
    // reading all of it, else all of it; or all of it in any case.
    enum class ContentEndRead { tail, whole };

    // Where the content the file holds ends, in seconds from its start: the end of its last
    // picture or sound sample, as reading every packet of its picture and sound streams up to
    // the end of the file (or of what can be read of it) finds it. A file whose header promises
    // more than its samples hold, or whose samples were cut off, ends where they do (a sample
    // the file holds only part of does not count). NaN when it holds no whole timed picture or
    // sound packet.
    //
    // An MPEG-4 file, whose index gives every sample its time, is read from a little before the
    // end its header tells: a seek there and the packets after it. The seek goes further back
    // while what it finds could be short of the whole read's end (nothing read there, as past
    // where a cut file's samples stop, or too little), and the whole file is read where seeking
    // fails or goes back to the start. Other files are read whole (their times after a seek may be
    // estimates). `stop` is checked between packets: a stop throws MediaError. Moves the read
    // position: call it on a fresh input.
    double contentEndSeconds(std::stop_token stop = {}, ContentEndRead read = ContentEndRead::tail);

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
    // The end of the timed packets from the read position to the end of the file (or the first
    // read error), and the start of the earliest of them; NaN for both when there is none.
    struct ReadEnd {
        double end;
        double first;
    };
    ReadEnd readToTheEnd(const std::stop_token& stop);
    // Whether the file's samples have exact times wherever reading starts.
    bool indexed() const;

    std::filesystem::path path_;
    InputFormatPtr format_;
    std::vector<FrameSize> headerSizes_;
};

}  // namespace kelvra::media
