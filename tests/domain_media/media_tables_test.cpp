// Every case of the media option enums, the voice styles and the video stages: stored text,
// picker label and prompt text, in the order every picker lists them. A row out of place, a
// renamed stored text or a changed phrase fails here.

#include <gtest/gtest.h>

#include <vector>

#include "domain/entities/media_generation.h"
#include "domain/entities/media_options.h"
#include "domain/entities/media_provider_error.h"
#include "domain/media/sora_prompt_builder.h"

using namespace kelvra;

namespace {

template <class E>
struct Row {
    E value;
    std::string_view stored;
    std::string_view label;
    std::string_view phrase;  // empty where the enum has no prompt text
};

// The rows list every case in declaration order; each case is stored as its text and reads back.
template <class E, class Label, class Phrase>
void expectTable(const std::vector<Row<E>>& rows, Label labelOf, Phrase phraseOf) {
    const auto cases = allCases<E>();
    ASSERT_EQ(cases.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row<E>& r = rows[i];
        SCOPED_TRACE(std::string(r.stored));
        EXPECT_EQ(cases[i], r.value) << "picker order";
        EXPECT_EQ(toString(r.value), r.stored);
        EXPECT_EQ(enumFromString<E>(r.stored), r.value);
        EXPECT_EQ(labelOf(r.value), r.label);
        EXPECT_EQ(phraseOf(r.value), r.phrase);
    }
}

template <class E>
std::string_view noPhrase(E) {
    return {};
}

}  // namespace

TEST(MediaTables, VideoStyles) {
    const std::vector<Row<VideoStyle>> rows = {
        {VideoStyle::cinematic, "cinematic", "Cinematic",
         "cinematic style, dramatic lighting, shallow depth of field, film grain, 24fps"},
        {VideoStyle::cartoonish, "cartoonish", "Cartoon",
         "flat cartoon illustration style, bold outlines, vibrant colors, playful"},
        {VideoStyle::hyperRealistic, "hyperRealistic", "Hyper-realistic",
         "hyper-realistic, photorealistic CGI, natural lighting, ultra-detailed, 8k"},
        {VideoStyle::whiteboard, "whiteboard", "Whiteboard",
         "whiteboard animation style, hand-drawn, marker on white background, sketch"},
        {VideoStyle::documentary, "documentary", "Documentary",
         "documentary style, talking head with b-roll footage, journalistic"},
        {VideoStyle::threeD, "threeD", "3D render",
         "3D render, realistic CGI, studio lighting, high-poly models"},
        {VideoStyle::watercolor, "watercolor", "Watercolor / artistic",
         "watercolor painting style, soft color washes, artistic, hand-painted"},
        {VideoStyle::anime, "anime", "Anime",
         "anime style, cel-shaded, bold linework, expressive characters"},
        {VideoStyle::pixar, "pixar", "Pixar-style 3D",
         "Pixar-style 3D animation, polished CGI, warm lighting, appealing characters"},
        {VideoStyle::claymation, "claymation", "Claymation",
         "claymation stop-motion style, tactile clay textures, handcrafted look"},
        {VideoStyle::lowPoly, "lowPoly", "Low-poly",
         "low-poly 3D style, faceted geometric surfaces, flat shading"},
        {VideoStyle::isometric, "isometric", "Isometric",
         "isometric illustration, clean technical 3D perspective"},
        {VideoStyle::custom, "custom", "Custom prompt", ""},
    };
    expectTable(
        rows, [](VideoStyle s) { return pickerLabel(s); }, [](VideoStyle s) { return promptTokens(s); });

    const std::vector<std::pair<VideoStyle, std::string_view>> descriptions = {
        {VideoStyle::cinematic, "Film look, shallow depth of field, dramatic lighting."},
        {VideoStyle::cartoonish, "Flat illustration, playful, bright colors."},
        {VideoStyle::hyperRealistic, "Photoreal CGI, natural lighting, fine detail."},
        {VideoStyle::whiteboard, "Hand-drawn explainer style, sketched feel."},
        {VideoStyle::documentary, "Talking head + b-roll, journalistic tone."},
        {VideoStyle::threeD, "Realistic 3D render, studio lighting."},
        {VideoStyle::watercolor, "Painted, soft washes of color \u2014 great for art courses."},
        {VideoStyle::anime, "Japanese animation style, bold lines, expressive."},
        {VideoStyle::pixar, "Polished CGI animation, warm + appealing."},
        {VideoStyle::claymation, "Stop-motion clay look, tactile + charming."},
        {VideoStyle::lowPoly, "Low-polygon 3D, faceted geometric surfaces."},
        {VideoStyle::isometric, "Isometric perspective, clean technical illustration."},
        {VideoStyle::custom, "Your free-text prompt appended to the generation."},
    };
    for (const auto& [style, text] : descriptions) EXPECT_EQ(description(style), text) << toString(style);
    EXPECT_EQ(displayName(VideoStyle::threeD), "3D render");
}

