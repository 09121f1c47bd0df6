/*
 * Tests the preference file through two layers: UserDefaults, which holds JSON values by key, and
 * UserDefaultsPreferenceStore, which gives the text values among them. Several tests bypass both
 * and read or replace the file itself, to see what a write left on disk or to plant content of
 * their own. Others let processes, threads or separate instances work on the one file, where a
 * write must keep the keys the others have added.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    // Quotes have to be escaped in the JSON file and the last two bytes are one UTF-8 character,
    // so this text shows that both survive the round trip.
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
    // string() answers nullopt for a value that is not text instead of serialising it; the object
    // stays readable through UserDefaults.
    EXPECT_EQ(store.string("appSettings"), std::nullopt);
    EXPECT_EQ(defaults.value("appSettings")->at("defaultDepth"), 6);
}

TEST(PreferenceStore, AValueAlreadyStoredIsNotWrittenAgain) {
    test::ScopedXdgHome home;
    UserDefaults defaults = UserDefaults::standard();
    const Json settings = Json::object({{"defaultDepth", 6}, {"theme", "dark"}});
    defaults.setValue("appSettings", settings);
    defaults.setValue("other", "x");
    // The same document laid out by hand: a write would put it back compactly.
    const auto file = UserDefaults::standardFile();
    // Indenting by 4 keeps the values and changes the bytes, so comparing the raw text below tells
    // a skipped write from one that stored equal values.
    const std::string byHand = json::parse(*files::readAll(file))->dump(4);
    files::writeAtomically(file, byHand, 0600);

    defaults.setValue("appSettings", settings);
    defaults.setValue("other", "x");
    EXPECT_EQ(files::readAll(file), byHand) << "nothing changed, so nothing was written";

    // A changed value, a value of another type and a new key are written.
    for (const auto& [key, value] : std::vector<std::pair<std::string, Json>>{
             {"appSettings", Json::object({{"defaultDepth", 7}, {"theme", "dark"}})},
             {"other", 1},
             {"new", "y"}}) {
        // Back to the indented text each round; otherwise the compact output of the round before
        // would already differ from byHand and the check would prove nothing.
        files::writeAtomically(file, byHand, 0600);
        defaults.setValue(key, value);
        EXPECT_NE(files::readAll(file), byHand) << key;
        EXPECT_EQ(defaults.value(key), value) << key;
    }
}

TEST(PreferenceStore, DamagedFilesReadAsEmptyAndStayUntilTheNextWrite) {
    // The binary case gives its length, 4, because the text begins with a NUL byte, which would
    // end a plain C string at once. The deeply nested case is balanced JSON, 100000 arrays inside
    // one another, and is still expected to be handled as damaged.
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"truncated", "{\"ai.activeProviderId\": \"open"},
        {"array", "[\"ai.activeProviderId\", \"openai\"]"},
        {"string", "\"openai\""},
        {"binary", std::string("\0\xFF\x01{", 4)},
        {"empty", ""},
        {"deeply nested", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A scoped home for each case keeps copies moved aside in earlier rounds out of the
        // directory scan below.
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
        // The damaged file was moved aside before the write, whole; an empty one is just replaced.
        std::vector<std::string> brokenCopies;
        for (auto& e : fs::directory_iterator(file.parent_path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("preferences.broken-", 0) == 0 && e.path().extension() == ".json")
                brokenCopies.push_back(*files::readAll(e.path()));
        }
        if (c.content.empty()) {
            EXPECT_TRUE(brokenCopies.empty());
        } else {
            EXPECT_EQ(brokenCopies, std::vector<std::string>{c.content});
        }
    }
}

// Two processes writing their own keys at the same time: each keeps every key of the other.
TEST(PreferenceStore, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 60;
    const fs::path file = UserDefaults::standardFile();
    files::ensureDirectory(file.parent_path());
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, which skips exit handlers and the stdio buffers copied
        // from the parent, and never returns into the test runner, which would otherwise go on in
        // two processes.
        if (pid == 0) {
            UserDefaults defaults(file);
            for (int i = 0; i < kWrites; ++i)
                defaults.setValue("p" + std::to_string(p) + "." + std::to_string(i), i);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // Both children must have ended before the file is read, or keys still to be written would
    // look lost.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto doc = json::parse(*files::readAll(file));
    ASSERT_TRUE(doc && doc->is_object());
    // The key names do not overlap, p0.0 to p0.59 and p1.0 to p1.59, so 120 keys must be there; a
    // write based on an outdated read of the file would drop some.
    EXPECT_EQ(doc->size(), std::size_t(2 * kWrites));
}

// Temporary copies left by a write that was killed midway go with the next write; the document
// is written compactly, so deep values cannot make it grow by indentation.
TEST(PreferenceStore, AWriteRemovesStaleCopiesAndWritesCompactly) {
    const fs::path file = UserDefaults::standardFile();
    files::ensureDirectory(file.parent_path());
    const fs::path stale = file.parent_path() / ".preferences.json.tmp-4242-17";
    files::writeAtomically(stale, std::string(4096, 'x'));
    UserDefaults defaults(file);
    Json deep = 1;
    // Each turn wraps the value in one more array, giving 200 brackets on either side of the 1.
    // Compactly that is 401 characters, while indentation would put every level on its own line
    // with growing leading space.
    for (int i = 0; i < 200; ++i) deep = Json::array({deep});
    defaults.setValue("deep", deep);
    EXPECT_FALSE(fs::exists(stale));
    const std::string written = *files::readAll(file);
    EXPECT_EQ(written.find('\n'), written.size() - 1) << "one line";
    EXPECT_EQ(defaults.value("deep"), deep);
}

TEST(PreferenceStore, EightThreadsWritingAtOnceLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kWrites = 25;
    UserDefaultsPreferenceStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the thread runs.
        threads.emplace_back([t] {
            UserDefaultsPreferenceStore own;  // each thread its own store over the one database
            for (int i = 0; i < kWrites; ++i) {
                own.setString("thread." + std::to_string(t) + "." + std::to_string(i), std::to_string(i));
                own.string("thread.0.0");
                // At i = 4, 9, 14, 19 and 24 the key written just before is removed, which is 3,
                // 8, 13, 18 and 23: five of each thread's 25.
                if (i % 5 == 4) own.remove("thread." + std::to_string(t) + "." + std::to_string(i - 1));
            }
        });
    }
    for (auto& th : threads) th.join();

    auto doc = json::parse(*files::readAll(UserDefaults::standardFile()));
    ASSERT_TRUE(doc && doc->is_object()) << "the file is one valid JSON object";
    // 8 * (25 - 5) = 160 keys are left.
    EXPECT_EQ(doc->size(), std::size_t(kThreads * (kWrites - kWrites / 5)));
    for (int t = 0; t < kThreads; ++t) {
        // The last key, 24, is not among the removed ones, whereas 3 went at i = 4.
        EXPECT_EQ(store.string("thread." + std::to_string(t) + "." + std::to_string(kWrites - 1)),
                  std::to_string(kWrites - 1));
        EXPECT_EQ(store.string("thread." + std::to_string(t) + ".3"), std::nullopt);
    }
    // No temporary files are left beside the document (and its lock file).
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(UserDefaults::standardFile().parent_path()))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"preferences.json", "preferences.json.lock"}));
}

}  // namespace
}  // namespace kelvra
