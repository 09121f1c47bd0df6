#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/subtitles/subtitle_burner_error.h"

namespace kelvra {

// One sentence as shown and its time in the video, on a grid of 1/600 s.
struct SubtitleSegment {
    static constexpr std::int64_t kTimeScale = 600;

    std::string text;
    std::int64_t start = 0;     // in 1/600 s
    std::int64_t duration = 0;  // in 1/600 s

    double startSeconds() const { return static_cast<double>(start) / kTimeScale; }
    double durationSeconds() const { return static_cast<double>(duration) / kTimeScale; }
    friend bool operator==(const SubtitleSegment&, const SubtitleSegment&) = default;
};

// Draws a text into a video's pictures, sentence by sentence: the sentences share the video's
// length equally, and each shows in a dark rounded bar near the bottom that fades in when its
// time begins and out when it ends. Runs on the calling thread, which it blocks until the file is
// written; several calls may run at once. Needs a QGuiApplication in the process (the text is
// drawn with Qt's fonts).
class SubtitleBurner {
public:
    SubtitleBurner() = delete;

    // Writes a new MPEG-4 file "sub-" + a new upper-case UUID + ".mp4" into the media video folder
    // (under a hidden temporary name, renamed when complete) and returns its path: the first video
    // stream of `video` with the bars drawn in, H.264 at a constant 30 frames per second, and every
    // audio stream MP4 can hold copied as it is. `video` is not changed. Throws, in this order of
    // checks: media::MediaError (FFmpeg's text) when the file cannot be opened or probed;
    // SubtitleBurnerError noVideoTrack, exportSessionUnavailable (no H.264 encoder or MP4 muxer in
    // FFmpeg, or no QGuiApplication), exportFailed (writing failed, or the video is out of bounds
    // or holds nothing decodable). A failed call leaves no file behind.
    static std::filesystem::path burn(std::string_view text, const std::filesystem::path& video);
    // The same, writing into `folder` (made private when missing) instead.
    static std::filesystem::path burn(std::string_view text, const std::filesystem::path& video,
                                      const std::filesystem::path& folder);

    // The sentences of `text` over `totalSeconds`: line feeds read as blanks; the text is cut at
    // every ".", "!" and "?" (which are dropped); each piece is trimmed and the empty ones are
    // dropped; every piece gets "." at its end and an equal share of the time. When no piece is
    // left, one segment holds the text unchanged for the whole time. A length that is not a
    // positive number counts as zero.
    static std::vector<SubtitleSegment> splitIntoSegments(std::string_view text, double totalSeconds);

    // How opaque a segment's bar is at `seconds`: 0 before its start, rising linearly to 1 over
    // the fade time, 1 until its end, then falling linearly to 0 over the fade time. The fade-out
    // governs from the end on, also when the segment is shorter than the fade-in.
    static double opacityAt(const SubtitleSegment& segment, double seconds);
};

}  // namespace kelvra