TEST(MediaTables, NarrationLanguages) {
    const std::vector<Row<NarrationLanguage>> rows = {
        {NarrationLanguage::english, "english", "English", ""},
        {NarrationLanguage::spanish, "spanish", "Spanish", ""},
        {NarrationLanguage::french, "french", "French", ""},
        {NarrationLanguage::german, "german", "German", ""},
        {NarrationLanguage::italian, "italian", "Italian", ""},
        {NarrationLanguage::portuguese, "portuguese", "Portuguese", ""},
        {NarrationLanguage::japanese, "japanese", "Japanese", ""},
        {NarrationLanguage::chinese, "chinese", "Chinese", ""},
        {NarrationLanguage::korean, "korean", "Korean", ""},
        {NarrationLanguage::arabic, "arabic", "Arabic", ""},
        {NarrationLanguage::hindi, "hindi", "Hindi", ""},
        {NarrationLanguage::russian, "russian", "Russian", ""},
    };
    expectTable(
        rows, [](NarrationLanguage l) { return displayName(l); }, noPhrase<NarrationLanguage>);
}

TEST(MediaTables, FrameLengthAndCaptions) {
    expectTable<AspectRatio>(
        {{AspectRatio::landscape16x9, "landscape16x9", "Landscape (16:9)", ""},
         {AspectRatio::vertical9x16, "vertical9x16", "Vertical (9:16 / Shorts)", ""}},
        [](AspectRatio a) { return pickerLabel(a); }, noPhrase<AspectRatio>);
    expectTable<VideoDuration>(
        {{VideoDuration::fourSeconds, "fourSeconds", "4s", ""},
         {VideoDuration::eightSeconds, "eightSeconds", "8s", ""},
         {VideoDuration::twelveSeconds, "twelveSeconds", "12s", ""}},
        [](VideoDuration d) { return pickerLabel(d); }, noPhrase<VideoDuration>);
    expectTable<SubtitleMode>(
        {{SubtitleMode::off, "off", "Off", ""},
         {SubtitleMode::native, "native", "Native (model)", ""},
         {SubtitleMode::exact, "exact", "Exact (burn)", ""}},
        [](SubtitleMode m) { return pickerLabel(m); }, noPhrase<SubtitleMode>);
}

TEST(MediaTables, AudioDirections) {
    expectTable<VideoAudioDirection>(
        {
            {VideoAudioDirection::none, "none", "No narration (SFX + music)",
             "no narration, ambient sound effects and background music only"},
            {VideoAudioDirection::calm, "calm", "Calm narration",
             "calm narration explaining the concept, soft ambient background music, no loud sound effects"},
            {VideoAudioDirection::energetic, "energetic", "Energetic narration",
             "energetic upbeat narration, lively background music"},
            {VideoAudioDirection::dramatic, "dramatic", "Dramatic score",
             "dramatic cinematic score, tense and powerful"},
            {VideoAudioDirection::tutorial, "tutorial", "Upbeat tutorial",
             "clear upbeat tutorial-style narration with light background music"},
            {VideoAudioDirection::ambient, "ambient", "Ambient / nature",
             "ambient nature sounds, gentle and immersive"},
        },
        [](VideoAudioDirection a) { return pickerLabel(a); }, &SoraPromptBuilder::audioPhrase);
}

TEST(MediaTables, CameraMotions) {
    expectTable<CameraMotion>(
        {
            {CameraMotion::static_, "static", "Static", "locked static camera, no movement"},
            {CameraMotion::pan, "pan", "Pan", "slow camera pan"},
            {CameraMotion::zoom, "zoom", "Zoom", "slow camera zoom"},
            {CameraMotion::dolly, "dolly", "Dolly", "slow dolly push-in"},
            {CameraMotion::orbit, "orbit", "Orbit", "camera orbiting the subject"},
            {CameraMotion::aerial, "aerial", "Aerial / drone", "aerial drone shot, sweeping view"},
            {CameraMotion::handheld, "handheld", "Handheld", "handheld camera, documentary feel"},
        },
        [](CameraMotion c) { return pickerLabel(c); }, &SoraPromptBuilder::cameraPhrase);
}

