/*
 * Pins down how application-wide settings and per-board overrides are written as JSON, read back
 * and combined. Reading forgives an absent key, a null or an unknown key, but one value of the
 * wrong type or one unknown enum name throws JsonDecodeError for the whole record. A board config
 * holds only what that board overrides; resolving it against the settings gives the values in
 * effect, and the audience phrase is built from the resolved record. Key names and their order are
 * compared literally, so renaming or moving a key in an encoder fails here. Each test builds its
 * own records, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "domain/entities/app_settings.h"
#include "domain/entities/board_config.h"
#include "json_keys.h"
#include "shared/json_read.h"

using namespace kelvra;

using kelvra::test::keysOf;
using kelvra::test::parsed;

// Changing a default also changes what existing users get, because decoding puts these values in
// place of keys that a stored record lacks.
TEST(AppSettings, DefaultsMatchTheTable) {
    AppSettings s;
    EXPECT_TRUE(s.particlesEnabled && s.conceptIconsEnabled && s.showSuccessToasts && s.quizzesEnabled);
    EXPECT_FALSE(s.includeWebLinks || s.autoGenerateVideoOnExpand || s.autoGenerateAudioOnExpand ||
                 s.reduceAnimations);
    EXPECT_EQ(s.aiResponseStyle, AIResponseStyle::longDetailed);
    EXPECT_EQ(s.aiResponseLanguage, AIResponseLanguage::english);
    EXPECT_EQ(s.videoCompose, VideoComposeOptions{});
    EXPECT_EQ(s.audioVoiceStyle, AudioVoiceStyle::conversational);
    EXPECT_EQ(s.audioSpeed, 1.0);
    EXPECT_EQ(s.defaultExpansionLevel, ExpansionLevel::beginner);
    EXPECT_EQ(s.defaultDepth, 6);
    // The expected value comes from the function itself, not from a fixed number:
    // MemoryBudgetBands accepts any of four results for it.
    EXPECT_EQ(s.memoryBudgetMB, AppSettings::defaultMemoryBudget());
    EXPECT_TRUE(s.showTokenCost);
    EXPECT_EQ(s.costWarningThreshold, 10.0);
    // These ids are tested for presence, not for text, so an id that held an empty string would
    // fail here too.
    EXPECT_FALSE(s.selectedVideoModelId || s.selectedAudioModelId || s.selectedProviderId ||
                 s.selectedModelId);
    EXPECT_EQ(AppSettings::defaults(), s);
}

// An unset id is left out of the object, not written as null: 18 keys without the four ids, 22
// with them. The lists are compared in order, so a new key has to be added to both lists at the
// place where the encoder writes it.
TEST(AppSettings, EncoderKeyOrderAndOptionalKeys) {
    AppSettings s;
    const std::vector<std::string> withoutOptionals = {"particlesEnabled",
                                                       "conceptIconsEnabled",
                                                       "showSuccessToasts",
                                                       "quizzesEnabled",
                                                       "includeWebLinks",
                                                       "aiResponseStyle",
                                                       "aiResponseLanguage",
                                                       "videoCompose",
                                                       "autoGenerateVideoOnExpand",
                                                       "autoGenerateAudioOnExpand",
                                                       "audioVoiceStyle",
                                                       "audioSpeed",
                                                       "defaultExpansionLevel",
                                                       "defaultDepth",
                                                       "reduceAnimations",
                                                       "memoryBudgetMB",
                                                       "showTokenCost",
                                                       "costWarningThreshold"};
    EXPECT_EQ(keysOf(s.toJson()), withoutOptionals);

    s.selectedVideoModelId = "sora-2";
    s.selectedAudioModelId = "tts-1";
    s.selectedProviderId = "openai";
    s.selectedModelId = "gpt-4o";
    // The ids are not appended at the end. The video model follows videoCompose, the audio model
    // comes just before audioVoiceStyle, and provider and model sit between defaultDepth and
    // reduceAnimations.
    const std::vector<std::string> all = {"particlesEnabled",
                                          "conceptIconsEnabled",
                                          "showSuccessToasts",
                                          "quizzesEnabled",
                                          "includeWebLinks",
                                          "aiResponseStyle",
                                          "aiResponseLanguage",
                                          "videoCompose",
                                          "selectedVideoModelId",
                                          "autoGenerateVideoOnExpand",
                                          "autoGenerateAudioOnExpand",
                                          "selectedAudioModelId",
                                          "audioVoiceStyle",
                                          "audioSpeed",
                                          "defaultExpansionLevel",
                                          "defaultDepth",
                                          "selectedProviderId",
                                          "selectedModelId",
                                          "reduceAnimations",
                                          "memoryBudgetMB",
                                          "showTokenCost",
                                          "costWarningThreshold"};
    Json j = s.toJson();
    EXPECT_EQ(keysOf(j), all);
    EXPECT_EQ(j["aiResponseStyle"], "longDetailed");
    EXPECT_EQ(j["defaultExpansionLevel"], "beginner");
    EXPECT_EQ(j["audioVoiceStyle"], "conversational");
    // The depth has to be written as an integer, since the decoder refuses a fractional value such
    // as 6.5.
    EXPECT_TRUE(j["defaultDepth"].is_number_integer());
}

TEST(AppSettings, RoundTripKeepsEveryField) {
    AppSettings s;
    s.particlesEnabled = false;
    s.aiResponseLanguage = AIResponseLanguage::auto_;
    s.videoCompose.style = VideoStyle::anime;
    s.videoCompose.seed = 99;
    s.selectedModelId = "m";
    s.audioSpeed = 1.25;
    s.defaultDepth = -3;  // stored values come back as stored, no bounds
    s.memoryBudgetMB = 123456;
    s.costWarningThreshold = 0.5;
    // Going through text, not just through the Json object, also covers how numbers such as 1.25
    // and 0.5 are printed and parsed.
    auto text = json::dumpCompact(s.toJson());
    EXPECT_EQ(AppSettings::fromJson(*json::parse(text)), s);
}

TEST(AppSettings, LenientPerKeyDecoding) {
    AppSettings defaults;
    AppSettings fromEmpty = AppSettings::fromJson(parsed("{}"));
    EXPECT_EQ(fromEmpty, defaults);

    // A null counts as an absent key whatever the field's type: boolean, enum, nested object,
    // integer or optional id. The unknown key is skipped even though it holds an array.
    AppSettings fromNulls = AppSettings::fromJson(
        parsed(R"({"particlesEnabled":null,"aiResponseStyle":null,"videoCompose":null,"defaultDepth":null,)"
               R"("selectedModelId":null,"memoryBudgetMB":null,"unknownKey":[1,2]})"));
    EXPECT_EQ(fromNulls, defaults);

    // A whole number is accepted for a floating-point field, so 2 reads as 2.0. The reverse does
    // not hold: 6.5 for defaultDepth is refused in the next test. Keys not named keep their
    // defaults.
    AppSettings partial =
        AppSettings::fromJson(parsed(R"({"defaultDepth":9,"audioSpeed":2,"quizzesEnabled":false})"));
    EXPECT_EQ(partial.defaultDepth, 9);
    EXPECT_EQ(partial.audioSpeed, 2.0);
    EXPECT_FALSE(partial.quizzesEnabled);
    EXPECT_TRUE(partial.particlesEnabled);
}

TEST(AppSettings, WrongTypesAndUnknownNamesFailTheWholeRecord) {
    // Nothing is coerced: 1 and "true" are not booleans, true is not an integer, and "6" is not a
    // number. Enum names match by exact case, so "LongDetailed" fails where "longDetailed" is
    // valid. An error inside videoCompose fails the outer record, the legacy video keys are
    // checked just as strictly, and a top level that is no object is refused.
    const char* bad[] = {
        R"({"defaultDepth":"6"})",
        R"({"defaultDepth":6.5})",
        R"({"aiResponseStyle":"verbose"})",
        R"({"aiResponseStyle":"LongDetailed"})",
        R"({"particlesEnabled":1})",
        R"({"particlesEnabled":"true"})",
        R"({"audioSpeed":"fast"})",
        R"({"selectedModelId":5})",
        R"({"videoCompose":"cinematic"})",
        R"({"videoCompose":{"style":"noir"}})",
        R"({"videoStyle":"noir"})",
        R"({"videoCustomPrompt":false})",
        R"({"memoryBudgetMB":true})",
        R"([1,2,3])",
        R"("appSettings")",
    };
    // Each text is well-formed JSON, so the exception comes from decoding the record and not from
    // parsing.
    for (const char* text : bad) EXPECT_THROW(AppSettings::fromJson(parsed(text)), JsonDecodeError) << text;
}

// Two flat keys, videoStyle and videoCustomPrompt, were folded into the videoCompose object. They
// count only when videoCompose is absent or null; an object there wins as a whole.
TEST(AppSettings, LegacyVideoKeys) {
    AppSettings migrated =
        AppSettings::fromJson(parsed(R"({"videoStyle":"anime","videoCustomPrompt":"neon city"})"));
    VideoComposeOptions expected;
    expected.style = VideoStyle::anime;
    expected.customPrompt = "neon city";
    EXPECT_EQ(migrated.videoCompose, expected);

    // The null lets the legacy style through, and the prompt stays empty because its own legacy
    // key is missing.
    AppSettings nullCompose = AppSettings::fromJson(parsed(R"({"videoCompose":null,"videoStyle":"pixar"})"));
    EXPECT_EQ(nullCompose.videoCompose.style, VideoStyle::pixar);
    EXPECT_EQ(nullCompose.videoCompose.customPrompt, "");

    // The expected options have only the mood set, so neither "anime" nor "x" was merged into an
    // object that left those fields out.
    AppSettings ignored = AppSettings::fromJson(
        parsed(R"({"videoCompose":{"mood":"dark"},"videoStyle":"anime","videoCustomPrompt":"x"})"));
    VideoComposeOptions dark;
    dark.mood = VideoMood::dark;
    EXPECT_EQ(ignored.videoCompose, dark);

    // Legacy keys are read, never written.
    Json out = migrated.toJson();
    EXPECT_FALSE(out.contains("videoStyle"));
    EXPECT_FALSE(out.contains("videoCustomPrompt"));
    EXPECT_EQ(out["videoCompose"]["style"], "anime");
}

// Each band includes its lower bound: 7.99 GiB still gives 512, exactly 8 gives 1024, 16 gives
// 1536, and from 32 upwards the budget stays at 2048. Zero falls in the lowest band.
TEST(AppSettings, MemoryBudgetBands) {
    const double gib = static_cast<double>(1ull << 30);
    struct Case {
        double gib;
        std::int64_t budget;
    } cases[] = {{0, 512},   {7.99, 512},   {8, 1024},  {15.99, 1024},
                 {16, 1536}, {31.99, 1536}, {32, 2048}, {64, 2048}};
    for (const auto& c : cases) {
        // The function takes bytes, so the GiB figure is scaled by 2^30. The cast drops the
        // fraction of a byte, which keeps 7.99 below the 8 GiB bound.
        EXPECT_EQ(AppSettings::memoryBudgetFor(static_cast<std::uint64_t>(c.gib * gib)), c.budget) << c.gib;
    }
    // The result may differ between machines, so the test asks only that it is one of the four
    // bands.
    const auto budget = AppSettings::defaultMemoryBudget();
    EXPECT_TRUE(budget == 512 || budget == 1024 || budget == 1536 || budget == 2048);
}

TEST(BoardConfig, JsonWritesOnlyPresentKeysInOrder) {
    EXPECT_EQ(json::dumpCompact(BoardConfig::usingGlobals().toJson()), "{}");
    EXPECT_EQ(BoardConfig::fromJson(parsed("{}")), BoardConfig::usingGlobals());

    // The fields are set in another order than the expected keys: customPersonaText is set first
    // and written last. The order therefore comes from the encoder, not from the assignments.
    BoardConfig c;
    c.customPersonaText = "pirate";
    c.audienceGender = AudienceGender::female;
    c.expansionMode = ExpansionLevel::advanced;
    c.videoComposeOverride = VideoComposeOptions{};
    c.videoComposeOverride->style = VideoStyle::lowPoly;
    c.personaId = "custom";
    Json j = c.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"expansionMode", "videoComposeOverride", "audienceGender",
                                                   "personaId", "customPersonaText"}));
    EXPECT_EQ(j["expansionMode"], "advanced");
    EXPECT_EQ(BoardConfig::fromJson(j), c);
}

TEST(BoardConfig, DecodingFailsAsAWhole) {
    // As with the settings, a null value and an unknown key are both accepted and leave the config
    // without overrides.
    EXPECT_EQ(BoardConfig::fromJson(parsed(R"({"audienceAge":null,"other":1})")),
              BoardConfig::usingGlobals());
    // In the first row a valid expansionMode does not rescue the bad audienceAge. A bare null is
    // refused as a record, although null is fine as the value of a key.
    const char* bad[] = {
        R"({"audienceAge":"toddlers","expansionMode":"advanced"})",
        R"({"audienceGender":"Female"})",
        R"({"aiResponseStyle":1})",
        R"({"videoGenRules":["a"]})",
        R"({"videoComposeOverride":{"camera":"crane"}})",
        R"({"personaId":false})",
        R"(null)",
    };
    for (const char* text : bad) EXPECT_THROW(BoardConfig::fromJson(parsed(text)), JsonDecodeError) << text;
}

// For the audience fields and the video options presence decides, not value: allAges and neutral
// are what an absent field resolves to, yet setting them makes the result false. The persona is
// compared exactly, so "none" equals unset while "None" and "" do not. Rules count only if
// something other than whitespace remains. A knowledge book or a custom persona text alone does
// not count.
TEST(BoardConfig, IsAllDefaultsTable) {
    auto with = [](auto set) {
        BoardConfig c;
        set(c);
        return c;
    };
    struct Case {
        const char* name;
        BoardConfig config;
        bool allDefaults;
    } cases[] = {
        {"usingGlobals", BoardConfig::usingGlobals(), true},
        {"persona none", with([](BoardConfig& c) { c.personaId = "none"; }), true},
        {"rules of spaces", with([](BoardConfig& c) { c.videoGenRules = " \n\t "; }), true},
        {"book only", with([](BoardConfig& c) { c.knowledgeBookId = "book-1"; }), true},
        {"custom text only", with([](BoardConfig& c) { c.customPersonaText = "a pirate"; }), true},
        {"persona tutor", with([](BoardConfig& c) { c.personaId = "tutor"; }), false},
        {"persona unknown", with([](BoardConfig& c) { c.personaId = "None"; }), false},
        {"persona empty", with([](BoardConfig& c) { c.personaId = ""; }), false},
        {"all ages present", with([](BoardConfig& c) { c.audienceAge = AudienceAge::allAges; }), false},
        {"neutral present", with([](BoardConfig& c) { c.audienceGender = AudienceGender::neutral; }), false},
        {"rules text", with([](BoardConfig& c) { c.videoGenRules = " no text overlays "; }), false},
        {"default options present",
         with([](BoardConfig& c) { c.videoComposeOverride = VideoComposeOptions{}; }), false},
        {"none with rules", with([](BoardConfig& c) {
             // A persona that counts as unset must not hide another override that does count.
             c.personaId = "none";
             c.videoGenRules = "x";
         }),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.config.isAllDefaults(), c.allDefaults) << c.name;
}

TEST(ResolvedBoardConfig, ResolutionFallsBackToGlobals) {
    // Style, level and voice are moved off their defaults, so a resolver that used built-in
    // defaults instead of the settings passed in would fail.
    AppSettings global;
    global.aiResponseStyle = AIResponseStyle::manyExamples;
    global.defaultExpansionLevel = ExpansionLevel::intermediate;
    global.videoCompose.style = VideoStyle::whiteboard;
    global.audioVoiceStyle = AudioVoiceStyle::warm;

    ResolvedBoardConfig none = ResolvedBoardConfig::resolve(std::nullopt, global);
    EXPECT_EQ(none.aiResponseStyle, AIResponseStyle::manyExamples);
    EXPECT_EQ(none.expansionMode, ExpansionLevel::intermediate);
    EXPECT_EQ(none.videoCompose, global.videoCompose);
    EXPECT_EQ(none.audioStyle, AudioVoiceStyle::warm);
    // The settings record has no audience key, so these fall back to fixed values, which together
    // give an empty token.
    EXPECT_EQ(none.audienceAge, AudienceAge::allAges);
    EXPECT_EQ(none.audienceGender, AudienceGender::neutral);
    EXPECT_EQ(none.videoGenRules, "");
    EXPECT_EQ(none.audienceToken(), "");
    EXPECT_EQ(ResolvedBoardConfig::resolve(BoardConfig::usingGlobals(), global), none);

    BoardConfig board;
    board.expansionMode = ExpansionLevel::advanced;
    board.videoComposeOverride = VideoComposeOptions{};  // replaces as a whole, no merging
    board.videoGenRules = "   Use diagrams.  \n";
    ResolvedBoardConfig r = ResolvedBoardConfig::resolve(board, global);
    EXPECT_EQ(r.expansionMode, ExpansionLevel::advanced);
    EXPECT_EQ(r.aiResponseStyle, AIResponseStyle::manyExamples);
    EXPECT_EQ(r.videoCompose, VideoComposeOptions{});
    EXPECT_EQ(r.videoGenRules, "Use diagrams.");

    // Rules made only of spaces and line breaks trim to nothing and resolve like absent rules, in
    // line with isAllDefaults.
    board.videoGenRules = "  \n \r\n ";
    EXPECT_EQ(ResolvedBoardConfig::resolve(board, global).videoGenRules, "");
}

// The age phrase comes first, then the gender phrase, joined by ", ". The values allAges and
// neutral add nothing, so a single phrase carries no stray separator and both together give "".
TEST(ResolvedBoardConfig, AudienceTokenTable) {
    const std::string kids = "explained for children under 13, simple words, short sentences, fun analogies";
    const std::string female = "with examples and analogies relevant to a female audience";
    // The literals below are split after \x93 because a hex escape takes every hex digit that
    // follows: unsplit, the digits of 17 or 25 would become part of the escape.
    struct Case {
        AudienceAge age;
        AudienceGender gender;
        std::string token;
    } cases[] = {
        {AudienceAge::kids, AudienceGender::female, kids + ", " + female},
        {AudienceAge::allAges, AudienceGender::male,
         "with examples and analogies relevant to a male audience"},
        {AudienceAge::adults, AudienceGender::neutral,
         "explained for adults, professional tone, real-world context"},
        {AudienceAge::teens, AudienceGender::neutral,
         "explained for teenagers 13\xE2\x80\x93"
         "17, relatable examples, moderate depth"},
        {AudienceAge::youngAdults, AudienceGender::neutral,
         "explained for young adults 18\xE2\x80\x93"
         "25, practical real-world examples"},
        {AudienceAge::allAges, AudienceGender::neutral, ""},
    };
    for (const auto& c : cases) {
        ResolvedBoardConfig r;
        r.audienceAge = c.age;
        r.audienceGender = c.gender;
        EXPECT_EQ(r.audienceToken(), c.token);
    }
}
