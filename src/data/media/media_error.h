#pragma once

#include <stdexcept>
#include <string>

namespace kelvra::media {

// A failure of the media layer. The text names the step that failed and, when FFmpeg reported
// the failure, FFmpeg's own description of it: "cannot open the media file: Invalid data found
// when processing input".
class MediaError : public std::runtime_error {
public:
    // `code` is an FFmpeg error code (a negative AVERROR value), or 0 when the failure is our
    // own finding and `step` says it all.
    MediaError(int code, const std::string& step);
    explicit MediaError(const std::string& step) : MediaError(0, step) {}

    int code() const { return code_; }

private:
    int code_;
};

// FFmpeg's description of an error code ("End of file", "Invalid data found when processing
// input", …).
std::string ffmpegErrorText(int code);

// Throws MediaError(code, step) when `code` is negative; returns it otherwise.
int check(int code, const char* step);

}  // namespace kelvra::media
