#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "shared/files.h"
#include "shared/json_read.h"
#include "support/temp_home.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

TEST(PreferenceStore, LivesInTheConfigFolderOfTheEnvironment) {
    test::ScopedXdgHome home;
    EXPECT_EQ(UserDefaults::standardFile(), home.configHome() / "com.ostravell.kelvra" / "preferences.json");
    UserDefaultsPreferenceStore store;
    store.setString("seed.sampleBoard.v1", "1");
    auto doc = json::parse(*files::readAll(UserDefaults::standardFile()));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["seed.sampleBoard.v1"], "1");
}

TEST(PreferenceStore, StringRoundTripsAndRemoval) {
    UserDefaultsPreferenceStore store;
    EXPECT_EQ(store.string("ai.activeProviderId"), std::nullopt);
    store.set(std::string("openai"), "ai.activeProviderId");
    store.setString("other.key", "x \"quoted\" \xC3\xA9");
    EXPECT_EQ(store.string("ai.activeProviderId"), "openai");
    store.set(std::string("local"), "ai.activeProviderId");
    EXPECT_EQ(store.string("ai.activeProviderId"), "local");
    store.set(std::nullopt, "ai.activeProviderId");
    EXPECT_EQ(store.string("ai.activeProviderId"), std::nullopt);
    EXPECT_EQ(store.string("other.key"), "x \"quoted\" \xC3\xA9") << "other keys are kept";

    // A second store over the same database sees the same values (nothing is cached).
    UserDefaultsPreferenceStore again;
    EXPECT_EQ(again.string("other.key"), "x \"quoted\" \xC3\xA9");
}

TEST(PreferenceStore, StructuredValuesAreNotTexts) {
    UserDefaults defaults = UserDefaults::standard();
    defaults.setValue("appSettings", Json::object({{"defaultDepth", 6}}));
    UserDefaultsPreferenceStore store(defaults);
    EXPECT_EQ(store.string("appSettings"), std::nullopt);
    EXPECT_EQ(defaults.value("appSettings")->at("defaultDepth"), 6);
}

TEST(PreferenceStore, DamagedFilesReadAsEmptyAndStayUntilTheNextWrite) {
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"truncated", "{\"ai.activeProviderId\": \"open"},
        {"array", "[\"ai.activeProviderId\", \"openai\"]"},
        {"string", "\"openai\""},
        {"binary", std::string("\0\xFF\x01{", 4)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedXdgHome home;
        fs::path file = UserDefaults::standardFile();
        files::ensureDirectory(file.parent_path());
        files::writeAtomically(file, c.content);

        UserDefaultsPreferenceStore store;
        EXPECT_EQ(store.string("ai.activeProviderId"), std::nullopt);
        store.remove("ai.activeProviderId");  // nothing to remove: no write
        EXPECT_EQ(files::readAll(file), c.content) << "a read leaves the file as it is";

        store.setString("ai.activeProviderId", "openai");
        EXPECT_EQ(store.string("ai.activeProviderId"), "openai");
        auto doc = json::parse(*files::readAll(file));
        ASSERT_TRUE(doc && doc->is_object());
    }
}

TEST(PreferenceStore, EightThreadsWritingAtOnceLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kWrites = 25;
    UserDefaultsPreferenceStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            UserDefaultsPreferenceStore own;  // each thread its own store over the one database
            for (int i = 0; i < kWrites; ++i) {
                own.setString("thread." + std::to_string(t) + "." + std::to_string(i), std::to_string(i));
                own.string("thread.0.0");
                if (i % 5 == 4) own.remove("thread." + std::to_string(t) + "." + std::to_string(i - 1));
            }
        });
    }
    for (auto& th : threads) th.join();

    auto doc = json::parse(*files::readAll(UserDefaults::standardFile()));
    ASSERT_TRUE(doc && doc->is_object()) << "the file is one valid JSON object";
    EXPECT_EQ(doc->size(), std::size_t(kThreads * (kWrites - kWrites / 5)));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(store.string("thread." + std::to_string(t) + "." + std::to_string(kWrites - 1)),
                  std::to_string(kWrites - 1));
        EXPECT_EQ(store.string("thread." + std::to_string(t) + ".3"), std::nullopt);
    }
    // No temporary files are left beside the document.
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(UserDefaults::standardFile().parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace kelvra
