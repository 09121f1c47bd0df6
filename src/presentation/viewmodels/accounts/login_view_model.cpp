/*
 * Holds what the log-in sheet shows and turns a submit into either a log-in or a request for a
 * password reset, depending on the mode. Both paths clear the old messages, set busy, start their
 * work and release busy once it has ended, and submit ignores further calls meanwhile. The log-in
 * goes through a function in the dependencies and may outlast the model, while the reset runs in
 * the model's own task slot. Views learn of new state through the one changed() signal.
 */
#include "presentation/viewmodels/accounts/login_view_model.h"

#include <QPointer>
#include <algorithm>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/repositories/account_api.h"
#include "presentation/viewmodels/accounts/registration_view_model.h"
#include "shared/json.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// The fill has to come first: after clear() the range is empty and nothing would be overwritten.
void wipeLoginSecret(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

}  // namespace

LoginViewModel::LoginViewModel(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), reset_(deps_.pool) {}

LoginViewModel::~LoginViewModel() {
    wipeLoginSecret(password_);
}

// A password of blanks alone counts as missing, yet the trimming is for this test only: login()
// passes the password on exactly as typed. A reset needs just the address.
bool LoginViewModel::canSubmit() const {
    if (!RegistrationViewModel::isValid(email_)) return false;
    return mode_ == Mode::resetPassword || !text::trimmed(password_).empty();
}

void LoginViewModel::setEmail(std::string email) {
    if (email == email_) return;
    email_ = std::move(email);
    emit changed();
}

void LoginViewModel::setPassword(std::string password) {
    if (password == password_) return;
    // Done before the assignment, which may release or reuse the old buffer.
    wipeLoginSecret(password_);
    password_ = std::move(password);
    emit changed();
}

void LoginViewModel::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit changed();
}

// Error and note are set together, so one replaces the other with a single changed(); passing none
// for both clears them.
void LoginViewModel::setMessages(std::optional<std::string> error, std::optional<std::string> note) {
    if (error == errorMessage_ && note == statusNote_) return;
    errorMessage_ = std::move(error);
    statusNote_ = std::move(note);
    emit changed();
}

void LoginViewModel::switchMode(Mode mode) {
    // Old messages go even when the mode stays the same.
    setMessages(std::nullopt, std::nullopt);
    if (mode == mode_) return;
    mode_ = mode;
    emit changed();
}

void LoginViewModel::submit() {
    if (busy_ || !canSubmit()) return;
    if (mode_ == Mode::resetPassword) return resetPassword();
    login();
}

// An exception_ptr can only be examined by throwing it again, and it must not be null. Handlers
// are tried from the top, so the one for std::exception has to stay below the specific types.
std::string LoginViewModel::loginFailureMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError& e) {
        switch (e.kind()) {
            case BackendError::Kind::rateLimited:
                return e.boundedMessage().empty() ? kTooManyAttempts : e.userMessage();
            case BackendError::Kind::server:
                // Only status 401 is read as wrong credentials; a 503, for example, shows the
                // error's own text.
                return e.status() == 401 ? kInvalidCredentials : e.userMessage();
            case BackendError::Kind::network:
                return kNoConnection;
            case BackendError::Kind::notVerified:
                return kNotVerified;
            default:
                return e.userMessage();
        }
    } catch (const JsonDecodeError&) {
        // An answer that could not be read (the session's or the profile's): the parser's own
        // words are not the user's to read.
        return BackendError::decoding().userMessage();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Something went wrong. Try again.";
    }
}

void LoginViewModel::login() {
    setMessages(std::nullopt, std::nullopt);
    setBusy(true);
    // The log-in runs on in the account manager when the sheet closes first: the account is
    // signed in and onComplete runs all the same; only this model's own state is left alone then.
    QPointer<LoginViewModel> self(this);
    // The callback holds its own copy of onComplete, as deps_ goes away with the model.
    deps_.login(text::trimmed(email_), password_,
                [self, onComplete = deps_.onComplete](std::exception_ptr failure) {
                    if (!failure) {
                        // onComplete may close the sheet and destroy this model, which is why self
                        // is tested only after it.
                        if (onComplete) onComplete();
                        if (self) self->setBusy(false);
                        return;
                    }
                    if (!self) return;
                    self->setMessages(loginFailureMessage(failure), std::nullopt);
                    self->setBusy(false);
                });
}

void LoginViewModel::resetPassword() {
    setMessages(std::nullopt, std::nullopt);
    const std::string address = text::trimmed(email_);
    if (!RegistrationViewModel::isValid(address)) return setMessages(kInvalidAddress, std::nullopt);
    setBusy(true);
    reset_.start(
        this,
        [accountAPI = deps_.accountAPI, address](std::stop_token stop) {
            accountAPI->forgotPassword(address, stop);
        },
        [this](TaskResult<void> result) {
            if (result.ok()) {
                setMessages(std::nullopt, std::string(kResetSent));
            } else {
                // The general text stands unless the backend reports too many attempts; a lost
                // connection, for instance, shows this one.
                std::string message = kResetFailed;
                try {
                    std::rethrow_exception(result.error());
                } catch (const BackendError& e) {
                    if (e.kind() == BackendError::Kind::rateLimited)
                        message =
                            e.boundedMessage().empty() ? std::string(kTooManyAttempts) : e.userMessage();
                } catch (...) {
                    // Every other failure reads the same.
                }
                setMessages(std::move(message), std::nullopt);
            }
            setBusy(false);
        });
}

}  // namespace kelvra
