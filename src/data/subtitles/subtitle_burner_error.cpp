/*
 * Builds the burner's errors, composing the user text once at construction so that what() can
 * return it without allocating.
 */
#include "data/subtitles/subtitle_burner_error.h"

#include <utility>

namespace kelvra {

SubtitleBurnerError SubtitleBurnerError::exportFailed(std::string text) {
    return SubtitleBurnerError(Kind::exportFailed, text.empty() ? std::string("unknown") : std::move(text));
}

SubtitleBurnerError::SubtitleBurnerError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {
    switch (kind_) {
        case Kind::exportFailed:
            // Reads text_ because the parameter has already been moved from; the factory has
            // replaced an empty text by "unknown".
            description_ = "SubtitleBurner: export failed \u2014 " + text_ + ".";
            break;
        case Kind::noVideoTrack:
            description_ = "SubtitleBurner: source video has no video track.";
            break;
        case Kind::exportSessionUnavailable:
            description_ = "SubtitleBurner: encoder unavailable.";
            break;
    }
}

}  // namespace kelvra
