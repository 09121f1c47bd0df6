/*
 * Checks how AppSettings travels through the "appSettings" preference: save writes it as a JSON
 * object, and load rebuilds it or falls back to defaults. Tests either go through save or plant
 * raw JSON with UserDefaults::standard(), then compare whole AppSettings values. The preferences
 * are shared state, so the defaults test needs them to hold no settings when it runs.
 */
#include <gtest/gtest.h>

#include "data/services/secrets/app_settings_store.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "shared/files.h"
#include "shared/json_read.h"

namespace kelvra {
namespace {

TEST(AppSettingsStore, NothingStoredGivesDefaults) {
    EXPECT_EQ(AppSettingsStore::load(), AppSettings{});
    EXPECT_EQ(AppSettingsStore::load().memoryBudgetMB, AppSettings::defaultMemoryBudget());
}

TEST(AppSettingsStore, SaveThenLoadRoundTripsAndKeepsOtherPreferences) {
    UserDefaultsPreferenceStore prefs;
    prefs.setString("ai.activeProviderId", "openai");

    AppSettings s;
    s.particlesEnabled = false;
    s.aiResponseStyle = AIResponseStyle::explainSimply;
    s.selectedModelId = "gpt-4o-mini";
    s.defaultDepth = 42;
    s.memoryBudgetMB = 7;  // stored as given, no bounds
    s.costWarningThreshold = 2.5;
    AppSettingsStore::save(s);

    EXPECT_EQ(AppSettingsStore::load(), s);
    EXPECT_EQ(prefs.string("ai.activeProviderId"), "openai");
    auto stored = UserDefaults::standard().value("appSettings");
    ASSERT_TRUE(stored && stored->is_object());
    EXPECT_FALSE(stored->contains("selectedProviderId")) << "absent optional texts leave their keys out";
    EXPECT_EQ((*stored)["selectedModelId"], "gpt-4o-mini");
}

// One bad value discards the whole document: load answers AppSettings{} and does not keep the
// readable particlesEnabled beside it. The last case is a JSON string containing two braces, not
// an empty object.
TEST(AppSettingsStore, UndecodableDocumentsGiveDefaultsAndStayUntilTheNextSave) {
    const struct {
        const char* name;
        Json value;
    } cases[] = {
        {"depth as text", Json::object({{"particlesEnabled", false}, {"defaultDepth", "six"}})},
        {"unknown style", Json::object({{"particlesEnabled", false}, {"aiResponseStyle", "ExplainSimply"}})},
        {"video options with an unknown style",
         Json::object({{"particlesEnabled", false}, {"videoCompose", Json::object({{"style", "noir"}})}})},
        {"not an object", Json::array({1})},
        {"a text", Json("{}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standard().setValue("appSettings", c.value);
        // Read after setValue has run, so the comparison below covers only what load does to the
        // file.
        const auto before = files::readAll(UserDefaults::standardFile());
        EXPECT_EQ(AppSettingsStore::load(), AppSettings{});
        EXPECT_EQ(files::readAll(UserDefaults::standardFile()), before);
    }
    AppSettings s;
    s.quizzesEnabled = false;
    AppSettingsStore::save(s);
    EXPECT_EQ(AppSettingsStore::load(), s);
}

// A null counts like an absent key: particlesEnabled falls back to its default, while defaultDepth
// takes the 3.
TEST(AppSettingsStore, PartialDocumentTakesDefaultsForMissingKeys) {
    UserDefaults::standard().setValue("appSettings",
                                      Json::object({{"particlesEnabled", nullptr}, {"defaultDepth", 3}}));
    AppSettings expected;
    expected.defaultDepth = 3;
    EXPECT_EQ(AppSettingsStore::load(), expected);
}

}  // namespace
}  // namespace kelvra
