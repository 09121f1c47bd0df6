// The account manager with the real client against the fake backend: log-in, switching, log-outs,
// restores and deletion, their hooks, the account list in the preference file and the tokens in
// the key store; operations asked for while another runs; and no secret in any file.

#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "accounts/accounts_fixture.h"
#include "data/backend/account_endpoints.h"
#include "domain/entities/backend_error.h"
#include "shared/text.h"
#include "support/fake_http_server.h"
#include "support/slow_build.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace {

constexpr const char* kBen = "ben@x.io";
constexpr const char* kCat = "cat@x.io";

// Rethrows the failure login() handed back to get at its type. A null failure and an exception of
// another type both give nothing, so a comparison with an expected error fails instead of
// throwing.
std::optional<BackendError> backendErrorOf(const std::exception_ptr& failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Whose account the tokens in an account's items open, asked of the backend by a client of its own.
std::optional<std::string> ownerOfItems(FakeBackendServer& backend,
                                        const std::shared_ptr<InMemoryKeyStore>& keys,
                                        const std::string& email) {
    // The fixture's client remembers tokens of its own, so a fresh one is built: what it sends has
    // to come from the key store.
    auto reader =
        std::make_shared<BackendAPIClient>(backend.baseUrl(), keys, std::make_shared<CurlBackendTransport>());
    reader->setActiveAccount(email);
    try {
        return AccountEndpoints(reader).fetchMe().email;
    } catch (...) {
        return std::nullopt;
    }
}

// Three accounts known to the fake and none signed in. Passwords follow the fixture's rule, "pw-"
// and the address as spelled; the different about texts let a test tell whose profile the backend
// delivered.
class AuthManagerTest : public AccountsTest {
protected:
    AuthManagerTest() {
        addAccount(kAnn, "Ann", "Ash", "annals");
        addAccount(kBen, "Ben", "Birch", "bees");
        addAccount(kCat, "Cat", "Cole", "cats");
    }
};

// ---- log-in

TEST_F(AuthManagerTest, LoginStoresTokensUnderTheTypedEmailAndMakesTheAccountActive) {
    addAccount("Dee@X.io", "Dee", "Dunn", "dunes");
    QSignalSpy busy(auth.get(), &AuthManager::busyChanged);
    QSignalSpy signedIn(auth.get(), &AccountService::loggedInChanged);

    ASSERT_EQ(login("DEE@x.IO", "pw-Dee@X.io"), nullptr);

    EXPECT_TRUE(keys->stored(accessSlot("dee@x.io")).has_value());
    EXPECT_TRUE(keys->stored(refreshSlot("dee@x.io")).has_value());
    EXPECT_EQ(ownerOfItems(backend, keys, "dee@x.io"), "Dee@X.io");
    EXPECT_FALSE(keys->stored("sv.auth.accessToken").has_value());

    ASSERT_EQ(auth->accounts().size(), 1u);
    EXPECT_EQ(auth->accounts()[0].email, "Dee@X.io") << "the backend's spelling is listed";
    EXPECT_EQ(auth->accounts()[0].firstName, "Dee");
    EXPECT_EQ(auth->activeEmail(), "Dee@X.io");
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_FALSE(auth->isBusy());
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(activeChanges, (std::vector<std::optional<std::string>>{"Dee@X.io"}));
    EXPECT_EQ(signedIn.count(), 1);

    ASSERT_TRUE(profiles->profile().has_value());
    EXPECT_EQ(profiles->profile()->email, "Dee@X.io");
    EXPECT_TRUE(profiles->profile()->isVerified);
    EXPECT_EQ(profiles->about(), "dunes");
    EXPECT_EQ(profileStore->loadProfile(), profiles->profile());

    EXPECT_EQ(storedAccounts(), auth->accounts());
    EXPECT_EQ(stored(UserDefaultsAccountListStore::kActiveEmailKey), Json("Dee@X.io"));
    EXPECT_EQ(eventsNamed("login"), 1u);
}

// A second log-in of a listed account must update its entry: no duplicate, a new time, and no call
// of the active-account hook, since the active account is the same one as before.
TEST_F(AuthManagerTest, LoggingInAgainInAnotherCaseReplacesTheEntryWithoutAnnouncingIt) {
    ASSERT_EQ(login(kAnn), nullptr);
    ASSERT_EQ(login(kBen), nullptr);
    const TokenPair annTokens{*keys->stored(accessSlot(kAnn)), *keys->stored(refreshSlot(kAnn))};
    const TimePoint firstAdded = auth->accounts()[1].addedAt;

    ASSERT_EQ(login("BEN@X.IO", "pw-ben@x.io"), nullptr);

    EXPECT_EQ(emails(), (std::vector<std::string>{kAnn, kBen}));
    // The fixture's clock gains one second per reading, so a re-stamped entry is strictly later
    // and an entry left alone would be equal.
    EXPECT_GT(auth->accounts()[1].addedAt, firstAdded);
    EXPECT_EQ(activeChanges, (std::vector<std::optional<std::string>>{kAnn, kBen}))
        << "Ben was already active: no announcement";
    EXPECT_EQ(keys->stored(accessSlot(kAnn)), annTokens.access) << "the first account's tokens are untouched";
    EXPECT_EQ(keys->stored(refreshSlot(kAnn)), annTokens.refresh);
}

// Ann is signed in throughout, so each row checks that a failed attempt for Ben gives back its
// error and leaves the accounts, the profile, the login state and the client as they were.
TEST_F(AuthManagerTest, AFailedLoginPassesTheErrorOnAndChangesNothing) {
    ASSERT_EQ(login(kAnn), nullptr);
    const auto accountsBefore = auth->accounts();
    const auto profileBefore = profiles->profile();

    struct Row {
        const char* name;
        std::optional<Answer> scripted;
        std::string password;
        BackendError expected;
    };
    // The table also fixes how answers turn into errors: a forbidden log-in becomes notVerified()
    // without its text, while the rate limit and the server error keep theirs.
    const std::vector<Row> rows{
        {"wrong password", std::nullopt, "nope", BackendError::server(401, "Invalid email or password")},
        {"not confirmed", Answer::forbidden("Please confirm your email first"), "pw-ben@x.io",
         BackendError::notVerified()},
        {"rate limited", Answer::rateLimited("Slow down"), "pw-ben@x.io",
         BackendError::rateLimited("Slow down")},
        {"server error", Answer::error(500, "x"), "pw-ben@x.io", BackendError::server(500, "x")},
    };
    // Ann's log-in is already counted, and the increment comes before the comparison: the four
    // rows expect 2, 3, 4 and 5.
    std::size_t attempts = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.scripted) backend.script("POST", "/api/auth/login", *row.scripted);
        EXPECT_EQ(backendErrorOf(login(kBen, row.password)), row.expected);
        EXPECT_EQ(eventsNamed("login"), ++attempts) << "recorded before the attempt, whatever its outcome";
        EXPECT_FALSE(auth->isBusy());
        EXPECT_EQ(auth->accounts(), accountsBefore);
        EXPECT_EQ(auth->activeEmail(), kAnn);
        EXPECT_TRUE(auth->isLoggedIn());
        EXPECT_EQ(profiles->profile(), profileBefore);
        EXPECT_EQ(client->activeAccountEmail(), kAnn) << "the client is back on the signed-in account";
    }
    EXPECT_FALSE(keys->stored(accessSlot(kBen)).has_value());
}

