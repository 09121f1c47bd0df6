#pragma once

// The value types that describe a concept's video and narration: the options a user composes
// for a video, the state of a node's media and the narration voice style. Every enum here is
// stored by its case name; those texts are a file format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/entities/enum_names.h"
#include "shared/json.h"

namespace kelvra {

// The visual style of a video.
enum class VideoStyle {
    cinematic,
    cartoonish,
    hyperRealistic,
    whiteboard,
    documentary,
    threeD,
    watercolor,
    anime,
    pixar,
    claymation,
    lowPoly,
    isometric,
    custom,
};
std::string_view displayName(VideoStyle style);
std::string_view description(VideoStyle style);
// The style phrase put into video prompts; empty for `custom`.
std::string_view promptTokens(VideoStyle style);

enum class AspectRatio { landscape16x9, vertical9x16 };
enum class VideoDuration { fourSeconds, eightSeconds, twelveSeconds };
enum class VideoAudioDirection { none, calm, energetic, dramatic, tutorial, ambient };
// `static_` is stored as "static".
enum class CameraMotion { static_, pan, zoom, dolly, orbit, aerial, handheld };
enum class NarrationLanguage {
    english,
    spanish,
    french,
    german,
    italian,
    portuguese,
    japanese,
    chinese,
    korean,
    arabic,
    hindi,
    russian,
};
enum class VideoMood { optimistic, dark, mysterious, warm, professional };
enum class VideoPacing { fast, steady, slow };
enum class SubtitleMode { off, native, exact };

// The language name shown in pickers and written into prompts ("English").
std::string_view displayName(NarrationLanguage language);

// The labels every picker of the options shows (settings, board palette, compose sheet), one table
// per enum; pickers list the cases in declaration order (allCases). For the style and the
// narration language the label is the display name.
inline std::string_view pickerLabel(VideoStyle style) {
    return displayName(style);
}
inline std::string_view pickerLabel(NarrationLanguage language) {
    return displayName(language);
}
std::string_view pickerLabel(AspectRatio value);
std::string_view pickerLabel(VideoDuration value);
std::string_view pickerLabel(VideoAudioDirection value);
std::string_view pickerLabel(CameraMotion value);
std::string_view pickerLabel(VideoMood value);
std::string_view pickerLabel(VideoPacing value);
std::string_view pickerLabel(SubtitleMode value);

// The state of one kind of media of a node (its video, and separately its narration).
enum class MediaStatus { none, processing, ready, failed };

// The voice of narration audio.
enum class AudioVoiceStyle { warm, energetic, authoritative, conversational, narrator };
// The picker label ("Narrator (audiobook)") and the help text shown with it.
std::string_view pickerLabel(AudioVoiceStyle style);
std::string_view helpText(AudioVoiceStyle style);
// The voice name the speech endpoint is sent.
std::string_view voiceName(AudioVoiceStyle style);

// One complete set of video options.
struct VideoComposeOptions {
    VideoStyle style = VideoStyle::cinematic;
    AspectRatio aspectRatio = AspectRatio::landscape16x9;
    VideoDuration duration = VideoDuration::twelveSeconds;
    VideoAudioDirection audio = VideoAudioDirection::calm;
    CameraMotion camera = CameraMotion::pan;
    NarrationLanguage language = NarrationLanguage::english;
    VideoMood mood = VideoMood::professional;
    VideoPacing pacing = VideoPacing::steady;
    SubtitleMode subtitles = SubtitleMode::off;
    std::string customPrompt;
    std::optional<std::int64_t> seed;

    friend bool operator==(const VideoComposeOptions&, const VideoComposeOptions&) = default;

    // All ten non-optional keys in field order; "seed" only when set.
    Json toJson() const;
    // Missing or null keys take their defaults; an unknown or wrongly typed "aspectRatio" or
    // "duration" takes its default; any other wrong value throws JsonDecodeError.
    static VideoComposeOptions fromJson(const Json& object);
};

}  // namespace kelvra

KELVRA_ENUM_NAMES(kelvra::VideoStyle, "cinematic", "cartoonish", "hyperRealistic", "whiteboard",
                  "documentary", "threeD", "watercolor", "anime", "pixar", "claymation", "lowPoly",
                  "isometric", "custom");
KELVRA_ENUM_NAMES(kelvra::AspectRatio, "landscape16x9", "vertical9x16");
KELVRA_ENUM_NAMES(kelvra::VideoDuration, "fourSeconds", "eightSeconds", "twelveSeconds");
KELVRA_ENUM_NAMES(kelvra::VideoAudioDirection, "none", "calm", "energetic", "dramatic", "tutorial",
                  "ambient");
KELVRA_ENUM_NAMES(kelvra::CameraMotion, "static", "pan", "zoom", "dolly", "orbit", "aerial", "handheld");
KELVRA_ENUM_NAMES(kelvra::NarrationLanguage, "english", "spanish", "french", "german", "italian",
                  "portuguese", "japanese", "chinese", "korean", "arabic", "hindi", "russian");
KELVRA_ENUM_NAMES(kelvra::VideoMood, "optimistic", "dark", "mysterious", "warm", "professional");
KELVRA_ENUM_NAMES(kelvra::VideoPacing, "fast", "steady", "slow");
KELVRA_ENUM_NAMES(kelvra::SubtitleMode, "off", "native", "exact");
KELVRA_ENUM_NAMES(kelvra::MediaStatus, "none", "processing", "ready", "failed");
KELVRA_ENUM_NAMES(kelvra::AudioVoiceStyle, "warm", "energetic", "authoritative", "conversational",
                  "narrator");
