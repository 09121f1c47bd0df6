#pragma once

#include <filesystem>
#include <stop_token>
#include <string_view>

namespace kelvra::media {

// The media work that needs FFmpeg, as the rest of the application sees it: a narration laid
// under a video, subtitles burned into one, a file's length and where its content ends. Each call blocks its
// thread until done; several calls may run at once.
class MediaTools {
public:
    virtual ~MediaTools() = default;

    // A new MPEG-4 file in `folder` (made, private, when missing): `video`'s picture with the
    // narration in `audio` as its sound. Throws std::exception with the user text on failure.
    virtual std::filesystem::path muxNarration(const std::filesystem::path& audio,
                                               const std::filesystem::path& video,
                                               const std::filesystem::path& folder) = 0;
    // A new MPEG-4 file in `folder`: `video` with `text` drawn in as timed sentences. Throws
    // std::exception with the user text on failure.
    virtual std::filesystem::path burnSubtitles(std::string_view text, const std::filesystem::path& video,
                                                const std::filesystem::path& folder) = 0;
    // The length of a media file in seconds; NaN when the file does not tell. Throws
    // std::exception when the file cannot be read as media.
    virtual double durationSeconds(const std::filesystem::path& file) = 0;
    // Where the content a media file holds ends, in seconds from its start: the end of its last
    // picture or sound sample (short of the length when its header promises more than its samples
    // hold, or its samples were cut off); NaN when it holds none. Reads what it needs of the file
    // (an MPEG-4 file from near its end; another to its end) and stops between packets once `stop`
    // is requested. Throws std::exception when the file cannot be read as media, and when stopped.
    virtual double contentEndSeconds(const std::filesystem::path& file, std::stop_token stop) = 0;
};

}  // namespace kelvra::media
