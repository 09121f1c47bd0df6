// The stored text of every case of the media option enums, the voice styles and the video
// stages, in the order every picker lists them: what the store and the preference file hold, so a
// renamed, dropped or reordered case fails here. The picker labels and prompt phrases are not
// restated; each case only has to have a label of its own.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "domain/entities/media_generation.h"
#include "domain/entities/media_options.h"
#include "domain/entities/media_provider_error.h"
#include "domain/media/sora_prompt_builder.h"

using namespace kelvra;

namespace {

// The cases in declaration (picker) order are `stored`; each is stored as its text and reads back.
template <class E>
void expectStoredNames(const std::vector<std::string_view>& stored) {
    const auto cases = allCases<E>();
    ASSERT_EQ(cases.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(std::string(stored[i]));
        EXPECT_EQ(toString(cases[i]), stored[i]) << "picker order";
        EXPECT_EQ(enumFromString<E>(stored[i]), cases[i]);
    }
}

// Every case has a text of its own (a label in a picker, a phrase in a prompt): none is empty,
// no two are the same.
template <class E, class Text>
void expectOwnTexts(Text textOf, const std::set<E>& without = {}) {
    std::set<std::string> seen;
    for (E e : allCases<E>()) {
        if (without.count(e)) continue;
        const std::string text(textOf(e));
        EXPECT_FALSE(text.empty()) << toString(e);
        EXPECT_TRUE(seen.insert(text).second) << toString(e) << " repeats \"" << text << "\"";
    }
}

}  // namespace

TEST(MediaTables, VideoStyles) {
    expectStoredNames<VideoStyle>({"cinematic", "cartoonish", "hyperRealistic", "whiteboard", "documentary",
                                   "threeD", "watercolor", "anime", "pixar", "claymation", "lowPoly",
                                   "isometric", "custom"});
    expectOwnTexts<VideoStyle>([](VideoStyle s) { return pickerLabel(s); });
    expectOwnTexts<VideoStyle>([](VideoStyle s) { return description(s); });
    // A custom style adds the user's own prompt instead of tokens of its own.
    expectOwnTexts<VideoStyle>([](VideoStyle s) { return promptTokens(s); }, {VideoStyle::custom});
    EXPECT_EQ(promptTokens(VideoStyle::custom), "");
}

TEST(MediaTables, NarrationLanguages) {
    expectStoredNames<NarrationLanguage>({"english", "spanish", "french", "german", "italian", "portuguese",
                                          "japanese", "chinese", "korean", "arabic", "hindi", "russian"});
    expectOwnTexts<NarrationLanguage>([](NarrationLanguage l) { return displayName(l); });
}

TEST(MediaTables, FrameLengthAndCaptions) {
    expectStoredNames<AspectRatio>({"landscape16x9", "vertical9x16"});
    expectOwnTexts<AspectRatio>([](AspectRatio a) { return pickerLabel(a); });
    expectStoredNames<VideoDuration>({"fourSeconds", "eightSeconds", "twelveSeconds"});
    expectOwnTexts<VideoDuration>([](VideoDuration d) { return pickerLabel(d); });
    expectStoredNames<SubtitleMode>({"off", "native", "exact"});
    expectOwnTexts<SubtitleMode>([](SubtitleMode m) { return pickerLabel(m); });
}

TEST(MediaTables, AudioDirectionsCameraMotionsMoodsAndPacing) {
    expectStoredNames<VideoAudioDirection>({"none", "calm", "energetic", "dramatic", "tutorial", "ambient"});
    expectOwnTexts<VideoAudioDirection>([](VideoAudioDirection a) { return pickerLabel(a); });
    expectOwnTexts<VideoAudioDirection>(&SoraPromptBuilder::audioPhrase);
    // "static" is a keyword: the case has another name, its stored text does not.
    expectStoredNames<CameraMotion>({"static", "pan", "zoom", "dolly", "orbit", "aerial", "handheld"});
    expectOwnTexts<CameraMotion>([](CameraMotion c) { return pickerLabel(c); });
    expectOwnTexts<CameraMotion>(&SoraPromptBuilder::cameraPhrase);
    expectStoredNames<VideoMood>({"optimistic", "dark", "mysterious", "warm", "professional"});
    expectOwnTexts<VideoMood>([](VideoMood m) { return pickerLabel(m); });
    expectOwnTexts<VideoMood>(&SoraPromptBuilder::moodPhrase);
    expectStoredNames<VideoPacing>({"fast", "steady", "slow"});
    expectOwnTexts<VideoPacing>([](VideoPacing p) { return pickerLabel(p); });
    expectOwnTexts<VideoPacing>(&SoraPromptBuilder::pacingPhrase);
}

TEST(MediaTables, VoiceStylesAndTheirVoices) {
    expectStoredNames<AudioVoiceStyle>({"warm", "energetic", "authoritative", "conversational", "narrator"});
    expectOwnTexts<AudioVoiceStyle>([](AudioVoiceStyle s) { return pickerLabel(s); });
    expectOwnTexts<AudioVoiceStyle>([](AudioVoiceStyle s) { return helpText(s); });
    // The voices are the speech service's names: they go into every request as they stand.
    const std::pair<AudioVoiceStyle, std::string_view> voices[] = {
        {AudioVoiceStyle::warm, "nova"},          {AudioVoiceStyle::energetic, "shimmer"},
        {AudioVoiceStyle::authoritative, "onyx"}, {AudioVoiceStyle::conversational, "echo"},
        {AudioVoiceStyle::narrator, "fable"},
    };
    for (const auto& [style, voice] : voices) EXPECT_EQ(voiceName(style), voice) << toString(style);
}

TEST(MediaTables, MediaStatusAndVideoStages) {
    expectStoredNames<MediaStatus>({"none", "processing", "ready", "failed"});
    expectStoredNames<VideoGenerationStage>({"queued", "processing", "rendering", "finalizing", "ready"});
    expectOwnTexts<VideoGenerationStage>([](VideoGenerationStage s) { return label(s); });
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