// A log-in shares the client with the signed-in account. Were it left pointing at Ben after his
// failed attempt, Ann's next request would go out with a wrong token or none.
TEST_F(AuthManagerTest, AfterAFailedLoginTheSignedInAccountsRequestsCarryItsOwnToken) {
    ASSERT_EQ(login(kAnn), nullptr);
    const std::string annAccess = *keys->stored(accessSlot(kAnn));
    ASSERT_NE(login(kBen, "wrong"), nullptr);

    // Called on the manager's own client, so the header shows which account that client is on. The
    // last recorded request is read below because earlier ones may stand before it.
    AccountEndpoints(client).fetchMe();
    const auto sent = backend.requests("GET", "/api/auth/me");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().header("Authorization"), "Bearer " + annAccess);
}

// ---- log-out

// Ann, Ben and Cat signed in in that order, Ben made active again by a switch.
class ThreeAccountsTest : public AuthManagerTest {
protected:
    // The order of the log-ins is the order of the list: Ann, Ben, Cat. With the active Ben in the
    // middle, a fall back to the last entry (Cat) can be told from one to the first (Ann).
    void SetUp() override {
        ASSERT_EQ(login(kAnn), nullptr);
        ASSERT_EQ(login(kBen), nullptr);
        ASSERT_EQ(login(kCat), nullptr);
        run([&](auto done) { auth->switchAccount(kBen, done); });
        ASSERT_EQ(auth->activeEmail(), kBen);
        ASSERT_TRUE(auth->isLoggedIn());
        activeChanges.clear();
    }
    std::string token(const std::string& slot) const { return *keys->stored(slot); }
};

// The log-out has a local part, which removes the tokens and moves to the last listed account, and
// a revocation on the server that runs behind it. Holding the revocation shows that the first does
// not depend on the second.
TEST_F(ThreeAccountsTest, LoggingOutTheActiveAccountFallsBackToTheLastOneWithoutWaitingForTheRevocation) {
    const std::string benRefresh = token(refreshSlot(kBen));
    const std::string annAccess = token(accessSlot(kAnn));
    const std::string catAccess = token(accessSlot(kCat));
    std::vector<std::string> seen;  // the e-mail of each profile published
    // Notes who is on show at each signal, with "-" for nobody. Two entries for Cat and no "-"
    // mean the profile went from Ben to Cat without a signed-out moment.
    QObject::connect(profiles.get(), &ProfileManager::profileChanged,
                     [&] { seen.push_back(profiles->profile() ? profiles->profile()->email : "-"); });
    // Held until release(), so run() below would time out if the log-out waited for the server's
    // answer.
    backend.script("POST", "/api/auth/logout", Answer::stalled());

    run([&](auto done) { auth->logout(done); });

    // The log-out has finished; its revocation goes on in the background and is held by the
    // server until released below (it may reach the server only now).
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1u; }, scaledWait(5000)))
        << "the log-out finished while its revocation is held";
    EXPECT_EQ(emails(), (std::vector<std::string>{kAnn, kCat}));
    EXPECT_EQ(auth->activeEmail(), kCat);
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_EQ(seen, (std::vector<std::string>{kCat, kCat}));
    EXPECT_EQ(profiles->about(), "cats") << "first the provisional profile, then the backend's";
    EXPECT_EQ(activeChanges, (std::vector<std::optional<std::string>>{kCat}));
    EXPECT_EQ(eventsNamed("logout"), 1u);
    EXPECT_EQ(client->activeAccountEmail(), kCat);

    EXPECT_FALSE(keys->stored(accessSlot(kBen)).has_value());
    EXPECT_FALSE(keys->stored(refreshSlot(kBen)).has_value());
    EXPECT_EQ(token(accessSlot(kAnn)), annAccess);
    EXPECT_EQ(token(accessSlot(kCat)), catAccess);
    EXPECT_EQ(storedAccounts(), auth->accounts());
    EXPECT_EQ(stored(UserDefaultsAccountListStore::kActiveEmailKey), Json(kCat));

    backend.release();
    // The log-out's callback says nothing about the revocation, so its arrival is waited for.
    // Ben's token must be the single one revoked; the sessions of Ann and Cat go on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !backend.revokedRefreshTokens().empty(); }, 5000));
    EXPECT_EQ(backend.revokedRefreshTokens(), std::vector<std::string>{benRefresh});
}

