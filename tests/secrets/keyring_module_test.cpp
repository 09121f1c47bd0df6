/*
 * Checks the keyring loader when its shared library cannot be used and when it can. In the failing
 * case one loader serves both the key store and the password check, and the recorded log shows
 * that the calls going through it led to a single attempt and a single error entry. In the working
 * case two threads race for the module of one loader and must get the same pointer, after which
 * the backend functions are called directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/services/secrets/keychain_manager.h"
#include "data/services/secrets/module_keyring.h"
#include "data/services/secrets/pam_password_check.h"
#include "domain/repositories/diagnostic_log.h"
#include "no_keyring.h"
#include "support/temp_home.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using keyring::KeyringModuleLoader;

// The entries written to the log.
class RecordedLog : public DiagnosticLog {
public:
    struct Entry {
        LogLevel level;
        LogCategory category;
        std::string message;
    };

    // A loader shared by two threads may log from either, so the list grows only under the lock.
    // The last argument is dropped because no test looks at it.
    void log(LogLevel level, LogCategory category, const std::string& message,
             const std::optional<std::string>&) override {
        std::lock_guard lock(mutex_);
        entries_.push_back({level, category, message});
    }
    // Returns a copy made under the lock, so the caller can walk it while more entries arrive.
    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    // Mutable because entries() is const and still has to lock it.
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// What is not the module leaves the key store and the password check as they are without a
// keyring and without PAM, on every call; the reason is kept and logged once.
TEST(KeyringModule, WhatIsNotTheModuleAnswersAsNoKeyringAndNoPam) {
    test::TempDir dir;
    std::ofstream(dir / "text.so") << "not a library";
    struct Row {
        const char* name;
        fs::path module;
        std::string says;
    };
    const Row rows[] = {
        {"missing", dir / "nowhere" / "kelvra-keyring.so", "No such file"},
        {"relative name", fs::path("kelvra-keyring.so"), "no absolute path"},
        {"not a shared object", dir / "text.so", "text.so"},
        {"without the entry point", KELVRA_TEST_MODULE_WITHOUT_ENTRY, "is not the expected module"},
        {"of another version", KELVRA_TEST_KEYRING_MODULE_OF_ANOTHER_VERSION, "another version"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto log = std::make_shared<RecordedLog>();
        // A loader keeps its first outcome, so each row needs a new one.
        auto loader = std::make_shared<KeyringModuleLoader>(row.module);
        loader->reportTo(log);
        KeychainManager keys(KeychainManager::kAPIKeysService,
                             KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                             keyring::moduleKeychainBackend(loader));
        test::expectNoKeyring(keys, "sk-1");
        // The key store has already gone through this loader several times; the password check is
        // the second consumer of the same failed load.
        EXPECT_FALSE(PamPasswordCheck("login", loader)("ada", "right horse battery"));

        const std::string error = loader->loadError();
        // rfind with start position 0 can only match at the beginning, so this tests a prefix.
        EXPECT_EQ(error.rfind("The keyring and password check could not be loaded", 0), 0u) << error;
        EXPECT_NE(error.find(row.says), std::string::npos) << error;
        const auto entries = log->entries();
        // Asserted rather than expected, since entries[0] is read below.
        ASSERT_EQ(entries.size(), 1u) << "tried once, logged once";
        EXPECT_EQ(entries[0].level, LogLevel::error);
        EXPECT_EQ(entries[0].category, LogCategory::app);
        EXPECT_EQ(entries[0].message, error);
    }
}

// The module the build places beside the test program, as the application's beside its
// executable: opened on first use by two threads at once, and answering through the backend
// without any Secret Service being asked (a query the backend refuses).
TEST(KeyringModule, TheModuleBesideTheProgramOpensOnceAndAnswers) {
    const fs::path path = KeyringModuleLoader::besideExecutable();
    ASSERT_TRUE(path.is_absolute()) << path;
    EXPECT_EQ(path.filename(), keyring::kKeyringModuleFileName);
    EXPECT_EQ(path.parent_path(), fs::read_symlink("/proc/self/exe").parent_path());

    auto log = std::make_shared<RecordedLog>();
    auto loader = std::make_shared<KeyringModuleLoader>(path);
    loader->reportTo(log);
    // Each thread writes its own slot, so the two need no lock, and the jthreads join at the
    // closing brace before the slots are read.
    const keyring::KeyringModule* opened[2] = {nullptr, nullptr};
    {
        std::jthread a([&] { opened[0] = loader->module(); });
        std::jthread b([&] { opened[1] = loader->module(); });
    }
    ASSERT_NE(opened[0], nullptr) << loader->loadError();
    EXPECT_EQ(opened[0], opened[1]);
    EXPECT_EQ(loader->loadError(), "");
    EXPECT_TRUE(log->entries().empty());

    const KeychainBackend backend = keyring::moduleKeychainBackend(loader);
    // Only service and account are filled in, which the backend answers with param in all four
    // operations.
    KeychainDictionary notAGenericPassword;
    notAGenericPassword.service = "com.ostravell.kelvra.apikeys";
    notAGenericPassword.account = "openai";
    std::any result;
    EXPECT_EQ(backend.copyMatching(notAGenericPassword, &result), keychain_status::param);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(backend.add(notAGenericPassword, nullptr), keychain_status::param);
    EXPECT_EQ(backend.update(notAGenericPassword, notAGenericPassword), keychain_status::param);
    EXPECT_EQ(backend.deleteItems(notAGenericPassword), keychain_status::param);
}

}  // namespace
}  // namespace kelvra
