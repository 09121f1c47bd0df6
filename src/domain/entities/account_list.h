#pragma once

// The accounts signed in on this computer and which one of them is active, with the rules every
// change to them follows. Addresses are compared after Unicode case folding (see sameEmail) and
// kept in the case they were given.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/account.h"

namespace kelvra {

class AccountList {
public:
    AccountList() = default;
    AccountList(std::vector<Account> accounts, std::optional<std::string> activeEmail)
        : accounts_(std::move(accounts)), activeEmail_(std::move(activeEmail)) {}

    // The list as read back, with the active address kept beside it: that address when it names a
    // listed account, else the first listed account, else none.
    static AccountList restored(std::vector<Account> accounts,
                                const std::optional<std::string>& storedActive);

    // In the order they were added (a new log-in goes to the end).
    const std::vector<Account>& accounts() const { return accounts_; }
    // As it was given, which may differ in case from the listed entry's.
    const std::optional<std::string>& activeEmail() const { return activeEmail_; }
    // The first listed account whose address is the active one.
    std::optional<Account> activeAccount() const;
    std::optional<Account> find(std::string_view email) const;
    bool isActive(std::string_view email) const;
    // Whether no account but `email` is listed (also with none listed).
    bool holdsOnly(std::string_view email) const;
    // The account that becomes active when the active one leaves: the last one listed.
    std::optional<Account> successor() const;

    // A log-in or a restored session: the account's entries go and it is added at the end as the
    // active one. Whether the active account changed.
    bool addAndActivate(const Account& account);
    // Drops every entry of `email`; the active address stays as it is.
    void remove(std::string_view email);
    void setActiveEmail(std::optional<std::string> email) { activeEmail_ = std::move(email); }

    friend bool operator==(const AccountList&, const AccountList&) = default;

private:
    std::vector<Account> accounts_;
    std::optional<std::string> activeEmail_;
};

}  // namespace kelvra
