/*
 * Keeps the signed-in accounts in order beside the address of the active one. Lookups and removals
 * go through sameEmail, so spellings that differ only in case mean one account. The active address
 * is held separately from the list, and removing an account leaves it set, so the caller has to
 * choose the next one.
 */
#include "domain/entities/account_list.h"

#include <algorithm>

namespace kelvra {

AccountList AccountList::restored(std::vector<Account> accounts,
                                  const std::optional<std::string>& storedActive) {
    // Built without an active address first, so that find() can check the stored one against the
    // list.
    AccountList list(std::move(accounts), std::nullopt);
    if (storedActive && list.find(*storedActive)) {
        list.activeEmail_ = storedActive;
    } else if (!list.accounts_.empty()) {
        list.activeEmail_ = list.accounts_.front().email;
    }
    return list;
}

std::optional<Account> AccountList::activeAccount() const {
    if (!activeEmail_) return std::nullopt;
    return find(*activeEmail_);
}

std::optional<Account> AccountList::find(std::string_view email) const {
    const auto entry = std::find_if(accounts_.begin(), accounts_.end(),
                                    [&](const Account& a) { return sameEmail(a.email, email); });
    if (entry == accounts_.end()) return std::nullopt;
    return *entry;
}

bool AccountList::isActive(std::string_view email) const {
    return activeEmail_ && sameEmail(*activeEmail_, email);
}

bool AccountList::holdsOnly(std::string_view email) const {
    return std::all_of(accounts_.begin(), accounts_.end(),
                       [&](const Account& a) { return sameEmail(a.email, email); });
}

std::optional<Account> AccountList::successor() const {
    if (accounts_.empty()) return std::nullopt;
    return accounts_.back();
}

bool AccountList::addAndActivate(const Account& account) {
    // Read before activeEmail_ is replaced below. Logging in again to the active account, even in
    // another letter case, returns false.
    const bool wasActive = isActive(account.email);
    remove(account.email);
    accounts_.push_back(account);
    activeEmail_ = account.email;
    return !wasActive;
}

void AccountList::remove(std::string_view email) {
    std::erase_if(accounts_, [&](const Account& a) { return sameEmail(a.email, email); });
}

}  // namespace kelvra
