#pragma once

// The one prompt of a concept's video. The video request carries only a model, the prompt, a
// frame size and a length, so every creative choice (style, sound, camera, mood, pacing,
// language, captions drawn by the model) and the board's video rules travel as sentences here.
//
// A sentence is the text between the characters ".", "!" and "?" as written: a decimal point
// ends one too ("3.14" gives "3" and "14"). A mark counts only where it stands as a character of
// its own, so a full stop carrying a combining accent is no sentence end. "Characters" are
// user-perceived characters (grapheme clusters). Inputs that are not valid UTF-8 have their bad
// bytes replaced by U+FFFD; every result is valid UTF-8. All functions are pure and never throw
// (short of running out of memory).

#include <cstddef>
#include <string>
#include <string_view>

#include "domain/entities/media_options.h"

namespace kelvra {

class SoraPromptBuilder {
public:
    SoraPromptBuilder() = delete;

    // The most characters of an essence before its closing "…." .
    static constexpr std::size_t kEssenceLimit = 240;

    // The first two sentences of a concept's text joined with ". " and closed with "."; the
    // trimmed text itself when it holds no sentence (only punctuation); "" for a blank text.
    // Longer than 240 characters: cut at a character boundary after 240, trimmed, then "…".
    // Never longer than 242 characters.
    static std::string essence(std::string_view text);

    // One caption line per sentence: - "<sentence>." joined with line feeds; for a text without
    // any sentence, the trimmed text between double quotation marks.
    static std::string subtitleLines(std::string_view text);

    // The whole video prompt: the board's rules (when not blank), the overview sentence with the
    // essence and the audience token (when not empty), the option lines, and the caption block
    // when the model is to draw captions (`SubtitleMode::native`).
    static std::string composeOverview(std::string_view conceptText, std::string_view audienceToken,
                                       std::string_view videoGenRules, const VideoComposeOptions& options);

    // The phrases the option lines stand for. The mood phrase also shapes the style tokens of
    // course posters.
    static std::string_view audioPhrase(VideoAudioDirection audio);
    static std::string_view cameraPhrase(CameraMotion camera);
    static std::string_view moodPhrase(VideoMood mood);
    static std::string_view pacingPhrase(VideoPacing pacing);
};

}  // namespace kelvra
