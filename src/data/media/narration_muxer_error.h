#pragma once

#include <exception>
#include <string>

namespace kelvra {

// Why the narration muxer could not lay a narration under a video. `what()` is the user text.
class NarrationMuxerError : public std::exception {
public:
    enum class Kind { exportFailed, noVideoTrack, noNarrationTrack, exportSessionUnavailable };

    // `text`: what went wrong while writing, FFmpeg's own words where it gave them; empty reads
    // as "unknown".
    static NarrationMuxerError exportFailed(std::string text);
    static NarrationMuxerError noVideoTrack() { return NarrationMuxerError(Kind::noVideoTrack, {}); }
    static NarrationMuxerError noNarrationTrack() { return NarrationMuxerError(Kind::noNarrationTrack, {}); }
    static NarrationMuxerError exportSessionUnavailable() {
        return NarrationMuxerError(Kind::exportSessionUnavailable, {});
    }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }  // exportFailed
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const NarrationMuxerError& a, const NarrationMuxerError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_;
    }

private:
    NarrationMuxerError(Kind kind, std::string text);

    Kind kind_;
    std::string text_;
    std::string description_;
};

}  // namespace kelvra
