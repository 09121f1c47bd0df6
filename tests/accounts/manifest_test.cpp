// The account list's stored form: compact JSON of four required keys per entry, read back exactly,
// and refused whole when any part of it is not that.

#include <gtest/gtest.h>

#include "domain/entities/account.h"

namespace kelvra::test {
namespace {

// The expected text is written out in full, so a change of key order, spacing or number format
// fails here even while the encoder and decoder still agree with each other.
TEST(AccountManifest, RoundTripsCompactTextInListOrder) {
    // The second entry carries letters outside ASCII, an empty surname and a negative time. Both
    // times are exact in binary, so the decoded list can be compared with plain equality.
    const std::vector<Account> accounts{
        {.email = "Ann@x.io",
         .firstName = "Ann",
         .surname = "Bee",
         .addedAt = fromReferenceSeconds(700000000.25)},
        {.email = "ÅSA@x.se", .firstName = "Åsa", .surname = "", .addedAt = fromReferenceSeconds(-5.0)},
    };
    const std::string text = encodeAccountManifest(accounts);
    EXPECT_EQ(text, R"([{"email":"Ann@x.io","firstName":"Ann","surname":"Bee","addedAt":700000000.25},)"
                    R"({"email":"ÅSA@x.se","firstName":"Åsa","surname":"","addedAt":-5.0}])");
    EXPECT_EQ(decodeAccountManifest(text), accounts);
    EXPECT_EQ(encodeAccountManifest({}), "[]");
    EXPECT_EQ(decodeAccountManifest("[]"), std::vector<Account>{});
}

TEST(AccountManifest, AnythingButAListOfWholeEntriesIsRefused) {
    // Valid as a list element, so the row that passes it bare fails only because the enclosing
    // array is absent.
    const std::string entry = R"({"email":"a@x.io","firstName":"A","surname":"B","addedAt":1})";
    struct Row {
        const char* name;
        std::string text;
    };
    // The 200 nested brackets are well-formed JSON, so that row is not refused for its syntax. The
    // row with one good entry shows that no partial list comes back.
    const std::vector<Row> rows{
        {"not JSON", "[{"},
        {"empty text", ""},
        {"an object", entry},
        {"an array of numbers", "[1,2,3]"},
        {"addedAt as text", R"([{"email":"a@x.io","firstName":"A","surname":"B","addedAt":"1"}])"},
        {"a key missing", R"([{"email":"a@x.io","firstName":"A","addedAt":1}])"},
        {"a null name", R"([{"email":"a@x.io","firstName":null,"surname":"B","addedAt":1}])"},
        {"one good entry and one bad", "[" + entry + ",{}]"},
        {"nested beyond any entry", std::string(200, '[') + std::string(200, ']')},
        {"trailing text", "[]x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Refusal is nullopt, which stays distinct from the empty list that "[]" decodes to.
        EXPECT_EQ(decodeAccountManifest(row.text), std::nullopt);
    }
    // Extra keys are no reason to lose the accounts.
    EXPECT_EQ(decodeAccountManifest(R"([{"email":"a@x.io","firstName":"A","surname":"B","addedAt":1,"x":0}])")
                  ->size(),
              1u);
}

TEST(AccountManifest, EmailsCompareByCaseFolding) {
    EXPECT_TRUE(sameEmail("ÅSA@x.se", "åsa@X.SE"));
    // Folding turns ß into ss, so these match although their lengths differ; lowercasing letter by
    // letter would not get there.
    EXPECT_TRUE(sameEmail("STRASSE@x.de", "straße@x.de"));
    EXPECT_FALSE(sameEmail("ann@x.io", "ann@x.io "));
    EXPECT_FALSE(sameEmail("ann@x.io", "anne@x.io"));
}

}  // namespace
}  // namespace kelvra::test
