#pragma once
// The signed-in accounts as the windows use them: the list kept on this computer, the active one,
// whether its session is established, and the operations the account menu, the sheets and the
// profile window start. The account manager (AuthManager) implements it. UnavailableAccounts is
// the stand-in without any account manager; the main window's placeholder account menu says its
// words.

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/account.h"

namespace kelvra {

class AccountService : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void()>;
    // Nothing on success; the failure's own text otherwise (nothing changed locally then).
    using DeleteDone = std::function<void(const std::optional<std::string>& failure)>;

    explicit AccountService(QObject* parent = nullptr) : QObject(parent) {}

    virtual bool isLoggedIn() const = 0;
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
    // Deletes the account on the server, then signs out and forgets the local profile. `done`
    // runs on the GUI thread.
    virtual void deleteAccount(DeleteDone done) = 0;

signals:
    void loggedInChanged();
    // The backend ended the active account's session by itself (after loggedInChanged): the
    // user is asked to log in again.
    void sessionExpired();
    void accountsChanged();
    void activeEmailChanged();
};

// No account at all: nobody is signed in, nothing is listed, the operations end at once, and a
// deletion fails with kNotAvailable.
class UnavailableAccounts final : public AccountService {
    Q_OBJECT
public:
    static constexpr const char* kNotAvailable = "Accounts are not available in this version yet.";
    using AccountService::AccountService;
    bool isLoggedIn() const override { return false; }
    const std::vector<Account>& accounts() const override { return none_; }
    const std::optional<std::string>& activeEmail() const override { return noEmail_; }
    std::optional<Account> activeAccount() const override { return std::nullopt; }
    void switchAccount(std::string, Done done) override { finish(done); }
    void logout(Done done) override { finish(done); }
    void logoutAccount(std::string, Done done) override { finish(done); }
    void logoutAll(Done done) override { finish(done); }
    void deleteAccount(DeleteDone done) override {
        if (done) done(std::string(kNotAvailable));
    }

private:
    static void finish(const Done& done) {
        if (done) done();
    }
    std::vector<Account> none_;
    std::optional<std::string> noEmail_;
};

}  // namespace kelvra
