#pragma once

// The create-account flow's state: the form as typed, the two consents, which stage the sheet
// shows, the failure line, and whether the account request runs. Submitting sends the trimmed
// names and e-mail to the backend, which answers with a checkout page for the browser; the
// application never sends a password for a new account and signs nobody in. GUI thread only.
//
// Also the home of the application's two input rules, isValid (e-mail) and passwordError.
//
// The password and its confirmation stay in this model and in the sheet's fields only: never
// sent, logged or stored, and emptied by reset().

#include <QObject>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "presentation/tasks/task_slot.h"

namespace kelvra {

class GuestCheckout;

class RegistrationViewModel : public QObject {
    Q_OBJECT
public:
    enum class Stage { form, checkingOut, done };

    static constexpr const char* kAlreadyRegistered =
        "An account with this email already exists. Log in instead.";
    static constexpr const char* kCheckoutFailed =
        "Couldn't start checkout. Check your connection and try again.";
    static constexpr const char* kPasswordTooShort = "Password must be at least 8 characters";
    static constexpr const char* kPasswordNeedsLetterAndNumber =
        "Password must include a letter and a number";

    struct Dependencies {
        std::shared_ptr<GuestCheckout> checkout;
        QThreadPool* pool = nullptr;  // none: the global pool
    };

    explicit RegistrationViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~RegistrationViewModel() override;

    const std::string& firstName() const { return firstName_; }
    const std::string& surname() const { return surname_; }
    const std::string& email() const { return email_; }
    const std::string& password() const { return password_; }
    const std::string& confirmPassword() const { return confirmPassword_; }
    bool ageConfirmed() const { return ageConfirmed_; }
    bool privacyAccepted() const { return privacyAccepted_; }
    Stage stage() const { return stage_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    bool isCheckingOut() const { return checkingOut_; }

    // Each setter notifies only when the value changes.
    void setFirstName(std::string value);
    void setSurname(std::string value);
    void setEmail(std::string value);
    void setPassword(std::string value);
    void setConfirmPassword(std::string value);
    void setAgeConfirmed(bool value);
    void setPrivacyAccepted(bool value);

    // Both names not blank, a valid e-mail, an acceptable password repeated exactly, both
    // consents; the stage and a running request are not looked at.
    bool canSubmit() const;
    // The done card's text, with the trimmed e-mail.
    std::string doneMessage() const;

    // Nothing unless canSubmit. Otherwise clears the message, goes to checkingOut and starts the
    // request with the trimmed names and e-mail; a request already running is cancelled.
    void submit();
    // Back to an empty form (the consents keep their values); the request is cancelled.
    void reset();
    // Stops the running request; stage and message stay. A cancelled request ends silently.
    void cancel();

    // The one e-mail rule: the text trimmed of white space and line breaks has at least one
    // character before its last "@", and after it at least four user-perceived characters that
    // contain a "." and do not begin with one.
    static bool isValid(std::string_view email);
    // Nothing when the password (as typed) has at least 8 user-perceived characters, a letter or
    // mark of any script and a decimal digit of any script; otherwise the text to show.
    static std::optional<std::string> passwordError(std::string_view password);

signals:
    void changed();

private:
    template <class T>
    void assign(T& field, T value);
    void setStage(Stage stage);
    void setCheckingOut(bool value);
    void setErrorMessage(std::optional<std::string> message);

    Dependencies deps_;
    std::string firstName_;
    std::string surname_;
    std::string email_;
    std::string password_;
    std::string confirmPassword_;
    bool ageConfirmed_ = false;
    bool privacyAccepted_ = false;
    Stage stage_ = Stage::form;
    std::optional<std::string> errorMessage_;
    bool checkingOut_ = false;
    TaskSlot request_;
};

}  // namespace kelvra
