// Erasing the local data for a clean start: the store's three files and the preference file with
// its lock and temporary copies go, by their own names only, while a worker is still writing;
// nothing writes them back afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "data/persistence/persistence_controller.h"
#include "data/services/secrets/stored_app_settings.h"
#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "shared/json_read.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path, const std::string& text = "x") {
    std::ofstream(path) << text;
}

TEST(EraseLocalData, StoreFilesGoWhileAWorkerWritesAndLaterUnitsFail) {
    TempDir dir;
    const fs::path file = dir / "Kelvra.sqlite";
    {
        PersistenceController store(file);
        store.runUnitOfWork([](StoreContext& c) { c.execute("CREATE TABLE scratch (n INTEGER)"); });
        std::atomic<int> written{0};
        std::atomic<bool> refused{false};
        std::jthread writer([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                try {
                    store.runUnitOfWork([](StoreContext& c) { c.execute("INSERT INTO scratch VALUES (1)"); });
                    ++written;
                } catch (const StoreError&) {
                    refused = true;
                    return;
                }
            }
        });
        while (written < 20) std::this_thread::yield();
        // Look-alikes beside the store stay.
        touch(dir / "Kelvra.sqlite.bak");
        touch(dir / "Kelvra.sqlite-journal-notes");

        store.closeAndRemoveFiles("erased");
        writer.join();
        EXPECT_TRUE(refused);
        for (const char* name : {"Kelvra.sqlite", "Kelvra.sqlite-wal", "Kelvra.sqlite-shm"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
        EXPECT_TRUE(fs::exists(dir / "Kelvra.sqlite.bak"));
        EXPECT_TRUE(fs::exists(dir / "Kelvra.sqlite-journal-notes"));
        EXPECT_THROW(store.runUnitOfWork([](StoreContext& c) { c.execute("SELECT 1"); }), StoreError);
    }

    // A restart (the run that erased has ended) finds an empty store.
    PersistenceController again(file);
    EXPECT_FALSE(again.loadFailure());
    EXPECT_EQ(again.runUnitOfWork([](StoreContext& c) {
        auto s = c.prepare("SELECT count(*) FROM sqlite_master WHERE name = 'scratch'");
        s.step();
        return s.integerOr(0, -1);
    }),
              0);
}

TEST(EraseLocalData, MissingFilesAndLinksNamedLikeStoreFiles) {
    TempDir dir;
    const fs::path file = dir / "Kelvra.sqlite";
    {
        PersistenceController store(file);
        store.closeAndRemoveFiles("erased");
        store.closeAndRemoveFiles("erased");  // files already gone: fine
    }
    // A link planted under a store file's name goes; what it points to stays.
    fs::create_directories(dir / "elsewhere");
    touch(dir / "elsewhere" / "precious.txt", "keep me");
    PersistenceController store(file);
    store.runUnitOfWork([](StoreContext& c) { c.execute("CREATE TABLE t (n)"); });
    fs::remove(fs::path(file).concat("-shm"));
    fs::create_symlink(dir / "elsewhere" / "precious.txt", fs::path(file).concat("-shm"));
    store.closeAndRemoveFiles("erased");
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(file).concat("-shm"))));
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "precious.txt"));
}

TEST(EraseLocalData, PreferencesGoWithLockAndCopiesAndAreNeverWrittenBack) {
    TempDir dir;
    const fs::path folder = dir / "config";
    fs::create_directories(folder);
    const fs::path file = folder / "preferences.json";
    UserDefaults defaults(file);
    defaults.setValue("app.appearance", Json("dark"));
    ASSERT_TRUE(fs::exists(fs::path(file).concat(".lock")));
    touch(folder / ".preferences.json.tmp-123");
    touch(folder / "preferences.json.old");  // a look-alike stays
    fs::create_directories(dir / "elsewhere");
    touch(dir / "elsewhere" / "target.json", "{}");
    fs::create_symlink(dir / "elsewhere" / "target.json", folder / ".preferences.json.tmp-link");

    defaults.wipeAndRefuseWrites();
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(file).concat(".lock"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / ".preferences.json.tmp-123")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / ".preferences.json.tmp-link")));
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "target.json"));
    EXPECT_TRUE(fs::exists(folder / "preferences.json.old"));
    EXPECT_TRUE(fs::is_directory(folder));

    // Every later write, through any copy of the database (an exit hook's settings save), is dropped.
    EXPECT_TRUE(UserDefaults(file).writesRefused());
    auto store = std::make_shared<UserDefaultsPreferenceStore>(UserDefaults(file));
    SettingsManager settings(store, std::make_shared<StoredAppSettings>(UserDefaults(file)));
    AppSettings changed;
    changed.quizzesEnabled = false;
    settings.setSettings(changed);
    settings.setAppearance(AppColorScheme::light);
    store->setString("onboarding.tipIndex", "3");
    EXPECT_FALSE(fs::exists(file));
    // A restart reads the defaults.
    SettingsManager restarted(store, std::make_shared<StoredAppSettings>(UserDefaults(file)));
    restarted.loadStored();
    EXPECT_EQ(restarted.settings(), AppSettings{});
    EXPECT_EQ(restarted.appearance(), AppColorScheme::system);

    // Another database of the same run is not affected.
    UserDefaults other(dir / "other.json");
    other.setValue("k", Json("v"));
    EXPECT_TRUE(fs::exists(dir / "other.json"));
}

}  // namespace
}  // namespace kelvra::test