// The address is matched without regard to case. The active-account hook is called although Ben
// stays active, unlike a repeated log-in of the active account, which is silent; listeners must
// therefore cope with an unchanged value.
TEST_F(ThreeAccountsTest, LoggingOutAnotherAccountLeavesTheActiveOneAsItWas) {
    const auto profileBefore = profiles->profile();
    run([&](auto done) { auth->logoutAccount("ANN@x.io", done); });

    EXPECT_EQ(emails(), (std::vector<std::string>{kBen, kCat}));
    EXPECT_EQ(auth->activeEmail(), kBen);
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_EQ(profiles->profile(), profileBefore);
    EXPECT_EQ(client->activeAccountEmail(), kBen);
    EXPECT_EQ(activeChanges, (std::vector<std::optional<std::string>>{kBen})) << "announced, unchanged";
    EXPECT_FALSE(keys->stored(accessSlot(kAnn)).has_value());
    EXPECT_TRUE(keys->stored(accessSlot(kBen)).has_value());
}

// Ends three sessions in one operation: the hook is called once, with no address, and no "logout"
// event is recorded, in contrast to logging out the active account.
TEST_F(ThreeAccountsTest, LogoutAllRevokesEveryAccountAndEndsTheSession) {
    const std::vector<std::string> refreshes{token(refreshSlot(kAnn)), token(refreshSlot(kBen)),
                                             token(refreshSlot(kCat))};
    run([&](auto done) { auth->logoutAll(done); });

    EXPECT_TRUE(auth->accounts().empty());
    EXPECT_EQ(auth->activeEmail(), std::nullopt);
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_EQ(profiles->profile(), std::nullopt);
    EXPECT_EQ(client->activeAccountEmail(), std::nullopt);
    EXPECT_EQ(keys->size(), 0u);
    EXPECT_EQ(stored(UserDefaultsAccountListStore::kManifestKey), Json("[]"));
    EXPECT_FALSE(stored(UserDefaultsAccountListStore::kActiveEmailKey).has_value());
    EXPECT_EQ(activeChanges, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(eventsNamed("logout"), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.revokedRefreshTokens().size() == 3; }, 5000));
    auto revoked = backend.revokedRefreshTokens();
    std::sort(revoked.begin(), revoked.end());
    auto expected = refreshes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(revoked, expected);
}

