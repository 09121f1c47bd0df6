#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/entities/account.h"

namespace kelvra {

// Where the list of signed-in accounts and the active account's address are kept between runs:
// addresses and names only, never a token. Used on the GUI thread.
class AccountListStore {
public:
    virtual ~AccountListStore() = default;

    // The list as kept; nothing when none is kept or what is kept cannot be read.
    virtual std::optional<std::vector<Account>> loadAccounts() const = 0;
    // The active address as kept; nothing when none is.
    virtual std::optional<std::string> loadActiveEmail() const = 0;
    // Keeps the list and the active address (none: no account is active).
    virtual void save(const std::vector<Account>& accounts,
                      const std::optional<std::string>& activeEmail) = 0;
};

}  // namespace kelvra