TEST(MediaTables, MoodsAndPacing) {
    expectTable<VideoMood>(
        {
            {VideoMood::optimistic, "optimistic", "Bright / optimistic", "bright optimistic mood"},
            {VideoMood::dark, "dark", "Dark / moody", "dark moody atmosphere"},
            {VideoMood::mysterious, "mysterious", "Mysterious", "mysterious enigmatic mood"},
            {VideoMood::warm, "warm", "Warm", "warm inviting tone"},
            {VideoMood::professional, "professional", "Professional / clean", "professional clean look"},
        },
        [](VideoMood m) { return pickerLabel(m); }, &SoraPromptBuilder::moodPhrase);
    expectTable<VideoPacing>(
        {
            {VideoPacing::fast, "fast", "Fast / cut-heavy", "fast-paced editing with frequent cuts"},
            {VideoPacing::steady, "steady", "Steady", "steady pacing"},
            {VideoPacing::slow, "slow", "Slow contemplative", "slow contemplative pacing"},
        },
        [](VideoPacing p) { return pickerLabel(p); }, &SoraPromptBuilder::pacingPhrase);
}

TEST(MediaTables, VoiceStylesHelpTextsAndVoices) {
    expectTable<AudioVoiceStyle>(
        {
            {AudioVoiceStyle::warm, "warm", "Warm", "nova"},
            {AudioVoiceStyle::energetic, "energetic", "Energetic", "shimmer"},
            {AudioVoiceStyle::authoritative, "authoritative", "Authoritative", "onyx"},
            {AudioVoiceStyle::conversational, "conversational", "Conversational", "echo"},
            {AudioVoiceStyle::narrator, "narrator", "Narrator (audiobook)", "fable"},
        },
        [](AudioVoiceStyle s) { return pickerLabel(s); }, [](AudioVoiceStyle s) { return voiceName(s); });
    const std::pair<AudioVoiceStyle, std::string_view> help[] = {
        {AudioVoiceStyle::warm, "Calm, friendly, reassuring."},
        {AudioVoiceStyle::energetic, "Upbeat, fast-paced, engaging."},
        {AudioVoiceStyle::authoritative, "Deep, measured, confident."},
        {AudioVoiceStyle::conversational, "Natural, casual, like a friend explaining."},
        {AudioVoiceStyle::narrator, "Classic audiobook narration, clear + steady."},
    };
    for (const auto& [style, text] : help) EXPECT_EQ(helpText(style), text) << toString(style);
}

TEST(MediaTables, MediaStatusAndVideoStages) {
    expectTable<MediaStatus>({{MediaStatus::none, "none", "", ""},
                              {MediaStatus::processing, "processing", "", ""},
                              {MediaStatus::ready, "ready", "", ""},
                              {MediaStatus::failed, "failed", "", ""}},
                             noPhrase<MediaStatus>, noPhrase<MediaStatus>);
    expectTable<VideoGenerationStage>(
        {
            {VideoGenerationStage::queued, "queued", "Queued", ""},
            {VideoGenerationStage::processing, "processing", "Rendering", ""},
            {VideoGenerationStage::rendering, "rendering", "Rendering (high detail)", ""},
            {VideoGenerationStage::finalizing, "finalizing", "Finalizing", ""},
            {VideoGenerationStage::ready, "ready", "Ready", ""},
        },
        [](VideoGenerationStage s) { return label(s); }, noPhrase<VideoGenerationStage>);
}

TEST(MediaProviderError, TextsAreTheUsersSentences) {
    const auto noKey = MediaProviderError::noAPIKey("OpenAI Sora", "https://platform.openai.com/api-keys");
    EXPECT_EQ(noKey.kind(), MediaProviderError::Kind::noAPIKey);
    EXPECT_EQ(noKey.errorDescription(),
              "No API key for OpenAI Sora. Get one at https://platform.openai.com/api-keys.");
    const auto failed = MediaProviderError::requestFailed("Video generation failed: content policy.");
    EXPECT_EQ(failed.kind(), MediaProviderError::Kind::requestFailed);
    EXPECT_EQ(failed.errorDescription(), "Video generation failed: content policy.");

    // Callers that catch any exception show the same text.
    try {
        throw noKey;
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "No API key for OpenAI Sora. Get one at https://platform.openai.com/api-keys.");
    }
    EXPECT_NE(failed, MediaProviderError::requestFailed("other"));
    EXPECT_EQ(noKey, MediaProviderError::noAPIKey("OpenAI Sora", "https://platform.openai.com/api-keys"));
}