// With nobody left to fall back to, the log-out goes on to the signed-out state: no active
// address, no profile, and neither profile nor tokens stored.
TEST_F(AuthManagerTest, LoggingOutTheOnlyAccountEndsTheSession) {
    ASSERT_EQ(login(kAnn), nullptr);
    activeChanges.clear();
    run([&](auto done) { auth->logout(done); });

    EXPECT_TRUE(auth->accounts().empty());
    EXPECT_EQ(auth->activeEmail(), std::nullopt);
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_EQ(profiles->profile(), std::nullopt);
    EXPECT_EQ(profiles->about(), "");
    EXPECT_FALSE(stored("userProfile").has_value());
    EXPECT_EQ(stored(UserDefaultsAccountListStore::kManifestKey), Json("[]"));
    EXPECT_FALSE(stored(UserDefaultsAccountListStore::kActiveEmailKey).has_value());
    EXPECT_EQ(activeChanges, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(keys->size(), 0u);
}

// With no account listed, the older single-account items are left where a first restore can still
// find them, yet the empty list is written and the hook called.
TEST_F(AuthManagerTest, LogoutAllWithNoAccountsLeavesTheOlderItemsAlone) {
    keys->saveAPIKey("legacy-access", "sv.auth.accessToken");
    keys->saveAPIKey("legacy-refresh", "sv.auth.refreshToken");
    run([&](auto done) { auth->logoutAll(done); });

    EXPECT_EQ(keys->stored("sv.auth.accessToken"), "legacy-access");
    EXPECT_EQ(keys->stored("sv.auth.refreshToken"), "legacy-refresh");
    EXPECT_EQ(stored(UserDefaultsAccountListStore::kManifestKey), Json("[]"));
    EXPECT_EQ(activeChanges, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(backend.requests("POST", "/api/auth/logout").size(), 0u);
}

// ---- switching

TEST_F(AuthManagerTest, SwitchingToAnUnlistedOrTokenlessAccount) {
    ASSERT_EQ(login(kAnn), nullptr);
    ASSERT_EQ(login(kBen), nullptr);
    activeChanges.clear();
    QSignalSpy busy(auth.get(), &AuthManager::busyChanged);

    // An address that is not listed makes the switch do nothing, but its callback must still come,
    // or run() would time out.
    run([&](auto done) { auth->switchAccount("nobody@x.io", done); });
    EXPECT_EQ(busy.count(), 0);
    EXPECT_TRUE(activeChanges.empty());
    EXPECT_EQ(auth->activeEmail(), kBen);

    keys->deleteAPIKey(accessSlot(kAnn));
    keys->deleteAPIKey(refreshSlot(kAnn));
    // clearTokens() works on the client's active account, so the client is pointed at Ann for it
    // and then back at Ben, whom the manager still takes for active.
    client->setActiveAccount(kAnn);
    client->clearTokens();  // the client's memory too, as after a restart
    client->setActiveAccount(kBen);

    run([&](auto done) { auth->switchAccount("ANN@X.IO", done); });
    // activeEmail() gives the spelling that was passed while activeAccount() finds the entry by
    // ignoring case; code that compares the two addresses has to ignore case as well.
    EXPECT_EQ(auth->activeEmail(), "ANN@X.IO") << "kept as passed";
    EXPECT_EQ(auth->activeAccount()->email, kAnn);
    EXPECT_FALSE(auth->isLoggedIn());
    ASSERT_TRUE(profiles->profile().has_value());
    EXPECT_EQ(profiles->profile()->firstName, "Ann") << "the provisional profile stays";
    EXPECT_EQ(profiles->about(), "");
    EXPECT_EQ(stored(UserDefaultsAccountListStore::kActiveEmailKey), Json("ANN@X.IO"));
    EXPECT_EQ(activeChanges, (std::vector<std::optional<std::string>>{"ANN@X.IO"}));
    EXPECT_FALSE(auth->isBusy());
    EXPECT_EQ(busy.count(), 2);
}

// ---- restore

TEST_F(AuthManagerTest, ARestoreMovesTheEntryToTheEndWithANewTime) {
    // The stored entry holds other names and an old time, so finding "Ann" and a new time
    // afterwards shows that the restore replaced both.
    writeManifest(encodeAccountManifest({{kAnn, "A", "A", fromReferenceSeconds(1.0)},
                                         {kBen, "B", "B", fromReferenceSeconds(2.0)}}),
                  kAnn);
    storeTokens(kAnn);

    run([&](auto done) { auth->restoreSession(done); });

    // A restored entry is placed at the end, so Ann goes from first to second. An index into the
    // list does not hold across a restore.
    EXPECT_EQ(emails(), (std::vector<std::string>{kBen, kAnn}));
    EXPECT_EQ(auth->accounts()[1].firstName, "Ann");
    EXPECT_EQ(auth->accounts()[1].addedAt, clock) << "stamped now";
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_EQ(profiles->about(), "annals");
    EXPECT_TRUE(activeChanges.empty()) << "Ann was already active";
    EXPECT_EQ(storedAccounts(), auth->accounts());
}

// A refused refresh token is the backend's clear word that the session is over, so the tokens are
// dropped. The entry stays listed and active, and the user can sign in to it again.
TEST_F(AuthManagerTest, ARefusedRefreshEndsTheSessionButKeepsTheAccount) {
    ASSERT_EQ(login(kAnn), nullptr);
    // Both have to expire: with a good refresh token the client could fetch a new access token and
    // the restore would succeed.
    backend.expireAccessTokens(kAnn);
    backend.expireRefreshTokens(kAnn);

    run([&](auto done) { auth->restoreSession(done); });

    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_EQ(profiles->profile(), std::nullopt);
    EXPECT_EQ(emails(), std::vector<std::string>{kAnn});
    EXPECT_EQ(auth->activeEmail(), kAnn);
    EXPECT_FALSE(keys->stored(accessSlot(kAnn)).has_value());
    EXPECT_FALSE(keys->stored(refreshSlot(kAnn)).has_value());
}

// A restore that cannot tell whether the session still holds keeps the tokens for the next try.
TEST_F(AuthManagerTest, AServerFailureOrNoRefreshTokenKeepsTokensAndAccounts) {
    ASSERT_EQ(login(kAnn), nullptr);
    ASSERT_EQ(login(kBen), nullptr);
    const std::string benRefresh = *keys->stored(refreshSlot(kBen));

    // The scripted answer serves one request, so this restore fails and the next one gets the
    // fake's ordinary answer.
    backend.script("GET", "/api/auth/me", Answer::serverErrorPage());
    run([&](auto done) { auth->restoreSession(done); });
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_EQ(profiles->profile(), std::nullopt);
    // The profile goes but the refresh token stays: the failure left open whether the session
    // holds, and the next restore depends on that token.
    EXPECT_EQ(keys->stored(refreshSlot(kBen)), benRefresh);
    EXPECT_EQ(emails(), (std::vector<std::string>{kAnn, kBen}));

    run([&](auto done) { auth->restoreSession(done); });  // the next activation
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_EQ(profiles->about(), "bees");

    // Ben's tokens gone (another program cleared the keyring): signed out, the list kept.
    keys->deleteAPIKey(accessSlot(kBen));
    keys->deleteAPIKey(refreshSlot(kBen));
    // Without this the client could go on with the tokens it remembers, although the items are
    // gone. Ben is its active account, so no change of account is needed first.
    client->clearTokens();
    run([&](auto done) { auth->restoreSession(done); });
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_EQ(profiles->profile(), std::nullopt);
    EXPECT_EQ(emails(), (std::vector<std::string>{kAnn, kBen}));
    EXPECT_EQ(auth->activeEmail(), kBen);

    // A log-in afterwards keeps everyone.
    ASSERT_EQ(login(kCat), nullptr);
    EXPECT_EQ(storedAccounts()->size(), 3u);
}

TEST_F(AuthManagerTest, TheStoredActiveEmailPicksTheAccountOrFallsBackToTheFirst) {
    // "Å" lies outside ASCII, so matching the spellings below needs Unicode case mapping; an ASCII
    // comparison would treat "ÅSA" and "åsa" as different accounts.
    const std::string list = encodeAccountManifest({{"ÅSA@x.se", "Åsa", "Ek", fromReferenceSeconds(1.0)},
                                                    {kBen, "Ben", "Birch", fromReferenceSeconds(2.0)}});
    struct Row {
        const char* name;
        std::optional<std::string> storedActive;
        std::optional<std::string> expected;
    };
    // A stored address that matches an entry is kept in its stored spelling; one that matches
    // none, or is missing, gives the first entry's address.
    const std::vector<Row> rows{
        {"listed in another case", "åsa@X.SE", "åsa@X.SE"},
        {"unknown e-mail", "nobody@x.io", "ÅSA@x.se"},
        {"no key", std::nullopt, "ÅSA@x.se"},
        {"listed as is", kBen, kBen},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeManifest(list, row.storedActive);
        // Neither account has tokens, so no restore succeeds and moves an entry to the end. The
        // order of the list, which the fall back to the first depends on, stays as written.
        run([&](auto done) { auth->restoreSession(done); });
        EXPECT_EQ(auth->activeEmail(), row.expected);
        EXPECT_EQ(auth->accounts().size(), 2u);
    }
    writeManifest(list, "åsa@X.SE");
    run([&](auto done) { auth->restoreSession(done); });
    EXPECT_EQ(auth->activeAccount()->email, "ÅSA@x.se");
    keys->saveAPIKey("r", refreshSlot("åsa@x.se"));
    run([&](auto done) { auth->logoutAccount("åsa@x.SE", done); });
    EXPECT_EQ(emails(), std::vector<std::string>{kBen});
    EXPECT_FALSE(keys->stored(refreshSlot("åsa@x.se")).has_value());
}

// A list that cannot be read must not be taken for an empty one: the accounts in memory stay. The
// cases are broken JSON, valid JSON whose elements are not objects, and an entry with its time as
// text.
TEST_F(AuthManagerTest, AnUnreadableListLeavesTheAccountsAsTheyWere) {
    ASSERT_EQ(login(kAnn), nullptr);
    const auto before = emails();
    for (const std::string bad :
         {"[{", "[1,2,3]", R"([{"email":"x@y.z","firstName":"X","surname":"Y","addedAt":"1"}])"}) {
        SCOPED_TRACE(bad);
        writeManifest(bad, kAnn);
        run([&](auto done) { auth->restoreSession(done); });
        EXPECT_EQ(emails(), before);
        EXPECT_EQ(auth->activeEmail(), kAnn);
    }
    UserDefaults::standard().setValue(UserDefaultsAccountListStore::kManifestKey,
                                      Json::array({1, 2}));  // not even text
    run([&](auto done) { auth->restoreSession(done); });
    EXPECT_EQ(emails(), before);
}

// Points the client at a port where nothing listens, so requests fail without an answer rather
// than with a refusal.
class UnreachableBackendTest : public AccountsTest {
protected:
    UnreachableBackendTest() : AccountsTest(closed.baseUrl()) {}
    // Static because the base constructor receives its address before any non-static member of
    // this class is constructed.
    static inline ClosedPort closed;
};

// No answer says nothing about the session, so tokens and account are kept as after a server
// failure; a refused refresh, by contrast, deletes the tokens.
TEST_F(UnreachableBackendTest, ARestoreKeepsTheTokensAndTheAccount) {
    writeManifest(encodeAccountManifest({{kAnn, "Ann", "Ash", fromReferenceSeconds(1.0)}}), kAnn);
    keys->saveAPIKey("access-1", accessSlot(kAnn));
    keys->saveAPIKey("refresh-1", refreshSlot(kAnn));
    profileStore->saveProfile(UserProfile{Uuid::random(), "Ann", "Ash", kAnn, true, clock});
    profiles->loadStoredProfile();

    run([&](auto done) { auth->restoreSession(done); });

    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_EQ(profiles->profile(), std::nullopt);
    EXPECT_EQ(keys->stored(accessSlot(kAnn)), "access-1");
    EXPECT_EQ(keys->stored(refreshSlot(kAnn)), "refresh-1");
    EXPECT_EQ(emails(), std::vector<std::string>{kAnn});
    EXPECT_EQ(auth->activeEmail(), kAnn);
}

// ---- deletion

TEST_F(AuthManagerTest, DeletingTheAccount) {
    ASSERT_EQ(login(kAnn), nullptr);
    ASSERT_EQ(login(kBen), nullptr);
    activeChanges.clear();
    const std::string annAccess = *keys->stored(accessSlot(kAnn));

    // Two layers: the outer one tells whether the callback has run, the inner one holds the
    // failure text, none meaning success.
    std::optional<std::optional<std::string>> outcome;
    // A failed deletion passes the server's text on and leaves the list, the tokens and the login
    // state alone, since the account still exists.
    backend.script("POST", "/api/delete", Answer::error(500, "down for maintenance"));
    auth->deleteAccount([&](const std::optional<std::string>& failure) { outcome = failure; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    EXPECT_EQ(*outcome, "down for maintenance");
    EXPECT_EQ(emails(), (std::vector<std::string>{kAnn, kBen}));
    EXPECT_EQ(auth->activeEmail(), kBen);
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_TRUE(keys->stored(accessSlot(kBen)).has_value());
    EXPECT_TRUE(activeChanges.empty());

    outcome.reset();
    auth->deleteAccount([&](const std::optional<std::string>& failure) { outcome = failure; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_FALSE(backend.account(kBen).has_value());
    EXPECT_EQ(emails(), std::vector<std::string>{kAnn});
    // Unlike a log-out of the active account, a deletion does not fall back to another one: Ann
    // stays listed with her tokens, but nobody is active.
    EXPECT_EQ(auth->activeEmail(), std::nullopt);
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_EQ(profiles->profile(), std::nullopt);
    EXPECT_EQ(client->activeAccountEmail(), std::nullopt);
    EXPECT_FALSE(keys->stored(accessSlot(kBen)).has_value());
    EXPECT_EQ(keys->stored(accessSlot(kAnn)), annAccess);
    EXPECT_FALSE(stored(UserDefaultsAccountListStore::kActiveEmailKey).has_value());
    EXPECT_EQ(storedAccounts(), auth->accounts());
    EXPECT_EQ(activeChanges, (std::vector<std::optional<std::string>>{std::nullopt}));
}

// ---- operations asked for while another runs

TEST_F(AuthManagerTest, ARestoreAskedForDuringALoginWaitsForItAndNoTokensCrossAccounts) {
    ASSERT_EQ(login(kAnn), nullptr);
    const TokenPair annTokens{*keys->stored(accessSlot(kAnn)), *keys->stored(refreshSlot(kAnn))};
    const std::size_t meBefore = backend.requests("GET", "/api/auth/me").size();

    backend.script("POST", "/api/auth/login", Answer::stalled());
    bool loggedIn = false, restored = false;
    // Started without the login() helper, which would wait for the end and leave no room to ask
    // for the restore in between.
    auth->login(kBen, "pw-ben@x.io", [&](std::exception_ptr e) {
        EXPECT_EQ(e, nullptr);
        loggedIn = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 10000));
    auth->restoreSession([&] { restored = true; });  // the application became active
    // Runs the events already posted, which gives a restore that did not wait its turn the chance
    // to begin.
    QTest::qWait(0);
    EXPECT_EQ(backend.requests("GET", "/api/auth/me").size(), meBefore) << "the restore has not started";

    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loggedIn && restored; }, 10000));

    // The tokens are judged by the account they open: Ben's items must open Ben's account, and
    // Ann's must be the same as before the log-in.
    EXPECT_EQ(ownerOfItems(backend, keys, kBen), kBen);
    EXPECT_EQ(keys->stored(accessSlot(kAnn)), annTokens.access);
    EXPECT_EQ(keys->stored(refreshSlot(kAnn)), annTokens.refresh);
    EXPECT_FALSE(keys->stored("sv.auth.accessToken").has_value());
    EXPECT_EQ(auth->activeEmail(), kBen);
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_EQ(profiles->about(), "bees");
}

// A thousand requests for a restore share one run, seen as one more profile request at the
// backend, and each caller is still told of the end.
TEST_F(AuthManagerTest, ABurstOfActivationsRunsOneRestore) {
    ASSERT_EQ(login(kAnn), nullptr);
    const std::size_t meBefore = backend.requests("GET", "/api/auth/me").size();
    int finished = 0;
    for (int i = 0; i < 1000; ++i) auth->restoreSession([&] { ++finished; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1000; }, 20000));
    EXPECT_EQ(backend.requests("GET", "/api/auth/me").size(), meBefore + 1);
    EXPECT_TRUE(auth->isLoggedIn());
}

// ---- secrets

TEST_F(AuthManagerTest, NoFileWrittenHoldsATokenOrPassword) {
    ASSERT_EQ(login(kAnn), nullptr);
    ASSERT_EQ(login(kBen), nullptr);
    std::vector<std::string> secrets{"pw-ann@x.io", "pw-ben@x.io", "pw-cat@x.io"};
    for (const auto& email : {kAnn, kBen}) {
        secrets.push_back(*keys->stored(accessSlot(email)));
        secrets.push_back(*keys->stored(refreshSlot(email)));
    }
    run([&](auto done) { auth->restoreSession(done); });
    run([&](auto done) { auth->switchAccount(kAnn, done); });
    // A failed attempt counts as well: the password typed for it must not reach a file either.
    ASSERT_NE(login(kCat, "wrong-pw-cat"), nullptr);
    secrets.push_back("wrong-pw-cat");
    run([&](auto done) { auth->logout(done); });

    const auto root = std::filesystem::path(qgetenv("XDG_CONFIG_HOME").toStdString()).parent_path();
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        for (const auto& secret : secrets)
            EXPECT_EQ(content.str().find(secret), std::string::npos) << entry.path() << " holds a secret";
    }
    // A directory without files would pass the loop with nothing checked.
    EXPECT_GT(files, 0);
    const auto manifest = stored(UserDefaultsAccountListStore::kManifestKey)->get<std::string>();
    EXPECT_EQ(manifest.find("pw-"), std::string::npos);
}

// ---- sessions the backend ends

TEST_F(AuthManagerTest, ASessionTheBackendEndsTurnsTheActiveAccountSignedOutAndAsksForALogIn) {
    ASSERT_EQ(login(kBen), nullptr);
    ASSERT_EQ(login(kAnn), nullptr);
    QSignalSpy expired(auth.get(), &AccountService::sessionExpired);
    QSignalSpy signedIn(auth.get(), &AccountService::loggedInChanged);
    const auto listed = auth->accounts();

    // Ben's session ends while Ann is active: nothing on show changes.
    backend.expireRefreshTokens(kBen);
    // The refusal is for Ben's items while Ann is active, so the manager must tell whose session
    // ended before it reacts.
    EXPECT_THROW(client->refreshedAccessToken(BackendAPIClient::AccountSlots::forEmail(kBen)), BackendError);
    QCoreApplication::processEvents();  // the word is posted before the refusal reaches the caller
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_EQ(expired.count(), 0);

    // Ann's: a request refused, its refresh refused too.
    backend.expireAccessTokens(kAnn);
    backend.expireRefreshTokens(kAnn);
    // The access token is refused, the client tries the refresh token, that is refused too and the
    // call throws. The manager learns of it through the event loop, hence the wait.
    EXPECT_THROW(AccountEndpoints(client).fetchMe(), BackendError);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !auth->isLoggedIn(); }, 5000));
    EXPECT_EQ(expired.count(), 1);
    EXPECT_EQ(signedIn.count(), 1);
    EXPECT_EQ(auth->accounts(), listed) << "the account stays listed";
    EXPECT_EQ(auth->activeEmail(), kAnn) << "and active";
    EXPECT_EQ(storedAccounts(), listed);
    EXPECT_EQ(profiles->profile(), std::nullopt);
    EXPECT_FALSE(keys->stored(refreshSlot(kAnn)).has_value());
    EXPECT_EQ(activeChanges.size(), 2u) << "no change of the active account is announced";

    // Nothing left to end: the next refusal asks nothing more, and a log-in signs in again.
    EXPECT_THROW(AccountEndpoints(client).fetchMe(), BackendError);
    QCoreApplication::processEvents();
    // With the refresh token gone there is no session left to end, so a listener is asked for a
    // log-in once, not again on the next refused request.
    EXPECT_EQ(expired.count(), 1);
    ASSERT_EQ(login(kAnn), nullptr);
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_EQ(expired.count(), 1);
}

