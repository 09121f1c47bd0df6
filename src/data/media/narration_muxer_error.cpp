/*
 * Turns each kind of muxer failure into a fixed user text, built once at construction so that
 * what() can return it without allocating.
 */
#include "data/media/narration_muxer_error.h"

#include <utility>

namespace kelvra {

NarrationMuxerError NarrationMuxerError::exportFailed(std::string text) {
    return NarrationMuxerError(Kind::exportFailed, text.empty() ? std::string("unknown") : std::move(text));
}

// The switch reads text_, because `text` has been moved from. An empty export failure reads
// "NarrationMuxer: export failed — unknown."
NarrationMuxerError::NarrationMuxerError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {
    switch (kind_) {
        case Kind::exportFailed:
            description_ = "NarrationMuxer: export failed \u2014 " + text_ + ".";
            break;
        case Kind::noVideoTrack:
            description_ = "NarrationMuxer: source video has no video track.";
            break;
        case Kind::noNarrationTrack:
            description_ = "NarrationMuxer: narration has no audio track.";
            break;
        case Kind::exportSessionUnavailable:
            description_ = "NarrationMuxer: encoder unavailable.";
            break;
    }
}

}  // namespace kelvra
