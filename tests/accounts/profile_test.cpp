// The local profile: its avatar letters, how a stored profile fails to load, the holder's
// change-only notifications and store-before-publish order, and the summary service's "nothing"
// for every failure.

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <functional>

#include "data/backend/backend_api_client.h"
#include "data/backend/curl_backend_transport.h"
#include "data/backend/profile_summary_service.h"
#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_user_profile_store.h"
#include "domain/entities/account.h"
#include "domain/entities/user_profile.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "shared/json_read.h"
#include "support/fake_backend_server.h"
#include "support/fake_http_server.h"
#include "support/in_memory_key_store.h"

namespace kelvra::test {
namespace {

// Every call returns the same id and date, so two calls with the same names compare equal; the
// store and notification checks depend on that. The half second in the date shows up as
// 760000000.5 in the stored form.
UserProfile sample(std::string firstName = "Ada", std::string surname = "Lovelace") {
    return UserProfile{.id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
                       .firstName = std::move(firstName),
                       .surname = std::move(surname),
                       .email = "ada@x.io",
                       .isVerified = true,
                       .createdAt = fromReferenceSeconds(760000000.5)};
}

// The profile's letters trim the names; the account's take them as they are.
TEST(Initials, ProfileTrimsAndAccountDoesNot) {
    struct Row {
        const char* name;
        std::string firstName, surname, profile, account;
    };
    // The two expected columns part ways only on blanks. For "  ada " and " lovelace" the profile
    // trims and gives "AL", while the account takes the first character of each name as it stands,
    // two blanks. With only blanks, the profile has nothing left and gives "?", but the account
    // takes " " and "\n". A letter here is a user-perceived character: the emoji of three code
    // points stays whole, and "ß" grows to "SS" when upper-cased.
    const std::vector<Row> rows{
        {"blanks around the names", "  ada ", " lovelace", "AL", "  "},
        {"surname only", "", "x", "X", "X"},
        {"accented first name", "élodie", "", "É", "É"},
        {"combining mark stays with its letter", "e\u0301mile", "", "E\u0301", "E\u0301"},
        {"emoji counts as one", "\U0001F469\u200D\U0001F52C", "zed", "\U0001F469\u200D\U0001F52CZ",
         "\U0001F469\u200D\U0001F52CZ"},
        {"both empty", "", "", "?", "?"},
        {"only blanks", "  ", "\n\t", "?", " \n"},
        {"German sharp s upper-cases to two letters", "ßa", "", "SS", "SS"},
        {"first name only, lower case", "ada", "", "A", "A"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sample(row.firstName, row.surname).initials(), row.profile);
        Account account{.email = "a@x.io", .firstName = row.firstName, .surname = row.surname, .addedAt = {}};
        EXPECT_EQ(account.initials(), row.account);
    }
}

TEST(ProfileStore, StoredFormIsSixKeysAndBrokenValuesLoadAsNone) {
    auto defaults = UserDefaults::standard();
    UserDefaultsUserProfileStore store(defaults);
    store.saveProfile(sample());
    const Json stored = *defaults.value("userProfile");
    // Comparing the whole compact text pins the key order, the number form of the date and the
    // absence of further keys, which comparing single values would let slip.
    EXPECT_EQ(json::dumpCompact(stored),
              R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","firstName":"Ada","surname":"Lovelace",)"
              R"("email":"ada@x.io","isVerified":true,"createdAt":760000000.5})");
    EXPECT_EQ(store.loadProfile(), sample());

    for (const char* key : {"id", "firstName", "surname", "email", "isVerified", "createdAt"}) {
        SCOPED_TRACE(key);
        // Each round starts again from the complete object, so exactly one key is missing and a
        // failed load can be put down to that key.
        Json broken = stored;
        broken.erase(key);
        defaults.setValue("userProfile", broken);
        EXPECT_EQ(store.loadProfile(), std::nullopt);
    }
    Json textFlag = stored;
    // The text "true" is not converted to a boolean: a value of the wrong type makes the whole
    // profile load as none, just as a missing one does.
    textFlag["isVerified"] = "true";
    defaults.setValue("userProfile", textFlag);
    EXPECT_EQ(store.loadProfile(), std::nullopt);
}

// The members are built in the order they are declared: the manager needs the store, and both
// spies need the manager. Since the spies connect before a test body runs, they count signals from
// the first call on.
class ProfileManagerTest : public ::testing::Test {
protected:
    std::shared_ptr<UserDefaultsUserProfileStore> store = std::make_shared<UserDefaultsUserProfileStore>();
    ProfileManager manager{store};
    QSignalSpy profileSignals{&manager, &ProfileManager::profileChanged};
    QSignalSpy aboutSignals{&manager, &ProfileManager::aboutChanged};
};

TEST_F(ProfileManagerTest, SetProfileStoresBeforeObserversHearOfIt) {
    std::optional<UserProfile> storedWhenNotified;
    // Both starting values differ from what is expected later, so a handler that never ran would
    // fail the checks instead of passing by chance.
    std::string aboutWhenNotified = "unset";
    // The handler runs inside setProfile, while the signal is being emitted, so it records the
    // store and the about text as an observer finds them at that moment, not as they are after the
    // call.
    QObject::connect(&manager, &ProfileManager::profileChanged, [&] {
        storedWhenNotified = store->loadProfile();
        aboutWhenNotified = manager.about();
    });
    manager.setProfile(sample(), "likes tea");
    EXPECT_EQ(storedWhenNotified, sample());
    EXPECT_EQ(aboutWhenNotified, "") << "the profile is published before the about text";
    EXPECT_EQ(manager.about(), "likes tea");
    EXPECT_EQ(profileSignals.count(), 1);
    EXPECT_EQ(aboutSignals.count(), 1);
}

TEST_F(ProfileManagerTest, EqualValuesNotifyNobody) {
    // A new manager already holds no profile and an empty about text, so setting exactly these is
    // no change and neither signal fires.
    manager.assignProfile(std::nullopt);
    manager.setAbout("");
    EXPECT_EQ(profileSignals.count() + aboutSignals.count(), 0);

    // Only the first of these four calls changes anything, none to a profile and "" to "a", so
    // each count stops at 1.
    manager.setProfile(sample(), "a");
    manager.setProfile(sample(), "a");
    manager.assignProfile(sample());
    manager.setAbout("a");
    EXPECT_EQ(profileSignals.count(), 1);
    EXPECT_EQ(aboutSignals.count(), 1);

    UserProfile later = sample();
    later.createdAt += std::chrono::milliseconds(1);  // dates compare exactly
    manager.assignProfile(later);
    EXPECT_EQ(profileSignals.count(), 2);
    EXPECT_EQ(store->loadProfile(), sample()) << "assigning never writes the store";
}

TEST_F(ProfileManagerTest, UpdateChangesOnlyAPresentProfileAndKeepsTheTextsAsGiven) {
    manager.update("Ann", "Bee", "ann@x.io");
    EXPECT_EQ(manager.profile(), std::nullopt);
    EXPECT_EQ(store->loadProfile(), std::nullopt);
    // Looks at the key itself because loadProfile also gives none for a broken value; this shows
    // that update wrote nothing at all.
    EXPECT_FALSE(UserDefaults::standard().value("userProfile").has_value());

    manager.setProfile(sample(), "");
    // The manager neither trims nor changes case, and an empty surname replaces the old one. Any
    // tidying has to be done by the caller before update.
    manager.update(" Ann ", "", "ANN@x.io\n");
    UserProfile expected = sample();
    expected.firstName = " Ann ";
    expected.surname = "";
    expected.email = "ANN@x.io\n";
    EXPECT_EQ(manager.profile(), expected);
    EXPECT_EQ(store->loadProfile(), expected);
}

TEST_F(ProfileManagerTest, LoadAndClear) {
    store->saveProfile(sample());
    // The about text is not among the six stored keys, so loading a profile has nothing to put in
    // its place and leaves it alone.
    manager.setAbout("kept");
    manager.loadStoredProfile();
    EXPECT_EQ(manager.profile(), sample());
    EXPECT_EQ(manager.about(), "kept");

    manager.clear();
    EXPECT_EQ(manager.profile(), std::nullopt);
    EXPECT_EQ(manager.about(), "");
    EXPECT_FALSE(UserDefaults::standard().value("userProfile").has_value());

    manager.loadStoredProfile();  // nothing stored: still none
    EXPECT_EQ(manager.profile(), std::nullopt);
}

// The backend takes no names: names given here stand in for the backend's whenever the same
// account's profile is set again, in whatever case its address comes, until they are forgotten.
TEST_F(ProfileManagerTest, NamesGivenAreKeptForTheirAccount) {
    // Each call makes a new random id, so names that reappear later can only have been matched by
    // address. The surname "Server" marks a value that came from the backend.
    auto fromBackend = [](std::string email, std::string firstName) {
        return UserProfile{Uuid::random(), std::move(firstName), "Server", std::move(email), true, {}};
    };
    manager.setProfile(fromBackend("ada@x.io", "Ada"), "");
    manager.update("Annie", "", "ada@x.io");
    // An empty surname counts as a name given: it is kept as "" and later hides "Server", not the
    // other way round.
    EXPECT_EQ(store->loadNames("ada@x.io"), (ProfileNames{"Annie", ""}));

    struct Step {
        const char* name;
        std::function<void()> before;
        UserProfile set;
        std::string shownFirst, shownSurname;
    };
    const std::vector<Step> steps{
        {"the same account again", {}, fromBackend("Ada@X.io", "Ada"), "Annie", ""},
        {"another account", {}, fromBackend("bo@x.io", "Bo"), "Bo", "Server"},
        {"after the profile was cleared", [&] { manager.clear(); }, fromBackend("ada@x.io", "Ada"), "Annie",
         ""},
        {"after a restart", [&] { manager.loadStoredProfile(); }, fromBackend("ada@x.io", "Ada"), "Annie",
         ""},
        {"after the names were forgotten", [&] { manager.forgetNames("ADA@x.io"); },
         fromBackend("ada@x.io", "Ada"), "Ada", "Server"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Steps without preparation carry an empty function, which tests false; calling it would
        // throw.
        if (step.before) step.before();
        manager.setProfile(step.set, "");
        ASSERT_TRUE(manager.profile());
        EXPECT_EQ(manager.profile()->firstName, step.shownFirst);
        EXPECT_EQ(manager.profile()->surname, step.shownSurname);
        EXPECT_EQ(manager.profile()->email, step.set.email);
        // The store must hold the profile with the kept names already put in, not the one the
        // backend gave.
        EXPECT_EQ(store->loadProfile(), manager.profile());
    }

    // Names given before the session is restored after a launch belong to the stored profile's account.
    manager.clear();
    // Written straight to the store, so the manager learns of bo by loading alone and never
    // through setProfile.
    store->saveProfile(fromBackend("bo@x.io", "Bo"));
    manager.loadStoredProfile();
    manager.update("Bob", "B", "bo@x.io");
    EXPECT_EQ(store->loadNames("bo@x.io"), (ProfileNames{"Bob", "B"}));
}

TEST(ProfileSummaryService, EmptyIdAsksNothingAndEveryFailureIsNone) {
    FakeBackendServer backend;
    FakeAccount ann;
    ann.email = "ann@x.io";
    ann.password = "pw";
    const std::string annId = backend.addAccount(ann);
    auto keys = std::make_shared<InMemoryKeyStore>();
    auto client =
        std::make_shared<BackendAPIClient>(backend.baseUrl(), keys, std::make_shared<CurlBackendTransport>());
    ProfileSummaryService service(client);

    EXPECT_EQ(service.fetchSummary(""), std::nullopt);
    // A count of zero shows that the empty id was turned away before any request went out, not
    // refused by the backend.
    EXPECT_EQ(backend.requestCount(), 0u);

    // Nobody signed in: the request cannot be authenticated.
    EXPECT_EQ(service.fetchSummary(annId), std::nullopt);

    client->setActiveAccount("ann@x.io");
    const TokenPair tokens = backend.issueTokens("ann@x.io");
    client->setTokens(tokens.access, tokens.refresh);
    // The same id now yields a summary, so the none before it came from the missing sign-in and
    // not from an unknown id.
    EXPECT_NE(service.fetchSummary(annId), std::nullopt);

    // Scripted only after a fetch has succeeded, so the none that follows is due to this answer
    // and not to the sign-in or the id.
    backend.script("GET", "/api/users/{id}/profile-summary", Answer::serverErrorPage());
    EXPECT_EQ(service.fetchSummary(annId), std::nullopt);
    backend.script("GET", "/api/users/{id}/profile-summary", Answer::notJson());
    EXPECT_EQ(service.fetchSummary(annId), std::nullopt);

    ClosedPort closed;
    ProfileSummaryService unreachable(
        std::make_shared<BackendAPIClient>(closed.baseUrl(), keys, std::make_shared<CurlBackendTransport>()));
    EXPECT_EQ(unreachable.fetchSummary(annId), std::nullopt);
}

}  // namespace
}  // namespace kelvra::test
