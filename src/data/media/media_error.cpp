/*
 * Turns negative FFmpeg codes into MediaError exceptions whose text joins the failed step and
 * FFmpeg's description.
 */
#include "data/media/media_error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace kelvra::media {

namespace {

std::string describe(int code, const std::string& step) {
    if (code == 0) return step;
    return step + ": " + ffmpegErrorText(code);
}

}  // namespace

MediaError::MediaError(int code, const std::string& step)
    : std::runtime_error(describe(code, step)), code_(code) {}

std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Non-negative results pass through, so a call that returns a count can be wrapped directly.
int check(int code, const char* step) {
    if (code < 0) throw MediaError(code, step);
    return code;
}

}  // namespace kelvra::media
