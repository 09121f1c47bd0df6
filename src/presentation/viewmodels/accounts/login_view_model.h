#pragma once

// The log-in sheet's state: two modes on one card (log in, reset password), the typed address and
// password, one green note and one red error line, and whether a request is under way. Logging in
// goes through the account manager; a reset asks the backend to mail a link. GUI thread only.
//
// The password stays in this model and in the sheet's field only: it is never trimmed, logged or
// shown, goes out in the log-in request alone and is wiped when the model goes (with the sheet).

#include <QObject>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "presentation/tasks/task_slot.h"

namespace kelvra {

class AccountAPI;

class LoginViewModel : public QObject {
    Q_OBJECT
public:
    enum class Mode { login, resetPassword };

    static constexpr const char* kInvalidCredentials = "Invalid email or password.";
    static constexpr const char* kTooManyAttempts = "Too many attempts. Try again in a minute.";
    static constexpr const char* kNoConnection =
        "Couldn't reach the server. Check your connection and try again.";
    static constexpr const char* kNotVerified = "Please confirm your email before logging in.";
    static constexpr const char* kInvalidAddress = "Enter a valid email address.";
    static constexpr const char* kResetSent = "Check your email for a password reset link.";
    static constexpr const char* kResetFailed = "Couldn't reach the server. Try again.";

    using LoginDone = std::function<void(std::exception_ptr failure)>;
    struct Dependencies {
        // The account manager's log-in; `done` gets null on success. It must call `done` even
        // when this model is gone by then.
        std::function<void(std::string email, std::string password, LoginDone done)> login;
        // The accounts the reset request goes to.
        std::shared_ptr<AccountAPI> accountAPI;
        // After a successful log-in; runs also when the sheet was closed meanwhile.
        std::function<void()> onComplete;
        QThreadPool* pool = nullptr;
    };

    explicit LoginViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~LoginViewModel() override;

    Mode mode() const { return mode_; }
    const std::string& email() const { return email_; }
    const std::string& password() const { return password_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::optional<std::string>& statusNote() const { return statusNote_; }
    bool isBusy() const { return busy_; }
    // Whether the address (and in log-in mode a password that is not only blanks) may be sent;
    // busy or not.
    bool canSubmit() const;

    void setEmail(std::string email);
    void setPassword(std::string password);
    // Clears both messages, then changes the mode; the typed texts stay.
    void switchMode(Mode mode);

    // The submit button: nothing while busy or while the input may not be sent.
    void submit();
    void login();
    void resetPassword();

    // The message a failed log-in shows.
    static std::string loginFailureMessage(const std::exception_ptr& failure);

signals:
    void changed();

private:
    void setBusy(bool busy);
    void setMessages(std::optional<std::string> error, std::optional<std::string> note);

    Dependencies deps_;
    Mode mode_ = Mode::login;
    std::string email_;
    std::string password_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> statusNote_;
    bool busy_ = false;
    TaskSlot reset_;
};

}  // namespace kelvra
