// Token slots of the backend client: names, the in-memory copies, and key-store failures.

#include <gtest/gtest.h>

#include <cstdlib>

#include "data/services/secrets/keychain_manager.h"
#include "data/services/secrets/keyring_module/secret_service_keychain_backend.h"
#include "support/backend_fixture.h"

namespace kelvra::test {
namespace {

TEST_F(BackendClientTest, SlotNamesFollowTheLowerCasedActiveEmail) {
    struct Case {
        std::optional<std::string> email;
        std::string key, access, refresh;
    };
    const Case cases[] = {
        {"Ann@X.io", "ann@x.io", "sv.auth.ann@x.io.access", "sv.auth.ann@x.io.refresh"},
        // Full Unicode lower-casing, not ASCII only.
        {"ÅSA@x.se", "åsa@x.se", "sv.auth.åsa@x.se.access", "sv.auth.åsa@x.se.refresh"},
        // Nothing trimmed.
        {" Bo@y.io", " bo@y.io", "sv.auth. bo@y.io.access", "sv.auth. bo@y.io.refresh"},
        {std::nullopt, "default", "sv.auth.accessToken", "sv.auth.refreshToken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email.value_or("<none>"));
        client->setActiveAccount(c.email);
        EXPECT_EQ(client->activeAccountEmail(), c.email);  // kept as given
        client->setTokens("a-" + c.key, "r-" + c.key);
        EXPECT_EQ(keys->stored(c.access), "a-" + c.key);
        EXPECT_EQ(keys->stored(c.refresh), "r-" + c.key);
        EXPECT_EQ(accountSlots().key, c.key);
    }
    EXPECT_EQ(keys->size(), 8u);
}

TEST_F(BackendClientTest, OneKeyStoreReadThenMemoryAndSwitchingBackNeedsNoRead) {
    keys->saveAPIKey("acc-ann", "sv.auth.ann@x.io.access");
    keys->saveAPIKey("acc-bo", "sv.auth.bo@y.io.access");

    client->setActiveAccount("ann@x.io");
    EXPECT_EQ(client->readAccess(), "acc-ann");
    EXPECT_EQ(client->readAccess(), "acc-ann");
    EXPECT_EQ(keys->readsOf("sv.auth.ann@x.io.access"), 1);

    // Another form of the same e-mail shares the slots and the memory.
    client->setActiveAccount("ANN@X.IO");
    EXPECT_EQ(client->readAccess(), "acc-ann");
    EXPECT_EQ(keys->readsOf("sv.auth.ann@x.io.access"), 1);

    client->setActiveAccount("bo@y.io");
    EXPECT_EQ(client->readAccess(), "acc-bo");
    client->setActiveAccount("ann@x.io");
    EXPECT_EQ(client->readAccess(), "acc-ann");
    EXPECT_EQ(keys->readsOf("sv.auth.ann@x.io.access"), 1);
    EXPECT_EQ(keys->readsOf("sv.auth.bo@y.io.access"), 1);
}

TEST_F(BackendClientTest, AFailedOrEmptyReadKeepsNothing) {
    client->setActiveAccount("ann@x.io");
    EXPECT_EQ(client->readRefresh(), std::nullopt);  // no item
    keys->saveAPIKey("ref", "sv.auth.ann@x.io.refresh");
    keys->failReads = true;
    EXPECT_EQ(client->readRefresh(), std::nullopt);  // the failure is no token
    keys->failReads = false;
    EXPECT_EQ(client->readRefresh(), "ref");  // read again: nothing was kept
    EXPECT_EQ(keys->readsOf("sv.auth.ann@x.io.refresh"), 3);

    // An empty token is a value like any other here.
    keys->saveAPIKey("", "sv.auth.ann@x.io.access");
    EXPECT_EQ(client->readAccess(), "");
}

TEST_F(BackendClientTest, SetTokensWhoseRefreshWriteFailsRethrowsAndLeavesMemoryAlone) {
    client->setActiveAccount("ann@x.io");
    client->setTokens("old-a", "old-r");
    keys->failWritesTo = {"sv.auth.ann@x.io.refresh"};
    try {
        client->setTokens("new-a", "new-r");
        FAIL() << "no error";
    } catch (const KeychainError& e) {
        EXPECT_EQ(e.kind(), KeychainError::Kind::unhandled);
    }
    EXPECT_EQ(keys->stored("sv.auth.ann@x.io.access"), "new-a");  // the first write stays
    EXPECT_EQ(keys->stored("sv.auth.ann@x.io.refresh"), "old-r");
    const int reads = keys->reads;
    EXPECT_EQ(client->readAccess(), "old-a");  // memory unchanged
    EXPECT_EQ(client->readRefresh(), "old-r");
    EXPECT_EQ(keys->reads, reads);
}

TEST_F(BackendClientTest, ClearTokensEmptiesMemoryEvenWhenTheKeyStoreFails) {
    client->setActiveAccount("ann@x.io");
    client->setTokens("a", "r");
    client->setActiveAccount("bo@y.io");
    client->setTokens("a2", "r2");

    keys->failDeletes = true;
    keys->failReads = true;  // only memory can answer now
    client->clearTokens();
    EXPECT_EQ(client->readAccess(), std::nullopt);
    EXPECT_EQ(client->readRefresh(), std::nullopt);
    EXPECT_FALSE(client->hasSession());
    // The other account keeps its tokens.
    client->setActiveAccount("ann@x.io");
    EXPECT_EQ(client->readAccess(), "a");
    EXPECT_TRUE(client->hasSession());

    keys->failDeletes = false;
    keys->failReads = false;
    client->clearTokens();
    EXPECT_EQ(keys->stored("sv.auth.ann@x.io.access"), std::nullopt);
    EXPECT_EQ(keys->stored("sv.auth.ann@x.io.refresh"), std::nullopt);
}

// A key-store read that was under way when the tokens were cleared must not bring the cleared
// token back into memory.
TEST_F(BackendClientTest, AReadOverlappingAClearDoesNotRestoreTheToken) {
    client->setActiveAccount("ann@x.io");
    std::atomic<int> calls{0};
    std::atomic<bool> inRead{false};
    std::atomic<bool> cleared{false};
    keys->beforeRead = [&](const std::string&) {
        if (calls++ > 0) return;
        inRead = true;
        eventually([&] { return cleared.load(); });
    };
    std::optional<std::string> seen = std::string("unset");
    std::thread reader([&] { seen = client->readAccess(); });
    ASSERT_TRUE(eventually([&] { return inRead.load(); }));
    client->clearTokens();
    // The held read now finds the item a slow key store would still have answered with.
    keys->saveAPIKey("stale", "sv.auth.ann@x.io.access");
    cleared = true;
    reader.join();
    EXPECT_EQ(seen, std::nullopt);
    keys->failReads = true;  // only memory can answer now
    EXPECT_EQ(client->readAccess(), std::nullopt);
}

// Without a session bus the Secret Service cannot be reached: storing the tokens fails with the
// key store's own error and nothing is kept. Run in a fresh process (GDBus keeps its connection).
TEST(BackendSecretService, WithoutASessionBusSetTokensFailsWithTheKeyStoreError) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvra-test-bus", 1);
            auto keychain = std::make_shared<KeychainManager>(
                KeychainManager::kAuthService, KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                secretServiceKeychainBackend());
            BackendAPIClient client("http://127.0.0.1:9", keychain, std::make_shared<RecordingTransport>());
            client.setActiveAccount("ann@x.io");
            bool ok = false;
            try {
                client.setTokens("a", "r");
            } catch (const KeychainError& e) {
                ok =
                    e.kind() == KeychainError::Kind::unhandled && e.status() == keychain_status::notAvailable;
            }
            ok = ok && !client.readAccess() && !client.readRefresh();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace kelvra::test
