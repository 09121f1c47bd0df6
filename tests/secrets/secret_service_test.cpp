#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "data/services/secrets/keychain_manager.h"
#include "data/services/secrets/keyring_module/secret_service_keychain_backend.h"
#include "no_keyring.h"
#include "shared/uuid.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// scripts/run-tests starts a private session bus with an unlocked keyring and says so.
bool secretServiceAvailable() {
    const char* v = std::getenv("KELVRA_SECRET_SERVICE_AVAILABLE");
    return v && std::string(v) == "1";
}

// Whether any file under the folder holds the bytes.
bool anyFileContains(const fs::path& dir, const std::string& needle) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return false;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (content.find(needle) != std::string::npos) return true;
    }
    return false;
}

TEST(SecretService, StoresReadsAndDeletesASecretThatNeverReachesAFile) {
    if (!secretServiceAvailable())
        GTEST_SKIP() << "no private Secret Service (run through scripts/run-tests)";

    // Unique names: the keyring is shared by the tests running in parallel.
    const std::string account = "test." + Uuid::random().toString();
    const std::string secret = "sk-" + Uuid::random().toString() + "-\xC3\xA9";
    {
        auto keys = KeychainManager::secretService(KeychainManager::kAPIKeysService);
        keys->saveAPIKey("sk-first", account);
        keys->saveAPIKey(secret, account);  // the second save replaces the item
    }
    // A fresh instance has an empty cache: it reads what the keyring holds.
    auto reader = KeychainManager::secretService(KeychainManager::kAPIKeysService);
    EXPECT_EQ(reader->readAPIKey(account), secret);
    EXPECT_TRUE(reader->usesDataProtection()) << "the Secret Service answers every query itself";

    // The other service has no item of that account.
    auto auth = KeychainManager::secretService(KeychainManager::kAuthService);
    EXPECT_EQ(auth->readAPIKey(account), std::nullopt);

    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR", "HOME"}) {
        const char* dir = std::getenv(var);
        if (var == std::string("HOME")) continue;  // the user's real home is not ours to scan
        ASSERT_TRUE(dir) << var;
        EXPECT_FALSE(anyFileContains(dir, secret)) << "secret found in a file under " << var;
    }

    reader->deleteAPIKey(account);
    EXPECT_NO_THROW(reader->deleteAPIKey(account));
    auto fresh = KeychainManager::secretService(KeychainManager::kAPIKeysService);
    EXPECT_EQ(fresh->readAPIKey(account), std::nullopt);
}

// No session bus at all: the backend must answer a failure, never fall back elsewhere.
void checkEveryOperationFailsWithoutAService() {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvra-test-bus", 1);
    KeychainManager keys(KeychainManager::kAPIKeysService,
                         KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                         secretServiceKeychainBackend());
    const std::string secret = "sk-" + Uuid::random().toString();
    test::expectNoKeyring(keys, secret);
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        EXPECT_FALSE(anyFileContains(std::getenv(var), secret)) << var;
    }
}

// The session bus connection and the service proxy are kept by GDBus and libsecret for the rest
// of the process once any test used them, so the check runs in a fresh process: the test
// program started again for this test alone (not a fork, which would inherit the connection).
TEST(SecretService, WithoutAServiceEveryOperationFailsAndNothingIsWritten) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checkEveryOperationFailsWithoutAService();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace kelvra
