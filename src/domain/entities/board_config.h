#pragma once

// A board's own overrides of the global settings, and the settled configuration of a board.

#include <optional>
#include <string>
#include <string_view>

#include "domain/entities/app_settings.h"
#include "domain/entities/enum_names.h"
#include "domain/entities/enums.h"
#include "domain/entities/media_options.h"
#include "shared/json.h"

namespace kelvra {

// The board's audience age range.
enum class AudienceAge { kids, teens, youngAdults, adults, allAges };
// The board's audience gender targeting.
enum class AudienceGender { neutral, male, female };
// The labels the pickers show ("Teens (13–17)", "Neutral").
std::string_view pickerLabel(AudienceAge age);
std::string_view pickerLabel(AudienceGender gender);

// Every field optional: absent means the board follows the global setting (or, for the
// settings that exist only per board, that it has none).
struct BoardConfig {
    std::optional<AIResponseStyle> aiResponseStyle;
    std::optional<ExpansionLevel> expansionMode;
    std::optional<VideoComposeOptions> videoComposeOverride;
    std::optional<std::string> videoGenRules;
    std::optional<std::string> knowledgeBookId;  // the hosted book that grounds the board
    std::optional<AudioVoiceStyle> audioStyle;
    std::optional<AudienceAge> audienceAge;
    std::optional<AudienceGender> audienceGender;
    std::optional<std::string> personaId;  // a teaching persona's stored name ("none", "tutor", …, "custom")
    std::optional<std::string> customPersonaText;

    friend bool operator==(const BoardConfig&, const BoardConfig&) = default;

    // The configuration with every field absent.
    static BoardConfig usingGlobals() { return BoardConfig{}; }

    // Whether the configuration changes nothing: no override, no audience, persona absent or
    // "none", and rules empty after trimming. The book and the custom persona text are not looked at.
    bool isAllDefaults() const;

    // Present fields only, in field order (the empty configuration is {}).
    Json toJson() const;
    // Absent or null keys give absent fields; a wrong type or an unknown case name throws
    // JsonDecodeError for the whole configuration. Unknown keys are ignored.
    static BoardConfig fromJson(const Json& object);
};

// The configuration of a board with every value settled.
struct ResolvedBoardConfig {
    AIResponseStyle aiResponseStyle = AIResponseStyle::longDetailed;
    ExpansionLevel expansionMode = ExpansionLevel::beginner;
    VideoComposeOptions videoCompose;
    AudioVoiceStyle audioStyle = AudioVoiceStyle::conversational;
    AudienceAge audienceAge = AudienceAge::allAges;
    AudienceGender audienceGender = AudienceGender::neutral;
    std::string videoGenRules;

    friend bool operator==(const ResolvedBoardConfig&, const ResolvedBoardConfig&) = default;

    // The board's value where it has one, else the global setting (audience: all ages, neutral);
    // the video rules trimmed of white space and line breaks.
    static ResolvedBoardConfig resolve(const std::optional<BoardConfig>& board, const AppSettings& global);

    // The audience phrase for prompts: the age phrase, then the gender phrase, joined by ", ";
    // empty with neither.
    std::string audienceToken() const;
};

}  // namespace kelvra

KELVRA_ENUM_NAMES(kelvra::AudienceAge, "kids", "teens", "youngAdults", "adults", "allAges");
KELVRA_ENUM_NAMES(kelvra::AudienceGender, "neutral", "male", "female");
