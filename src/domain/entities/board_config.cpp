/*
 * Stores a board's own choices as JSON and merges them with the global settings into the values
 * that apply. An empty optional means "no choice made" throughout: toJson leaves its key out,
 * fromJson brings it back as nullopt, and resolve fills most of them from AppSettings. The
 * resolved audience can then be turned into an English phrase by audienceToken.
 */
#include "domain/entities/board_config.h"

#include <array>

#include "domain/entities/json_coding.h"
#include "shared/text.h"

namespace kelvra {

namespace {

template <class E>
void putEnum(Json& o, const char* key, const std::optional<E>& value) {
    if (value) o[key] = coding::enumValue(*value);
}

void putText(Json& o, const char* key, const std::optional<std::string>& value) {
    if (value) o[key] = *value;
}

}  // namespace

// Labels carry no case names and are matched by position, so the array must follow the order of
// the enumerators; a case inserted in the middle needs its label at the same place.
std::string_view pickerLabel(AudienceAge age) {
    static constexpr std::array<std::string_view, 5> t = {"Kids (under 13)", "Teens (13\u201317)",
                                                          "Young adults (18\u201325)", "Adults (26\u201340)",
                                                          "All ages"};
    return caseText(t, age);
}

std::string_view pickerLabel(AudienceGender gender) {
    static constexpr std::array<std::string_view, 3> t = {"Neutral", "Male", "Female"};
    return caseText(t, gender);
}

bool BoardConfig::isAllDefaults() const {
    // Rules made only of white space count as none, in line with resolve, which trims them the
    // same way.
    const std::string rules = text::trimmed(videoGenRules.value_or(std::string()));
    if (aiResponseStyle || expansionMode || videoComposeOverride || audioStyle || audienceAge ||
        audienceGender) {
        return false;
    }
    // The persona id "none" means the same as no id. With either, only the rules are left to
    // decide the result; any other id makes the board differ from the defaults.
    if (!personaId || *personaId == "none") return rules.empty();
    return false;
}

Json BoardConfig::toJson() const {
    Json o = Json::object();
    putEnum(o, "aiResponseStyle", aiResponseStyle);
    putEnum(o, "expansionMode", expansionMode);
    if (videoComposeOverride) o["videoComposeOverride"] = videoComposeOverride->toJson();
    putText(o, "videoGenRules", videoGenRules);
    putText(o, "knowledgeBookId", knowledgeBookId);
    putEnum(o, "audioStyle", audioStyle);
    putEnum(o, "audienceAge", audienceAge);
    putEnum(o, "audienceGender", audienceGender);
    putText(o, "personaId", personaId);
    putText(o, "customPersonaText", customPersonaText);
    return o;
}

// Fills in no defaults: a missing key stays nullopt, so the board keeps following the global
// setting when that changes later. A value of the wrong type throws instead of being taken as
// absent.
BoardConfig BoardConfig::fromJson(const Json& object) {
    coding::requireObject(object, "BoardConfig");
    BoardConfig c;
    c.aiResponseStyle = coding::optionalEnum<AIResponseStyle>(object, "aiResponseStyle");
    c.expansionMode = coding::optionalEnum<ExpansionLevel>(object, "expansionMode");
    const Json* compose = json::member(object, "videoComposeOverride");
    // A null override is treated like a missing one and leaves the optional empty.
    if (compose && !compose->is_null()) c.videoComposeOverride = VideoComposeOptions::fromJson(*compose);
    c.videoGenRules = json::optionalStrict<std::string>(object, "videoGenRules");
    c.knowledgeBookId = json::optionalStrict<std::string>(object, "knowledgeBookId");
    c.audioStyle = coding::optionalEnum<AudioVoiceStyle>(object, "audioStyle");
    c.audienceAge = coding::optionalEnum<AudienceAge>(object, "audienceAge");
    c.audienceGender = coding::optionalEnum<AudienceGender>(object, "audienceGender");
    c.personaId = json::optionalStrict<std::string>(object, "personaId");
    c.customPersonaText = json::optionalStrict<std::string>(object, "customPersonaText");
    return c;
}

// Each field is settled on its own: a board that sets only audioStyle takes that from the board
// and its response style, expansion level and video options from `global`. Without a board, the
// usingGlobals() record takes its place.
ResolvedBoardConfig ResolvedBoardConfig::resolve(const std::optional<BoardConfig>& board,
                                                 const AppSettings& global) {
    const BoardConfig c = board.value_or(BoardConfig::usingGlobals());
    ResolvedBoardConfig r;
    r.aiResponseStyle = c.aiResponseStyle.value_or(global.aiResponseStyle);
    r.expansionMode = c.expansionMode.value_or(global.defaultExpansionLevel);
    // The override replaces the global video options as a whole; the two are not merged member by
    // member.
    r.videoCompose = c.videoComposeOverride.value_or(global.videoCompose);
    r.audioStyle = c.audioStyle.value_or(global.audioVoiceStyle);
    // AppSettings has no audience fields, so the fallbacks are constants. They are the two cases
    // for which audienceToken adds no words.
    r.audienceAge = c.audienceAge.value_or(AudienceAge::allAges);
    r.audienceGender = c.audienceGender.value_or(AudienceGender::neutral);
    r.videoGenRules = text::trimmed(c.videoGenRules.value_or(std::string()));
    return r;
}

// Joins up to two fragments. Teens with neutral gives only the age phrase, all ages with female
// only the gender phrase, kids with male both, separated by a comma; all ages with neutral gives
// an empty string.
std::string ResolvedBoardConfig::audienceToken() const {
    std::string age;
    switch (audienceAge) {
        case AudienceAge::kids:
            age = "explained for children under 13, simple words, short sentences, fun analogies";
            break;
        case AudienceAge::teens:
            age = "explained for teenagers 13\u201317, relatable examples, moderate depth";
            break;
        case AudienceAge::youngAdults:
            age = "explained for young adults 18\u201325, practical real-world examples";
            break;
        case AudienceAge::adults:
            age = "explained for adults, professional tone, real-world context";
            break;
        // Listed without text instead of using a default, so compilers can point out an audience
        // case added later.
        case AudienceAge::allAges:
            break;
    }
    std::string gender;
    switch (audienceGender) {
        case AudienceGender::male:
            gender = "with examples and analogies relevant to a male audience";
            break;
        case AudienceGender::female:
            gender = "with examples and analogies relevant to a female audience";
            break;
        case AudienceGender::neutral:
            break;
    }
    // These early returns keep a stray ", " out of the result when one side is empty; if both are,
    // the first returns the empty gender.
    if (age.empty()) return gender;
    if (gender.empty()) return age;
    return age + ", " + gender;
}

}  // namespace kelvra
