#pragma once

#include <filesystem>
#include <string>

#include "data/media/media_input.h"
#include "data/media/narration_muxer_error.h"

namespace kelvra {

// How a narration is fitted to the length of its video.
struct NarrationFit {
    enum class Action {
        keep,     // the narration plays as it is (it ends with the video or before it)
        cut,      // the narration stops at `cutAt` seconds, where the video ends
        speedUp,  // the narration plays `speed` times as fast and ends with the video
    };
    Action action = Action::keep;
    double cutAt = 0;  // cut: the video's length on a grid of 1/600 s
    double speed = 1;  // speedUp: the ratio of narration length to video length

    friend bool operator==(const NarrationFit&, const NarrationFit&) = default;
};

// Lays a spoken narration under a video: a new MPEG-4 file whose picture is the video's first
// video stream, copied as it is, and whose only sound is the narration's first audio stream,
// fitted to the video's length and encoded as AAC. The video's own sound and any further streams
// are left out; neither input is changed. Runs on the calling thread, which it blocks until the
// file is written; several calls may run at once.
class NarrationMuxer {
public:
    NarrationMuxer() = delete;

    // The narrations longer than the video by up to this ratio lose their tail; longer ones are
    // sped up.
    static constexpr double kCutRatioLimit = 1.15;
    // Inputs beyond these bounds are refused before any large allocation.
    static constexpr int kMaxFrameSide = media::kMaxFrameSide;
    static constexpr double kMaxSeconds = media::kMaxSeconds;

    // Writes "narr-" + a new upper-case UUID + ".mp4" into mediaVideoFolder() (under a hidden
    // temporary name, renamed when complete) and returns its path. Throws, in this order of
    // checks: media::MediaError (FFmpeg's text) when either file cannot be opened or probed;
    // NarrationMuxerError noVideoTrack, noNarrationTrack, exportSessionUnavailable (no AAC encoder
    // or MP4 muxer in FFmpeg), exportFailed (writing failed, or the inputs are out of bounds or
    // hold nothing decodable). A failed call leaves no file behind.
    static std::filesystem::path mux(const std::filesystem::path& narrationAudio,
                                     const std::filesystem::path& video);
    // The same, writing into `folder` (made private when missing) instead.
    static std::filesystem::path mux(const std::filesystem::path& narrationAudio,
                                     const std::filesystem::path& video, const std::filesystem::path& folder);

    // The fitting rule for a video of `videoSeconds` and a narration of `narrationSeconds`:
    // r = narration / video; r ≤ 1 keep; 1 < r ≤ 1.15 cut at the video's end; r > 1.15 speed up
    // by r. When either length is not above zero, or not a number, the narration is kept as is.
    static NarrationFit fit(double videoSeconds, double narrationSeconds);

    // The libavfilter chain that applies `fit` to decoded narration and turns it into
    // `sampleRate` Hz planar float with `channels` (1 or 2) channels. Made of filter names and
    // numbers only.
    static std::string filterChain(const NarrationFit& fit, double videoSeconds, int sampleRate,
                                   int channels);

    // "media/video" in the application's data folder.
    static std::filesystem::path mediaVideoFolder();
};

}  // namespace kelvra
