// The API key row over the user's real key store: the private Secret Service that
// scripts/run-tests starts, and no Secret Service at all.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/services/secrets/keychain_manager.h"
#include "data/services/secrets/keyring_module/secret_service_keychain_backend.h"
#include "settings_fixture.h"
#include "shared/uuid.h"
#include "support/fake_http_server.h"

using namespace kelvra;
using test::part;

namespace {

namespace fs = std::filesystem;

bool secretServiceAvailable() {
    const char* v = std::getenv("KELVRA_SECRET_SERVICE_AVAILABLE");
    return v && std::string(v) == "1";
}

// The files under the test's private folders (its XDG home and temporary folder) that hold
// `needle`.
std::vector<std::string> filesHolding(const std::string& needle) {
    std::vector<std::string> found;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const char* dir = std::getenv(var);
        if (!dir) continue;
        std::error_code ec;
        for (auto it =
                 fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            std::ifstream in(it->path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (content.find(needle) != std::string::npos) found.push_back(it->path().string());
        }
    }
    return found;
}

// A key store of its own on the Secret Service: the keyring is shared by the tests running in
// parallel, so each test keeps its items under a service name of its own.
std::shared_ptr<KeychainManager> privateKeyring() {
    return std::make_shared<KeychainManager>(
        std::string(KeychainManager::kAPIKeysService) + ".test-" + Uuid::random().toString(),
        KeychainAccessibility::afterFirstUnlockThisDeviceOnly, secretServiceKeychainBackend());
}

QString providerNote(QWidget* window) {
    return part<QLabel>(window, QStringLiteral("setting-provider-note"))->text();
}

}  // namespace

// The main road: a key pasted into the row reaches the keyring, the tab reports it ready, and
// generation sends it to the chat-completions service; nothing the run writes holds it.
TEST(KeyringRow, ASavedKeyIsWhatGenerationSendsAndNoFileHoldsIt) {
    if (!secretServiceAvailable())
        GTEST_SKIP() << "no private Secret Service (run through scripts/run-tests)";
    test::FakeHttpServer server;
    server.route("POST", "/v1/chat/completions", [](test::HttpExchange& ex) {
        ex.respond(200,
                   R"({"choices":[{"message":{"content":"Hello"},"finish_reason":"stop"}],"model":"gpt-4o"})",
                   {{"Content-Type", "application/json"}});
    });
    server.start();
    ::setenv("KELVRA_OPENAI_BASE_URL", (server.baseUrl() + "/v1").c_str(), 1);

    DesignEnvironment design;
    auto keyring = privateKeyring();
    test::SettingsRun run(keyring);
    run.router.setSelectedTab(SettingsTab::aiProvider);
    auto window = run.openWindow(design);
    auto* model = window->findChild<AIProviderSettingsModel*>();
    ASSERT_TRUE(test::waitLoaded(*model));
    part<QRadioButton>(window.get(), QStringLiteral("setting-provider-openai"))->click();
    EXPECT_EQ(providerNote(window.get()), QStringLiteral("Add an API key below to use this provider."));

    const std::string key = "sk-proj-" + Uuid::random().toString() + "-T3stKey";
    APIKeyRow* row = window->aiProviderPage()->keyRows().at(0);
    QTest::keyClicks(row->field(), QStringLiteral("  ") + QString::fromStdString(key) + QStringLiteral(" "));
    part<QAbstractButton>(row, QStringLiteral("api-key-save-openai"))->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->keyRows().at(0)->descriptor().hasConfiguredKey; }, 10000));
    EXPECT_EQ(providerNote(window.get()), QStringLiteral("Ready — API key stored."));
    EXPECT_TRUE(part<QLabel>(row, QStringLiteral("api-key-failure-openai"))->text().isEmpty());

    // Another reader of the keyring (a fresh store with an empty cache) finds the key.
    KeychainManager reader(keyring->service(), KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                           secretServiceKeychainBackend());
    EXPECT_EQ(reader.readAPIKey("openai"), key);

    // Generation picks OpenAI and sends the key as its bearer token.
    auto provider = run.providers.resolveProvider();
    ASSERT_EQ(provider->providerId(), "openai");
    AIRequest request;
    request.userPrompt = "Say hello";
    EXPECT_EQ(provider->generate(request).text, "Hello");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.logEntry(0).header("Authorization"), "Bearer " + key);

    EXPECT_EQ(filesHolding(key), std::vector<std::string>{}) << "the key is in the keyring only";

    // Removing it brings the warning back; the keyring no longer has it.
    part<QAbstractButton>(row, QStringLiteral("api-key-remove-openai"))->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !model->keyRows().at(0)->descriptor().hasConfiguredKey; }, 10000));
    EXPECT_EQ(providerNote(window.get()), QStringLiteral("Add an API key below to use this provider."));
    KeychainManager afterwards(keyring->service(), KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                               secretServiceKeychainBackend());
    EXPECT_EQ(afterwards.readAPIKey("openai"), std::nullopt);
}

namespace {

// Runs in a child process (see below): no session bus, so no Secret Service.
void saveWithoutAKeyring() {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvra-test-bus", 1);
    DesignEnvironment design;
    auto keyring = privateKeyring();
    test::SettingsRun run(keyring);
    run.router.setSelectedTab(SettingsTab::aiProvider);
    auto window = run.openWindow(design);
    auto* model = window->findChild<AIProviderSettingsModel*>();
    ASSERT_TRUE(test::waitLoaded(*model));
    APIKeyRow* row = window->aiProviderPage()->keyRows().at(0);
    const std::string key = "sk-nowhere-" + Uuid::random().toString();
    QTest::keyClicks(row->field(), QString::fromStdString(key));
    part<QAbstractButton>(row, QStringLiteral("api-key-save-openai"))->click();
    auto* failure = part<QLabel>(row, QStringLiteral("api-key-failure-openai"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failure->isVisible(); }, 10000));
    EXPECT_EQ(failure->text(),
              QStringLiteral("The key was not saved: the keyring is not available. Start your "
                             "desktop's keyring (Secret Service) and try again."));
    EXPECT_FALSE(part<QLabel>(row, QStringLiteral("api-key-saved-openai"))->isVisible());
    EXPECT_EQ(part<QLabel>(row, QStringLiteral("api-key-status-openai"))->text(),
              QStringLiteral("No key saved"));
    EXPECT_TRUE(row->field()->text().isEmpty());
    // Kept nowhere: not served from memory to generation, not in any file.
    EXPECT_THROW(keyring->readAPIKey("openai"), KeychainError);
    EXPECT_FALSE(keyring->hasAPIKey("openai"));
    EXPECT_EQ(filesHolding(key), std::vector<std::string>{});
    window.reset();
}

}  // namespace

// GDBus and libsecret keep the first session connection for the rest of a process, so the
// check runs in a fresh process: the test program started again for this test alone.
TEST(KeyringRow, WithoutAKeyringSavingShowsTheReasonAndKeepsTheKeyNowhere) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            saveWithoutAKeyring();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