// ---- one key per account

// Whatever address was typed, the tokens are kept under the address the backend answers with, the
// one the list holds: the session comes back after a restart, and a log-out leaves no token behind,
// what an earlier version kept under the typed address included.
TEST_F(AuthManagerTest, TokensAreKeptUnderTheAddressTheBackendAnswersWith) {
    struct Row {
        const char* name;
        std::string typed;
        std::string returned;
    };
    // In the first two rows the typed and the returned address share a lower-case form and thus a
    // key. In the last two they do not: "STRASSE" gives "strasse", which is not "straße", and the
    // alias keeps its "+kelvra".
    const std::vector<Row> rows{
        {"capitals", "ANN@X.IO", "ann@x.io"},
        {"the backend's own capitals", "ann@x.io", "Ann@X.io"},
        {"an alias", "ann+kelvra@x.io", "ann@x.io"},
        {"capitals that lower-case to other letters", "STRASSE@x.de", "straße@x.de"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeBackendServer server;
        FakeAccount account;
        account.email = row.returned;
        account.password = "pw";
        account.firstName = "Ann";
        server.addAccount(account);
        // The backend resolves the typed address to its account.
        const TokenPair issued = server.issueTokens(text::lowercased(row.returned));
        // Answers any log-in with the same prepared tokens and the returned address, whatever was
        // typed. The tokens being known beforehand, the stored items can be compared with them
        // exactly.
        server.addRoute(
            "POST", "/api/auth/login",
            [&](const HttpRequest&, const std::optional<std::string>&) {
                return Answer::json(200, Json{{"accessToken", issued.access},
                                              {"refreshToken", issued.refresh},
                                              {"profile",
                                               {{"firstName", "Ann"},
                                                {"surname", "Ash"},
                                                {"email", row.returned},
                                                {"verified", true}}}}
                                             .dump());
            },
            RouteAuth::none);
        auto keyStore = std::make_shared<InMemoryKeyStore>();
        // What an earlier version kept under the typed address.
        const TokenPair earlier = server.issueTokens(text::lowercased(row.returned));
        // Where the typed address gives the account's own key, the new tokens replace these;
        // otherwise they have to be cleared away and revoked.
        keyStore->saveAPIKey(earlier.access, accessSlot(text::lowercased(row.typed)));
        keyStore->saveAPIKey(earlier.refresh, refreshSlot(text::lowercased(row.typed)));
        UserDefaults::standard().removeValue(UserDefaultsAccountListStore::kManifestKey);
        UserDefaults::standard().removeValue(UserDefaultsAccountListStore::kActiveEmailKey);

        // Plays one run of the program: client, profile holder and manager are new each time, and
        // what carries over is the key store and the preferences.
        auto withManager = [&](auto&& body) {
            auto rowClient = std::make_shared<BackendAPIClient>(server.baseUrl(), keyStore,
                                                                std::make_shared<CurlBackendTransport>());
            ProfileManager rowProfiles(profileStore);
            AuthManager manager(
                AuthManager::Dependencies{.tokens = rowClient,
                                          .sessions = sessionsOver(rowClient, pool),
                                          .profileManager = rowProfiles,
                                          .accountList = std::make_shared<UserDefaultsAccountListStore>(),
                                          .pool = &pool});
            body(manager);
            pool.waitForDone();
        };
        withManager([&](AuthManager& manager) {
            bool done = false;
            manager.login(row.typed, "pw", [&](std::exception_ptr e) {
                EXPECT_EQ(e, nullptr);
                done = true;
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
            ASSERT_EQ(manager.accounts().size(), 1u);
            EXPECT_EQ(manager.accounts()[0].email, row.returned);
        });
        EXPECT_EQ(keyStore->stored(accessSlot(text::lowercased(row.returned))), issued.access);
        EXPECT_EQ(keyStore->stored(refreshSlot(text::lowercased(row.returned))), issued.refresh);
        EXPECT_EQ(keyStore->size(), 2u) << "nothing stays under the typed address";
        // With two different keys the older session would live on at the server, so its refresh
        // token is revoked, once. With one shared key no revocation is checked.
        if (text::lowercased(row.typed) != text::lowercased(row.returned)) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.revokedRefreshTokens().size() == 1u; }, 5000));
            EXPECT_EQ(server.revokedRefreshTokens(), std::vector<std::string>{earlier.refresh});
        }

        // A restart: the session comes back; a log-out leaves nothing behind.
        withManager([&](AuthManager& manager) {
            bool done = false;
            // Nobody logs in here: the new client has to find the tokens by the address in the
            // stored list, which works because the items are named after it.
            manager.restoreSession([&] { done = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
            EXPECT_TRUE(manager.isLoggedIn());
            done = false;
            manager.logout([&] { done = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        });
        EXPECT_EQ(keyStore->size(), 0u);
    }
}

// Sessions an earlier version kept under another key than the listed address: found by the
// restore and kept under the account's own key from then on; a log-out clears them.
TEST_F(AuthManagerTest, ARestoreTakesTheAccountsSessionFromWhereAnEarlierVersionKeptIt) {
    addAccount("straße@x.de", "Sue", "Strass", "streets");
    struct Row {
        const char* name;
        std::string listed;
        std::optional<std::string> keptUnder;  // none: the older single-account slots
        bool inTheList;                        // false: a first restore, nothing listed yet
    };
    const std::vector<Row> rows{
        {"the address typed in capitals", "straße@x.de", "strasse@x.de", true},
        {"the older single-account slots", kAnn, std::nullopt, true},
        {"the older single-account slots, nothing listed", kAnn, std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(keys->size(), 0u);
        if (row.inTheList)
            writeManifest(encodeAccountManifest({{row.listed, "X", "Y", fromReferenceSeconds(1.0)}}),
                          row.listed);
        else
            writeManifest("[]", std::nullopt);
        const TokenPair tokens = backend.issueTokens(row.listed);
        const auto elsewhere = BackendAPIClient::AccountSlots::forEmail(row.keptUnder);
        keys->saveAPIKey(tokens.access, elsewhere.accessName);
        keys->saveAPIKey(tokens.refresh, elsewhere.refreshName);

        run([&](auto done) { auth->restoreSession(done); });
        EXPECT_TRUE(auth->isLoggedIn());
        // In the last row nothing was listed or marked active, so the address has to come from the
        // backend's answer.
        EXPECT_EQ(auth->activeEmail(), row.listed);
        EXPECT_EQ(keys->stored(refreshSlot(row.listed)), tokens.refresh) << "kept under its own key";
        EXPECT_FALSE(keys->stored(elsewhere.refreshName).has_value());
        EXPECT_EQ(keys->size(), 2u);

        // What an earlier version left under the other key goes with the log-out.
        keys->saveAPIKey("left-access", elsewhere.accessName);
        keys->saveAPIKey("left-refresh", elsewhere.refreshName);
        run([&](auto done) { auth->logout(done); });
        // The log-out clears the other key as well as the account's own, even when the items there
        // were written after the restore.
        EXPECT_EQ(keys->size(), 0u);
    }
}

// ---- names given on this computer

TEST_F(AuthManagerTest, NamesGivenToTheProfileOutliveRestoresAndGoWithTheAccount) {
    ASSERT_EQ(login(kAnn), nullptr);
    ASSERT_EQ(login(kBen), nullptr);
    run([&](auto done) { auth->switchAccount(kAnn, done); });
    // The new names live on this computer alone: the fake still answers Ann Ash, so a later
    // profile fetch is what could overwrite them.
    profiles->update("Annie", "Ash-Lee", kAnn);

    // Two ways in which the profile is fetched anew: a restore, and a switch to Ben and back, the
    // second step started when the first reports its end.
    const std::vector<std::function<void(AuthManager::Done)>> ways{
        [&](auto done) { auth->restoreSession(done); },
        [&](auto done) { auth->switchAccount(kBen, [&, done] { auth->switchAccount(kAnn, done); }); },
    };
    for (const auto& way : ways) {
        run(way);
        ASSERT_TRUE(profiles->profile());
        EXPECT_EQ(profiles->profile()->firstName, "Annie");
        EXPECT_EQ(profiles->profile()->surname, "Ash-Lee");
        EXPECT_EQ(profiles->profile()->email, kAnn);
        EXPECT_EQ(profileStore->loadProfile(), profiles->profile());
    }
    run([&](auto done) { auth->switchAccount(kBen, done); });
    EXPECT_EQ(profiles->profile()->firstName, "Ben") << "another account keeps its own names";

    run([&](auto done) { auth->logoutAccount(kAnn, done); });
    EXPECT_EQ(profileStore->loadNames(kAnn), std::nullopt) << "the account left this computer";
    ASSERT_EQ(login(kAnn), nullptr);
    EXPECT_EQ(profiles->profile()->firstName, "Ann");
}

}  // namespace
}  // namespace kelvra::test
