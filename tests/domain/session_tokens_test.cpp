#include <gtest/gtest.h>

#include "domain/repositories/session_tokens.h"

namespace kelvra::test {
namespace {

// An account's tokens are kept under its address lower-cased with the full Unicode mapping, not
// case-folded and not trimmed: the keys earlier versions wrote must keep naming the same tokens.
TEST(SessionTokensTest, AddressesShareTokensWhenTheirLowerCaseIsEqual) {
    struct Row {
        const char* name;
        std::optional<std::string> a;
        std::optional<std::string> b;
        bool same;
    };
    const std::vector<Row> rows{
        {"no account twice: the older pair", std::nullopt, std::nullopt, true},
        {"an account and the older pair", "ann@x.io", std::nullopt, false},
        {"an empty address is still an account", "", std::nullopt, false},
        {"ASCII capitals", "Ann@X.IO", "ann@x.io", true},
        {"capitals beyond ASCII", "ÉVA@X.IO", "éva@x.io", true},
        {"folding would join these, lower-casing does not", "STRASSE@x.io", "straße@x.io", false},
        {"spaces are part of the address", " ann@x.io", "ann@x.io", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SessionTokens::sameKey(row.a, row.b), row.same);
        EXPECT_EQ(SessionTokens::sameKey(row.b, row.a), row.same);
    }
    EXPECT_EQ(SessionTokens::keyOf("ÉVA@X.IO"), "éva@x.io");
    EXPECT_EQ(SessionTokens::keyOf(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace kelvra::test
