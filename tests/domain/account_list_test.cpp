#include <gtest/gtest.h>

#include "domain/entities/account_list.h"

namespace kelvra::test {
namespace {

Account account(std::string email, std::string firstName = "A") {
    return Account{
        .email = std::move(email), .firstName = std::move(firstName), .surname = "B", .addedAt = {}};
}

std::vector<std::string> emails(const AccountList& list) {
    std::vector<std::string> out;
    for (const auto& a : list.accounts()) out.push_back(a.email);
    return out;
}

// At launch the stored active address wins when it names a listed account (in any case, and kept
// as stored); otherwise the first listed account is active, and none when none is listed.
TEST(AccountListTest, ARestoredListKeepsAListedActiveAddressElseTheFirst) {
    struct Row {
        const char* name;
        std::vector<std::string> listed;
        std::optional<std::string> storedActive;
        std::optional<std::string> active;
    };
    const std::vector<Row> rows{
        {"listed", {"ann@x.io", "bob@x.io"}, "bob@x.io", "bob@x.io"},
        {"listed in capitals", {"ann@x.io", "bob@x.io"}, "BOB@X.IO", "BOB@X.IO"},
        {"case-folded, not lower-cased", {"ann@x.io", "straße@x.io"}, "STRASSE@X.IO", "STRASSE@X.IO"},
        {"not listed", {"ann@x.io", "bob@x.io"}, "cat@x.io", "ann@x.io"},
        {"none stored", {"ann@x.io"}, std::nullopt, "ann@x.io"},
        {"nothing listed", {}, "ann@x.io", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Account> accounts;
        for (const auto& e : row.listed) accounts.push_back(account(e));
        const AccountList list = AccountList::restored(accounts, row.storedActive);
        EXPECT_EQ(list.accounts(), accounts);
        EXPECT_EQ(list.activeEmail(), row.active);
        if (row.active) {
            ASSERT_TRUE(list.activeAccount());
            EXPECT_TRUE(sameEmail(list.activeAccount()->email, *row.active));
        } else {
            EXPECT_FALSE(list.activeAccount());
        }
    }
}

// A log-in replaces the account's entries however they are spelt, goes to the end, becomes active
// and says whether the active account changed.
TEST(AccountListTest, ALogInReplacesTheAccountsEntriesAndBecomesActive) {
    AccountList list({account("Ann@X.io", "Old"), account("bob@x.io")}, "bob@x.io");

    EXPECT_TRUE(list.addAndActivate(account("ann@x.io", "New")));
    EXPECT_EQ(emails(list), (std::vector<std::string>{"bob@x.io", "ann@x.io"}));
    EXPECT_EQ(list.activeEmail(), "ann@x.io");
    EXPECT_EQ(list.activeAccount()->firstName, "New");

    // The same account again, typed in capitals: still active, so no change of account.
    EXPECT_FALSE(list.addAndActivate(account("ANN@X.IO", "Newer")));
    EXPECT_EQ(emails(list), (std::vector<std::string>{"bob@x.io", "ANN@X.IO"}));
    EXPECT_EQ(list.activeEmail(), "ANN@X.IO");
}

// Leaving: every entry of the address goes whatever its case, the active address stays as it is,
// and the account that takes over is the last one listed.
TEST(AccountListTest, RemovingAnAccountDropsEveryEntryAndTheLastListedTakesOver) {
    AccountList list({account("ann@x.io"), account("bob@x.io"), account("ANN@x.io"), account("cat@x.io")},
                     "Ann@X.io");
    EXPECT_TRUE(list.isActive("ANN@X.IO"));
    EXPECT_FALSE(list.holdsOnly("ann@x.io"));

    list.remove("aNN@x.IO");
    EXPECT_EQ(emails(list), (std::vector<std::string>{"bob@x.io", "cat@x.io"}));
    EXPECT_EQ(list.activeEmail(), "Ann@X.io");
    EXPECT_FALSE(list.activeAccount());
    EXPECT_EQ(list.successor()->email, "cat@x.io");

    list.remove("cat@x.io");
    EXPECT_TRUE(list.holdsOnly("BOB@x.io"));
    list.remove("bob@x.io");
    EXPECT_TRUE(list.holdsOnly("anyone@x.io"));
    EXPECT_FALSE(list.successor());
    EXPECT_FALSE(list.find("bob@x.io"));
}

}  // namespace
}  // namespace kelvra::test
