#pragma once
// The signed-in account as the main window uses it: whether a session is established, and the
// deletion of the account. The account manager implements it; until accounts exist,
// UnavailableAccounts stands in and says so.

#include <QObject>
#include <functional>
#include <optional>
#include <string>

namespace kelvra {

class AccountService : public QObject {
    Q_OBJECT
public:
    // Nothing on success; the failure's own text otherwise (nothing changed locally then).
    using DeleteDone = std::function<void(const std::optional<std::string>& failure)>;

    explicit AccountService(QObject* parent = nullptr) : QObject(parent) {}
    virtual bool isLoggedIn() const = 0;
    // Deletes the account on the server, then signs out and forgets the local profile. `done`
    // runs on the GUI thread.
    virtual void deleteAccount(DeleteDone done) = 0;

signals:
    void loggedInChanged();
    // The backend ended the active account's session by itself (after loggedInChanged): the
    // user is asked to log in again.
    void sessionExpired();
};

class UnavailableAccounts final : public AccountService {
    Q_OBJECT
public:
    static constexpr const char* kNotAvailable = "Accounts are not available in this version yet.";
    using AccountService::AccountService;
    bool isLoggedIn() const override { return false; }
    void deleteAccount(DeleteDone done) override {
        if (done) done(std::string(kNotAvailable));
    }
};

}  // namespace kelvra
