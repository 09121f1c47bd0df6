#pragma once
// The signed-in accounts as the account views see them: the list kept on this computer, the
// active one, whether its session is established, and the operations the account menu and the
// profile window start. AuthManager implements it; the account views take this much of it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/account.h"
#include "presentation/viewmodels/accounts/account_service.h"

namespace kelvra {

class AccountSessions : public AccountService {
    Q_OBJECT
public:
    using Done = std::function<void()>;

    using AccountService::AccountService;

    // The listed accounts in the order they were added.
    virtual const std::vector<Account>& accounts() const = 0;
    virtual const std::optional<std::string>& activeEmail() const = 0;
    // The first listed account whose e-mail is the active one (case ignored).
    virtual std::optional<Account> activeAccount() const = 0;

    // Each `done` runs on the GUI thread when the operation has ended; none of them fails.
    virtual void switchAccount(std::string email, Done done = {}) = 0;
    virtual void logout(Done done = {}) = 0;
    virtual void logoutAccount(std::string email, Done done = {}) = 0;
    virtual void logoutAll(Done done = {}) = 0;

signals:
    void accountsChanged();
    void activeEmailChanged();
};

}  // namespace kelvra
