#pragma once

// The account manager as the application builds it — the real backend client over libcurl, a
// profile holder over the real preference file — with the tokens in an in-memory key store, the
// fake backend on 127.0.0.1, a usage log in memory and a clock that moves one second per reading.

#include <gtest/gtest.h>
#include <QTest>
#include <QThreadPool>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/backend/account_endpoints.h"
#include "data/backend/backend_api_client.h"
#include "data/backend/curl_backend_transport.h"
#include "data/services/diagnostics/analytics_service.h"
#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_account_list_store.h"
#include "data/services/secrets/user_defaults_user_profile_store.h"
#include "domain/entities/backend_error.h"
#include "domain/usecases/account_session_use_case.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "shared/json_read.h"
#include "support/fake_backend_server.h"
#include "support/in_memory_key_store.h"
#include "support/memory_event_repository.h"
#include "support/slow_build.h"
#include "support/task_waits.h"

namespace kelvra {

inline void PrintTo(const Account& a, std::ostream* os) {
    *os << "{" << a.email << ", " << a.firstName << ", " << a.surname << ", " << toReferenceSeconds(a.addedAt)
        << "}";
}

}  // namespace kelvra

namespace kelvra::test {

// The address most accounts tests sign in with.
inline constexpr const char* kAnn = "ann@x.io";

// How long a wait for the fake backend's answer may take. An answer takes milliseconds on an idle
// machine, one that carries megabytes (a page of a thousand long entries, an 8 MiB error text) a
// second or two of processor work; a machine busy with ten times more work than it has cores
// stretches both more than tenfold, and a build checked by the address sanitizer is slower again.
// The wait ends as soon as its condition holds; the bound only decides when a path is called stuck.
inline constexpr int kAnswerWait = scaledWait(60000);

// A server's error text of 8 MiB in many lines, and the one line of it a view or a log shows.
inline std::string eightMebibyteText() {
    std::string text;
    while (text.size() < (8u << 20)) text += "<p>Internal error</p>\n";
    return text;
}
inline std::string boundedServerText(const std::string& text) {
    return BackendError::server(500, text).boundedMessage();
}

inline std::string accessSlot(const std::string& lowerEmail) {
    return "sv.auth." + lowerEmail + ".access";
}
inline std::string refreshSlot(const std::string& lowerEmail) {
    return "sv.auth." + lowerEmail + ".refresh";
}

// The sign-in steps over `client`, revoking on `pool`.
inline std::shared_ptr<AccountSessionUseCase> sessionsOver(const std::shared_ptr<BackendAPIClient>& client,
                                                           QThreadPool& pool) {
    return std::make_shared<AccountSessionUseCase>(
        client, std::make_shared<AccountEndpoints>(client),
        [&pool](std::function<void()> work) { pool.start(std::move(work)); });
}

class AccountsTest : public ::testing::Test {
protected:
    AccountsTest() : AccountsTest(std::nullopt) {}
    // `base`: the backend's address; none: the fake's.
    explicit AccountsTest(const std::optional<std::string>& base) {
        client = std::make_shared<BackendAPIClient>(base.value_or(backend.baseUrl()), keys,
                                                    std::make_shared<CurlBackendTransport>());
        profiles = std::make_unique<ProfileManager>(profileStore);
        auth = std::make_unique<AuthManager>(AuthManager::Dependencies{
            .tokens = client,
            .sessions = sessionsOver(client, pool),
            .profileManager = *profiles,
            .accountList = std::make_shared<UserDefaultsAccountListStore>(),
            .pool = &pool,
            .now = [this] { return clock += std::chrono::seconds(1); },
            .analytics = analytics,
        });
        auth->onActiveAccountChanged = [this](const std::optional<std::string>& email) {
            activeChanges.push_back(email);
        };
    }

    ~AccountsTest() override {
        // Held answers end first, so no revocation keeps the pool waiting.
        backend.stop();
        auth.reset();
        pool.waitForDone();
    }

    // An account on the fake with the password "pw-" + its e-mail.
    void addAccount(const std::string& email, const std::string& firstName = "Ada",
                    const std::string& surname = "Lovelace",
                    std::optional<std::string> about = std::nullopt) {
        FakeAccount account;
        account.email = email;
        account.password = "pw-" + email;
        account.firstName = firstName;
        account.surname = surname;
        account.about = std::move(about);
        backend.addAccount(account);
    }

    // Runs one operation and waits for its end.
    template <class Start>
    void run(Start start) {
        bool finished = false;
        start([&finished] { finished = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kAnswerWait));
    }

    // Logs in and waits; the failure, or null.
    std::exception_ptr login(const std::string& email,
                             const std::optional<std::string>& password = std::nullopt) {
        bool finished = false;
        std::exception_ptr failure;
        auth->login(email, password.value_or("pw-" + email), [&](std::exception_ptr e) {
            failure = e;
            finished = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, kAnswerWait));
        return failure;
    }

    // Tokens as a log-in would issue them, stored in the account's items without the manager.
    TokenPair storeTokens(const std::string& lowerEmail) {
        TokenPair tokens = backend.issueTokens(lowerEmail);
        keys->saveAPIKey(tokens.access, accessSlot(lowerEmail));
        keys->saveAPIKey(tokens.refresh, refreshSlot(lowerEmail));
        return tokens;
    }

    // The account list as the preferences hold it.
    void writeManifest(const std::string& text, const std::optional<std::string>& active) {
        auto defaults = UserDefaults::standard();
        defaults.setValue(UserDefaultsAccountListStore::kManifestKey, Json(text));
        if (active)
            defaults.setValue(UserDefaultsAccountListStore::kActiveEmailKey, Json(*active));
        else
            defaults.removeValue(UserDefaultsAccountListStore::kActiveEmailKey);
    }
    std::optional<Json> stored(const std::string& key) const { return UserDefaults::standard().value(key); }
    std::optional<std::vector<Account>> storedAccounts() const {
        auto text = stored(UserDefaultsAccountListStore::kManifestKey);
        if (!text || !text->is_string()) return std::nullopt;
        return decodeAccountManifest(text->get<std::string>());
    }

    std::vector<std::string> emails() const {
        std::vector<std::string> out;
        for (const auto& a : auth->accounts()) out.push_back(a.email);
        return out;
    }

    std::size_t eventsNamed(const std::string& name) {
        std::lock_guard lock(events->mutex);
        std::size_t n = 0;
        for (const auto& row : events->rows) n += row.eventType == name ? 1 : 0;
        return n;
    }

    TimePoint clock = fromReferenceSeconds(700000000.0);
    FakeBackendServer backend;
    TaskPool pool;
    std::shared_ptr<InMemoryKeyStore> keys = std::make_shared<InMemoryKeyStore>();
    std::shared_ptr<MemoryEventRepository> events = std::make_shared<MemoryEventRepository>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>(events);
    std::shared_ptr<BackendAPIClient> client;
    std::shared_ptr<UserDefaultsUserProfileStore> profileStore =
        std::make_shared<UserDefaultsUserProfileStore>();
    std::unique_ptr<ProfileManager> profiles;
    std::unique_ptr<AuthManager> auth;

    std::vector<std::optional<std::string>> activeChanges;
};

}  // namespace kelvra::test
