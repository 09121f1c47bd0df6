#pragma once

#include <exception>
#include <string>

namespace kelvra {

// Why the subtitle burner could not write its video. `what()` is the user text.
class SubtitleBurnerError : public std::exception {
public:
    enum class Kind { exportFailed, noVideoTrack, exportSessionUnavailable };

    // `text`: what went wrong while writing, FFmpeg's own words where it gave them; empty reads
    // as "unknown".
    static SubtitleBurnerError exportFailed(std::string text);
    static SubtitleBurnerError noVideoTrack() { return SubtitleBurnerError(Kind::noVideoTrack, {}); }
    static SubtitleBurnerError exportSessionUnavailable() {
        return SubtitleBurnerError(Kind::exportSessionUnavailable, {});
    }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }  // exportFailed
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    SubtitleBurnerError(Kind kind, std::string text);

    Kind kind_;
    std::string text_;
    std::string description_;
};

}  // namespace kelvra
