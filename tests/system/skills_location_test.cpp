/*
 * Checks where the skills folder is found, and how a choice of folder is stored and read back. The
 * choice is kept in the preferences as Base64 text of a bookmark; resolving decodes it, asks the
 * bookmarks for a folder and falls back to the default folder when that fails. The tests write the
 * stored text directly or go through a fake chooser, then check both the folder answered and what
 * is left in the preferences. Scripted bookmarks cover stale ones, while the other tests use the
 * path-based kind.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "data/services/system/path_folder_bookmarks.h"
#include "data/services/system/skills_location.h"
#include "shared/base64.h"
#include "shared/files.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "skills.folder.bookmark";

// A folder chooser that answers what the test set and remembers what it was asked.
struct FakeFolderChooser final : FolderChooser {
    std::optional<fs::path> answer;
    std::vector<FolderChoiceRequest> requests;
    std::optional<fs::path> chooseFolder(const FolderChoiceRequest& request) override {
        requests.push_back(request);
        return answer;
    }
};

// Bookmarks whose resolution the test decides: stale ones, and renewals that fail.
struct ScriptedBookmarks final : FolderBookmarks {
    // Keyed by the decoded bytes, not by the Base64 text that the preferences hold.
    std::map<std::string, Resolved> resolutions;  // bookmark bytes → answer
    std::optional<std::string> renewal;           // what create() answers
    // Each folder create() was asked about, in order, recorded even when the renewal fails.
    std::vector<fs::path> created;
    std::optional<std::string> create(const fs::path& folder) override {
        created.push_back(folder);
        return renewal;
    }
    std::optional<Resolved> resolve(std::string_view bookmark) override {
        const auto it = resolutions.find(std::string(bookmark));
        // Bytes the test did not script count as a bookmark that cannot be resolved.
        if (it == resolutions.end()) return std::nullopt;
        return it->second;
    }
};

// Over the real preference file of the test's own home.
class SkillsLocationTest : public ::testing::Test {
protected:
    // Shared by the fixture and each location it makes, so a test sees through stored() what a
    // location wrote.
    std::shared_ptr<UserDefaultsPreferenceStore> preferences =
        std::make_shared<UserDefaultsPreferenceStore>();
    fs::path defaultFolder = files::dataHome() / "Solvarine" / "Skills";
    int defaultAsked = 0;

    // Makes a new location over the same preferences, so nothing carries over from one call to the
    // next but the stored text. The callback holds the fixture's this pointer, so a location must
    // not outlive its test. It creates the default folder on demand, and no earlier.
    SkillsLocation location(
        std::shared_ptr<FolderBookmarks> bookmarks = std::make_shared<PathFolderBookmarks>()) {
        return SkillsLocation(preferences, std::move(bookmarks), [this]() -> std::optional<fs::path> {
            ++defaultAsked;
            fs::create_directories(defaultFolder);
            return defaultFolder;
        });
    }
    fs::path makeFolder(const std::string& name) {
        const fs::path p = files::dataHome() / name;
        fs::create_directories(p);
        return p;
    }
    std::optional<std::string> stored() const { return preferences->string(kKey); }
};

}  // namespace

TEST_F(SkillsLocationTest, EachStoredFormResolves) {
    const fs::path chosen = makeFolder("My Skills ü");
    const fs::path deleted = files::dataHome() / "Gone";
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        fs::path expected;
        std::optional<std::string> storedAfter;
    };
    // With path bookmarks the bookmark is the path's own bytes, so a test can build the stored
    // text by encoding a path.
    const std::string chosenText = base64::encode(chosen.string());
    const std::string deletedText = base64::encode(deleted.string());
    // The length is passed because the text starts with a zero byte; without it the string would
    // end there and be empty.
    const std::string binaryText = base64::encode(std::string("\x00\xff\xfe/x", 5));
    const std::string relativeText = base64::encode("Skills");
    const std::string fileText = base64::encode((files::dataHome() / "notes.md").string());
    // The file has to exist, so that this row fails for not being a folder and not for being
    // missing.
    std::ofstream(files::dataHome() / "notes.md") << "name: not a folder\n";
    // Two kinds of failure are told apart. Text that does not decode as Base64 is left in the
    // preferences untouched, and a single trailing line break is enough for that. Text that
    // decodes but names no existing absolute folder is removed. Both answer the default folder.
    const Row rows[] = {
        {"nothing stored", std::nullopt, defaultFolder, std::nullopt},
        {"empty text (kept)", std::string(), defaultFolder, std::string()},
        {"not Base64 (kept)", std::string("not a bookmark!"), defaultFolder, std::string("not a bookmark!")},
        {"Base64 with a line break (kept)", chosenText + "\n", defaultFolder, chosenText + "\n"},
        {"an existing folder", chosenText, chosen, chosenText},
        {"a deleted folder (removed)", deletedText, defaultFolder, std::nullopt},
        {"bytes that are not a path (removed)", binaryText, defaultFolder, std::nullopt},
        {"a relative path (removed)", relativeText, defaultFolder, std::nullopt},
        {"a file, not a folder (removed)", fileText, defaultFolder, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row without a value clears the key, so the row before leaves nothing behind.
        preferences->set(row.stored, kKey);
        EXPECT_EQ(location().resolvedFolder(), row.expected);
        EXPECT_EQ(stored(), row.storedAfter);
    }
    EXPECT_TRUE(fs::is_directory(defaultFolder));
}

TEST_F(SkillsLocationTest, AStaleBookmarkIsRenewedOrDropped) {
    const fs::path folder = makeFolder("Stale");
    auto bookmarks = std::make_shared<ScriptedBookmarks>();
    // The second value marks the bookmark as stale: it still leads to the folder but needs
    // renewing.
    bookmarks->resolutions["old"] = {folder, true};

    preferences->setString(kKey, base64::encode("old"));
    bookmarks->renewal = "fresh";
    EXPECT_EQ(location(bookmarks).resolvedFolder(), folder);
    // The renewed bookmark replaces the old one, encoded on the way in: "old" resolves to the
    // folder, create() answers "fresh", and the Base64 of "fresh" is stored.
    EXPECT_EQ(stored(), base64::encode("fresh"));
    // The renewal is asked for once, and for the folder the stale bookmark resolved to.
    EXPECT_EQ(bookmarks->created, std::vector<fs::path>{folder});

    // The renewal fails: the key goes and the default folder is answered, not the stale one.
    preferences->setString(kKey, base64::encode("old"));
    bookmarks->renewal.reset();
    EXPECT_EQ(location(bookmarks).resolvedFolder(), defaultFolder);
    EXPECT_FALSE(stored());
}

TEST_F(SkillsLocationTest, ChoosingAFolderStoresItAndCancellingKeepsTheOldOne) {
    const fs::path first = makeFolder("First");
    const fs::path second = makeFolder("Second");
    FakeFolderChooser chooser;
    SkillsLocation skills = location();

    // Nothing stored yet: the panel starts in the default folder.
    chooser.answer = first;
    EXPECT_EQ(skills.chooseFolder(chooser), first);
    // Stops the test here if the chooser was not asked, since the lines below index the first
    // request.
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].startFolder, defaultFolder);
    EXPECT_EQ(chooser.requests[0].confirmText, "Choose Skills Folder");
    EXPECT_EQ(chooser.requests[0].message,
              "Select a folder of skill files (`*.md` with `name:`/`description:` frontmatter). You can also "
              "create a new folder here.");
    EXPECT_TRUE(chooser.requests[0].canCreateFolders);
    EXPECT_EQ(stored(), base64::encode(first.string()));

    // Later: the panel starts in the chosen folder; cancelling stores nothing.
    chooser.answer.reset();
    // Cancelling answers no folder, not the one in use, so a caller can tell it from choosing the
    // same folder again.
    EXPECT_EQ(skills.chooseFolder(chooser), std::nullopt);
    EXPECT_EQ(chooser.requests[1].startFolder, first);
    EXPECT_EQ(stored(), base64::encode(first.string()));

    chooser.answer = second;
    EXPECT_EQ(skills.chooseFolder(chooser), second);
    // The same location object answers the new folder at once, without being made anew.
    EXPECT_EQ(skills.resolvedFolder(), second);
}

TEST_F(SkillsLocationTest, AFolderWithoutBookmarkIsUsedForThisRunOnly) {
    const fs::path kept = makeFolder("Kept");
    preferences->setString(kKey, base64::encode(kept.string()));
    FakeFolderChooser chooser;
    // A path that is not UTF-8 cannot be stored as one.
    chooser.answer = files::dataHome() / std::string("bad\xff name");
    // The folder really exists, so the only obstacle is that its name has no valid UTF-8 form.
    fs::create_directories(*chooser.answer);
    // The choice is still answered to the caller, although no bookmark of it can be stored.
    EXPECT_EQ(location().chooseFolder(chooser), chooser.answer);
    // The earlier choice stays stored, so a later run would go back to it.
    EXPECT_EQ(stored(), base64::encode(kept.string()));
}

TEST_F(SkillsLocationTest, ADamagedPreferenceFileGivesTheDefaultFolder) {
    const fs::path file = UserDefaults::standardFile();
    fs::create_directories(file.parent_path());
    // Cuts the JSON six characters into the Base64 value, leaving neither a closing quote nor a
    // brace, as a write broken off halfway would.
    const std::string truncated = std::string("{\"skills.folder.bookmark\": \"") +
                                  base64::encode(makeFolder("Chosen").string()).substr(0, 6);
    std::ofstream(file, std::ios::binary) << truncated;
    EXPECT_EQ(location().resolvedFolder(), defaultFolder);
    // A damaged file is left as it is until the next write.
    EXPECT_EQ(files::readAll(file), truncated);
}
