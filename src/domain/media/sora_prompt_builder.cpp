#include "domain/media/sora_prompt_builder.h"

#include <algorithm>
#include <array>

#include "shared/text.h"

namespace kelvra {

namespace {

bool isSentenceMark(char c) {
    return c == '.' || c == '!' || c == '?';
}

// Whether the mark at byte `i` is a character of its own. Next to ASCII it always is (no ASCII
// character combines with a neighbour); otherwise the grapheme rules decide (a combining mark or
// joiner after it, a prepended mark before it).
bool standsAlone(std::string_view text, std::size_t i) {
    const bool asciiBefore = i == 0 || static_cast<unsigned char>(text[i - 1]) < 0x80;
    const bool asciiAfter = i + 1 >= text.size() || static_cast<unsigned char>(text[i + 1]) < 0x80;
    if (asciiBefore && asciiAfter) return true;
    return text::isGraphemeBoundary(text, i) && text::isGraphemeBoundary(text, i + 1);
}

// Line feeds become spaces.
std::string spacedLines(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Calls `take` with each sentence of `text` (valid UTF-8, line feeds made spaces, trimmed),
// skipping empty ones, until it returns false. Only the text up to the last sentence taken is
// read.
template <class F>
void forEachSentence(std::string_view text, F&& take) {
    std::size_t start = 0;
    auto emit = [&](std::size_t end) {
        // Line feeds are white space, so trimming first and then replacing them is the same as
        // replacing them in the whole text first.
        std::string sentence = text::trimmed(text.substr(start, end - start));
        if (sentence.empty()) return true;
        return take(spacedLines(std::move(sentence)));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isSentenceMark(text[i]) || !standsAlone(text, i)) continue;
        if (!emit(i)) return;
        start = i + 1;
    }
    emit(text.size());
}

}  // namespace

std::string SoraPromptBuilder::essence(std::string_view text) {
    std::string result;
    int taken = 0;
    forEachSentence(text, [&](std::string sentence) {
        if (taken++ > 0) result += ". ";
        result += sentence;
        return taken < 2;
    });
    // Only marks: the text itself stands for its sentences.
    if (taken == 0) result = spacedLines(text::trimmed(text));
    if (result.empty()) return {};

    // The prefix stops after the limit, so a long sentence is not walked to its end.
    std::string head = text::graphemePrefix(result, kEssenceLimit);
    if (head.size() < result.size()) result = text::trimmed(head) + "\u2026";
    result += '.';
    return result;
}

std::string SoraPromptBuilder::subtitleLines(std::string_view text) {
    std::string out;
    bool any = false;
    forEachSentence(text, [&](std::string sentence) {
        if (any) out += '\n';
        any = true;
        out += "- \"";
        out += sentence;
        out += ".\"";
        return true;
    });
    if (!any) return "\"" + text::trimmed(text) + "\"";
    return out;
}

std::string SoraPromptBuilder::composeOverview(std::string_view conceptText, std::string_view audienceToken,
                                               std::string_view videoGenRules,
                                               const VideoComposeOptions& options) {
    std::string out;
    out.reserve(1024);

    const std::string rules = text::trimmed(videoGenRules);
    if (!rules.empty()) {
        out += "DIRECTIVES (high priority):\n";
        out += rules;
        out += "\n\n";
    }

    out += "A short, premium overview video. ";
    out += essence(conceptText);
    out +=
        " Convey the core idea through striking, on-topic visuals that make a viewer want to read the full "
        "explanation; do not read the full text aloud";
    if (!audienceToken.empty()) {
        out += ", ";
        out += text::sanitizeUtf8(audienceToken);
    }
    out += '.';

    out += "\n\n";
    if (const std::string_view tokens = promptTokens(options.style); !tokens.empty()) {
        out += "Visual: ";
        out += tokens;
        out += ".\n";
    }
    if (const std::string custom = text::trimmed(options.customPrompt); !custom.empty()) {
        out += custom;
        out += '\n';
    }
    out += "Audio: ";
    out += audioPhrase(options.audio);
    out += ".\nCamera: ";
    out += cameraPhrase(options.camera);
    out += ".\nMood: ";
    out += moodPhrase(options.mood);
    out += ".\nPacing: ";
    out += pacingPhrase(options.pacing);
    out += ".\nLanguage: ";
    out += displayName(options.language);
    out += '.';

    // Exact captions are burned into the downloaded file instead; off adds none.
    if (options.subtitles == SubtitleMode::native) {
        out +=
            "\n\nSubtitles: display the following captions at the bottom-center of the frame, fully "
            "synchronized with the voiceover. Clean, legible sans-serif. White text with a soft drop "
            "shadow on a subtle dark bar.\n";
        out += subtitleLines(conceptText);
    }
    return out;
}

std::string_view SoraPromptBuilder::audioPhrase(VideoAudioDirection audio) {
    static constexpr auto phrases = std::to_array<std::string_view>({
        "no narration, ambient sound effects and background music only",
        "calm narration explaining the concept, soft ambient background music, no loud sound effects",
        "energetic upbeat narration, lively background music",
        "dramatic cinematic score, tense and powerful",
        "clear upbeat tutorial-style narration with light background music",
        "ambient nature sounds, gentle and immersive",
    });
    return caseText(phrases, audio);
}

std::string_view SoraPromptBuilder::cameraPhrase(CameraMotion camera) {
    static constexpr auto phrases = std::to_array<std::string_view>({
        "locked static camera, no movement",
        "slow camera pan",
        "slow camera zoom",
        "slow dolly push-in",
        "camera orbiting the subject",
        "aerial drone shot, sweeping view",
        "handheld camera, documentary feel",
    });
    return caseText(phrases, camera);
}

std::string_view SoraPromptBuilder::moodPhrase(VideoMood mood) {
    static constexpr auto phrases = std::to_array<std::string_view>({
        "bright optimistic mood",
        "dark moody atmosphere",
        "mysterious enigmatic mood",
        "warm inviting tone",
        "professional clean look",
    });
    return caseText(phrases, mood);
}

std::string_view SoraPromptBuilder::pacingPhrase(VideoPacing pacing) {
    static constexpr auto phrases = std::to_array<std::string_view>({
        "fast-paced editing with frequent cuts",
        "steady pacing",
        "slow contemplative pacing",
    });
    return caseText(phrases, pacing);
}

}  // namespace kelvra
