/*
 * Holds the fixed texts of the video and audio options and turns a set of video options into JSON
 * and back. Each text function passes a constant table and the enum value to caseText; the table
 * names no cases, so position alone ties a text to its case, and tables over the same enum must
 * stay in step. The entries view string literals, which last as long as the program. The JSON side
 * works with case names instead of these texts, so rewording a label leaves saved options
 * readable.
 */
#include "domain/entities/media_options.h"

#include <array>
#include <cmath>

#include "domain/entities/json_coding.h"

namespace kelvra {

std::string_view displayName(VideoStyle style) {
    // The written size guards in one direction only: a fourteenth entry fails to compile, while
    // twelve entries compile and leave an empty view in the last slot. A new style needs its text
    // at the same position here, in description() and in promptTokens().
    static constexpr std::array<std::string_view, 13> t = {
        "Cinematic",
        "Cartoon",
        "Hyper-realistic",
        "Whiteboard",
        "Documentary",
        "3D render",
        "Watercolor / artistic",
        "Anime",
        "Pixar-style 3D",
        "Claymation",
        "Low-poly",
        "Isometric",
        "Custom prompt",
    };
    return caseText(t, style);
}

std::string_view description(VideoStyle style) {
    static constexpr std::array<std::string_view, 13> t = {
        "Film look, shallow depth of field, dramatic lighting.",
        "Flat illustration, playful, bright colors.",
        "Photoreal CGI, natural lighting, fine detail.",
        "Hand-drawn explainer style, sketched feel.",
        "Talking head + b-roll, journalistic tone.",
        "Realistic 3D render, studio lighting.",
        "Painted, soft washes of color \u2014 great for art courses.",
        "Japanese animation style, bold lines, expressive.",
        "Polished CGI animation, warm + appealing.",
        "Stop-motion clay look, tactile + charming.",
        "Low-polygon 3D, faceted geometric surfaces.",
        "Isometric perspective, clean technical illustration.",
        "Your free-text prompt appended to the generation.",
    };
    return caseText(t, style);
}

std::string_view promptTokens(VideoStyle style) {
    // These phrases are worded for a generation prompt and not for display. They follow the order
    // of the two tables above: the seventh entry here, watercolor painting, belongs to "Watercolor
    // / artistic" and to the description that starts with "Painted".
    static constexpr std::array<std::string_view, 13> t = {
        "cinematic style, dramatic lighting, shallow depth of field, film grain, 24fps",
        "flat cartoon illustration style, bold outlines, vibrant colors, playful",
        "hyper-realistic, photorealistic CGI, natural lighting, ultra-detailed, 8k",
        "whiteboard animation style, hand-drawn, marker on white background, sketch",
        "documentary style, talking head with b-roll footage, journalistic",
        "3D render, realistic CGI, studio lighting, high-poly models",
        "watercolor painting style, soft color washes, artistic, hand-painted",
        "anime style, cel-shaded, bold linework, expressive characters",
        "Pixar-style 3D animation, polished CGI, warm lighting, appealing characters",
        "claymation stop-motion style, tactile clay textures, handcrafted look",
        "low-poly 3D style, faceted geometric surfaces, flat shading",
        "isometric illustration, clean technical 3D perspective",
        "",
    };
    return caseText(t, style);
}

std::string_view displayName(NarrationLanguage language) {
    // The order runs along the rows, so "Japanese" is the seventh entry and not the second.
    static constexpr std::array<std::string_view, 12> t = {
        "English",  "Spanish", "French", "German", "Italian", "Portuguese",
        "Japanese", "Chinese", "Korean", "Arabic", "Hindi",   "Russian",
    };
    return caseText(t, language);
}

std::string_view pickerLabel(AspectRatio value) {
    static constexpr std::array<std::string_view, 2> t = {"Landscape (16:9)", "Vertical (9:16 / Shorts)"};
    return caseText(t, value);
}

std::string_view pickerLabel(VideoDuration value) {
    static constexpr std::array<std::string_view, 3> t = {"4s", "8s", "12s"};
    return caseText(t, value);
}

std::string_view pickerLabel(VideoAudioDirection value) {
    static constexpr std::array<std::string_view, 6> t = {
        "No narration (SFX + music)",
        "Calm narration",
        "Energetic narration",
        "Dramatic score",
        "Upbeat tutorial",
        "Ambient / nature",
    };
    return caseText(t, value);
}

std::string_view pickerLabel(CameraMotion value) {
    static constexpr std::array<std::string_view, 7> t = {
        "Static", "Pan", "Zoom", "Dolly", "Orbit", "Aerial / drone", "Handheld"};
    return caseText(t, value);
}

std::string_view pickerLabel(VideoMood value) {
    static constexpr std::array<std::string_view, 5> t = {"Bright / optimistic", "Dark / moody", "Mysterious",
                                                          "Warm", "Professional / clean"};
    return caseText(t, value);
}

std::string_view pickerLabel(VideoPacing value) {
    static constexpr std::array<std::string_view, 3> t = {"Fast / cut-heavy", "Steady", "Slow contemplative"};
    return caseText(t, value);
}

std::string_view pickerLabel(SubtitleMode value) {
    static constexpr std::array<std::string_view, 3> t = {"Off", "Native (model)", "Exact (burn)"};
    return caseText(t, value);
}

std::string_view pickerLabel(AudioVoiceStyle style) {
    static constexpr std::array<std::string_view, 5> t = {"Warm", "Energetic", "Authoritative",
                                                          "Conversational", "Narrator (audiobook)"};
    return caseText(t, style);
}

std::string_view helpText(AudioVoiceStyle style) {
    static constexpr std::array<std::string_view, 5> t = {
        "Calm, friendly, reassuring.",
        "Upbeat, fast-paced, engaging.",
        "Deep, measured, confident.",
        "Natural, casual, like a friend explaining.",
        "Classic audiobook narration, clear + steady.",
    };
    return caseText(t, style);
}

std::string_view voiceName(AudioVoiceStyle style) {
    // These are voice identifiers, not labels, in the order of the picker labels and help texts:
    // the third entry pairs "Authoritative" with "Deep, measured, confident." and "onyx".
    // Reordering one of the three tables alone would give a style the wrong voice.
    static constexpr std::array<std::string_view, 5> t = {"nova", "shimmer", "onyx", "echo", "fable"};
    return caseText(t, style);
}

Json VideoComposeOptions::toJson() const {
    Json o = Json::object();
    o["style"] = coding::enumValue(style);
    o["aspectRatio"] = coding::enumValue(aspectRatio);
    o["duration"] = coding::enumValue(duration);
    o["audio"] = coding::enumValue(audio);
    o["camera"] = coding::enumValue(camera);
    o["language"] = coding::enumValue(language);
    o["mood"] = coding::enumValue(mood);
    o["pacing"] = coding::enumValue(pacing);
    o["subtitles"] = coding::enumValue(subtitles);
    o["customPrompt"] = customPrompt;
    // The key is left out for an unset seed instead of being written as null, so a stored seed of
    // 0 stays distinct from no seed.
    if (seed) o["seed"] = *seed;
    return o;
}

VideoComposeOptions VideoComposeOptions::fromJson(const Json& object) {
    coding::requireObject(object, "VideoComposeOptions");
    // Starts from the member defaults, and each enum line below overwrites one only when its key
    // is present and not null. An empty object therefore gives the default options.
    VideoComposeOptions out;
    if (auto v = coding::optionalEnum<VideoStyle>(object, "style")) out.style = *v;
    // The frame and the length fall back to their defaults on any unreadable value.
    if (auto v = coding::lenientEnum<AspectRatio>(object, "aspectRatio")) out.aspectRatio = *v;
    // Lenient and strict reads differ on bad input: a "duration" of 8, a number, keeps the default
    // here, while a "mood" of 8 throws and the whole read fails.
    if (auto v = coding::lenientEnum<VideoDuration>(object, "duration")) out.duration = *v;
    if (auto v = coding::optionalEnum<VideoAudioDirection>(object, "audio")) out.audio = *v;
    if (auto v = coding::optionalEnum<CameraMotion>(object, "camera")) out.camera = *v;
    if (auto v = coding::optionalEnum<NarrationLanguage>(object, "language")) out.language = *v;
    if (auto v = coding::optionalEnum<VideoMood>(object, "mood")) out.mood = *v;
    if (auto v = coding::optionalEnum<VideoPacing>(object, "pacing")) out.pacing = *v;
    if (auto v = coding::optionalEnum<SubtitleMode>(object, "subtitles")) out.subtitles = *v;
    if (auto v = json::optionalStrict<std::string>(object, "customPrompt")) out.customPrompt = *std::move(v);
    // A seed written as a float from 2^53 on is no integer of a known value: the parser keeps
    // integers beyond 64 bits as doubles, and "-9223372036854775809" would round to the smallest
    // seed.
    if (const Json* v = json::member(object, "seed");
        v && v->is_number_float() && std::fabs(v->get<double>()) >= 0x1p53)
        throw JsonDecodeError("wrong type for key \"seed\": not a 64-bit integer");
    // A float that gets here is below 2^53 in magnitude, where a double holds each integer
    // exactly: 9007199254740991.0 reaches this read, while 9007199254740992.0 has already thrown.
    // Integers that fit 64 bits are not floats to the parser, so they skip that check whatever
    // their size. The assignment is unconditional because an empty result is itself the value for
    // no seed.
    out.seed = json::optionalStrict<std::int64_t>(object, "seed");
    return out;
}

}  // namespace kelvra
