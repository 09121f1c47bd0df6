/*
 * Checks that a user profile and the names kept per account survive a round trip through the user
 * defaults file, and that stored values of the wrong shape read as none. The stores work on the
 * standard defaults, so what one instance writes another can read. The tests that begin by
 * expecting no profile need defaults without one at the start.
 */
#include <gtest/gtest.h>

#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "data/services/secrets/user_defaults_user_profile_store.h"
#include "shared/files.h"
#include "shared/json_read.h"

namespace kelvra {
namespace {

// The values are picked to show losses: a surname outside ASCII, an id in lower case and a
// creation time with half a second.
UserProfile sampleProfile() {
    UserProfile p;
    p.id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    p.firstName = "Ada";
    p.surname = "L\xC3\xB6vel";
    p.email = "ada@example.com";
    p.isVerified = true;
    p.createdAt = fromReferenceSeconds(800000000.5);
    return p;
}

TEST(UserProfileStore, SaveLoadClear) {
    UserDefaultsUserProfileStore store;
    EXPECT_EQ(store.loadProfile(), std::nullopt);
    store.saveProfile(sampleProfile());
    EXPECT_EQ(store.loadProfile(), sampleProfile());
    EXPECT_EQ(UserDefaultsUserProfileStore().loadProfile(), sampleProfile()) << "read back from the file";
    store.clearProfile();
    EXPECT_EQ(store.loadProfile(), std::nullopt);
    EXPECT_FALSE(UserDefaults::standard().value("userProfile"));
}

TEST(UserProfileStore, StoresExactlyTheSixKeysUnderUserProfile) {
    UserDefaultsUserProfileStore store;
    store.saveProfile(sampleProfile());
    // Reads the file itself rather than the store, so that the key names, their order and the
    // number format are pinned. The id was given in lower case and is written in upper case.
    auto doc = json::parse(*files::readAll(UserDefaults::standardFile()));
    ASSERT_TRUE(doc);
    const Json& stored = (*doc)["userProfile"];
    EXPECT_EQ(
        json::dumpCompact(stored),
        "{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"firstName\":\"Ada\",\"surname\":\"L\xC3\xB6vel\","
        "\"email\":\"ada@example.com\",\"isVerified\":true,\"createdAt\":800000000.5}");
}

TEST(UserProfileStore, UnreadableStoredValuesReadAsNoneAndStayInPlace) {
    const Json full = toJson(sampleProfile());
    // The first three cases each spoil one thing in an otherwise valid record; the last two are
    // not objects at all.
    Json noEmail = full;
    noEmail.erase("email");
    Json wrongType = full;
    wrongType["isVerified"] = "yes";
    Json badId = full;
    badId["id"] = "not-a-uuid";
    const struct {
        const char* name;
        Json value;
    } cases[] = {
        {"missing email", noEmail},  {"wrong type", wrongType},         {"bad identifier", badId},
        {"a text", Json("profile")}, {"an array", Json::array({1, 2})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults defaults = UserDefaults::standard();
        defaults.setValue("userProfile", c.value);
        // Taken after the broken value is written, so a difference later could come only from the
        // store's construction or its load.
        const auto before = files::readAll(UserDefaults::standardFile());

        UserDefaultsUserProfileStore store(defaults);
        EXPECT_EQ(store.loadProfile(), std::nullopt);
        EXPECT_EQ(files::readAll(UserDefaults::standardFile()), before)
            << "the stored value is left as it was";
    }
}

TEST(UserProfileStore, NamesAreKeptPerAccountAndUnreadableOnesReadAsNone) {
    UserDefaultsUserProfileStore store;
    EXPECT_EQ(store.loadNames("ada@x.io"), std::nullopt);
    store.saveNames("ada@x.io", {"Ada", "L\xC3\xB6vel"});
    // An empty surname is a real value and comes back as one, unlike an account without names.
    store.saveNames("bo@x.io", {"Bo", ""});
    EXPECT_EQ(UserDefaultsUserProfileStore().loadNames("ada@x.io"), (ProfileNames{"Ada", "L\xC3\xB6vel"}))
        << "read back from the file";
    store.saveNames("ada@x.io", {"Annie", ""});
    EXPECT_EQ(store.loadNames("ada@x.io"), (ProfileNames{"Annie", ""}));
    EXPECT_EQ(store.loadNames("bo@x.io"), (ProfileNames{"Bo", ""})) << "another account's stay";
    store.clearNames("ada@x.io");
    EXPECT_EQ(store.loadNames("ada@x.io"), std::nullopt);
    EXPECT_EQ(store.loadNames("bo@x.io"), (ProfileNames{"Bo", ""}));
    store.clearNames("bo@x.io");
    // With the last account cleared the key itself is gone, rather than left holding an empty
    // object.
    EXPECT_FALSE(UserDefaults::standard().value(UserDefaultsUserProfileStore::kNamesKey))
        << "nothing left behind";

    UserDefaults defaults = UserDefaults::standard();
    // Broken from the outside in: the whole value is a text, the account's entry is a text, the
    // surname is missing, the first name is a number.
    for (const Json& broken :
         {Json("names"), Json{{"ada@x.io", "Ada"}}, Json{{"ada@x.io", {{"firstName", "Ada"}}}},
          Json{{"ada@x.io", {{"firstName", 1}, {"surname", ""}}}}}) {
        SCOPED_TRACE(broken.dump());
        defaults.setValue(UserDefaultsUserProfileStore::kNamesKey, broken);
        EXPECT_EQ(store.loadNames("ada@x.io"), std::nullopt);
    }
    defaults.setValue(UserDefaultsUserProfileStore::kNamesKey, Json("names"));
    store.saveNames("bo@x.io", {"Bo", ""});  // over a value that is not an object
    EXPECT_EQ(store.loadNames("bo@x.io"), (ProfileNames{"Bo", ""}));
}

TEST(UserProfileStore, KeyOfTheStoreIsItsOwn) {
    UserDefaultsUserProfileStore other(UserDefaults::standard(), "otherProfile");
    other.saveProfile(sampleProfile());
    EXPECT_EQ(UserDefaultsUserProfileStore().loadProfile(), std::nullopt);
    // The value under this key is an object, so reading it as a string gives none.
    EXPECT_EQ(UserDefaultsPreferenceStore().string("otherProfile"), std::nullopt);
}

}  // namespace
}  // namespace kelvra
