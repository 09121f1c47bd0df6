/*
 * Runs the sign-up form: it checks the typed input, opens a guest checkout and moves the stage
 * from form to checkingOut, then to done or back to form with an error. Setters announce a change
 * only when the value differs, and the request's completion goes through the same setters. Names
 * and address are trimmed when sent, while the passwords are compared as typed and are not part of
 * the request.
 */
#include "presentation/viewmodels/accounts/registration_view_model.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/repositories/guest_checkout.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Overwrites the characters first, because clear() alone only resets the length and leaves them in
// the buffer.
void wipeRegistrationSecret(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

bool isBlank(const std::string& s) {
    return text::trimmed(s).empty();
}

}  // namespace

RegistrationViewModel::RegistrationViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)), request_(deps_.pool) {}

RegistrationViewModel::~RegistrationViewModel() {
    wipeRegistrationSecret(password_);
    wipeRegistrationSecret(confirmPassword_);
}

bool RegistrationViewModel::isValid(std::string_view email) {
    const std::string address = text::trimmed(email);
    const auto at = address.rfind('@');
    if (at == std::string::npos || at == 0) return false;
    const std::string_view domain = std::string_view(address).substr(at + 1);
    return text::graphemeCount(domain) >= 4 && domain.find('.') != std::string_view::npos &&
           domain.front() != '.';
}

// Returns the first rule broken, or nullopt for an acceptable password. Length counts graphemes,
// so "abcdefg1" just passes with eight.
std::optional<std::string> RegistrationViewModel::passwordError(std::string_view password) {
    if (text::graphemeCount(password) < 8) return std::string(kPasswordTooShort);
    bool letter = false;
    bool digit = false;
    for (const char32_t c : text::toUtf32(password)) {
        // Unicode categories let letters and decimal digits of any script count. Combining marks
        // count as letters, while number signs outside the Nd category, such as Roman numeral
        // characters, count as neither.
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
        letter = letter || (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
        digit = digit || (mask & U_GC_ND_MASK) != 0;
    }
    if (!letter || !digit) return std::string(kPasswordNeedsLetterAndNumber);
    return std::nullopt;
}

template <class T>
void RegistrationViewModel::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
}

void RegistrationViewModel::setFirstName(std::string value) {
    assign(firstName_, std::move(value));
}
void RegistrationViewModel::setSurname(std::string value) {
    assign(surname_, std::move(value));
}
void RegistrationViewModel::setEmail(std::string value) {
    assign(email_, std::move(value));
}
void RegistrationViewModel::setAgeConfirmed(bool value) {
    assign(ageConfirmed_, value);
}
void RegistrationViewModel::setPrivacyAccepted(bool value) {
    assign(privacyAccepted_, value);
}
void RegistrationViewModel::setStage(Stage stage) {
    assign(stage_, stage);
}
void RegistrationViewModel::setCheckingOut(bool value) {
    assign(checkingOut_, value);
}
void RegistrationViewModel::setErrorMessage(std::optional<std::string> message) {
    assign(errorMessage_, std::move(message));
}

// Does not use assign(), because the old password has to be overwritten before the move replaces
// its buffer.
void RegistrationViewModel::setPassword(std::string value) {
    if (value == password_) return;
    wipeRegistrationSecret(password_);
    password_ = std::move(value);
    emit changed();
}

void RegistrationViewModel::setConfirmPassword(std::string value) {
    if (value == confirmPassword_) return;
    wipeRegistrationSecret(confirmPassword_);
    confirmPassword_ = std::move(value);
    emit changed();
}

// A request under way does not matter here: submitting again replaces it.
bool RegistrationViewModel::canSubmit() const {
    return !isBlank(firstName_) && !isBlank(surname_) && isValid(email_) && !passwordError(password_) &&
           password_ == confirmPassword_ && ageConfirmed_ && privacyAccepted_;
}

std::string RegistrationViewModel::doneMessage() const {
    return "We've sent a set-password link to " + text::trimmed(email_) +
           ". Set your password, then log in \u2014 your free account is ready once your card is confirmed.";
}

void RegistrationViewModel::submit() {
    if (!canSubmit()) return;
    // The old error goes before the stage changes, since each setter signals at once and observers
    // can read the state in between.
    setErrorMessage(std::nullopt);
    setCheckingOut(true);
    setStage(Stage::checkingOut);
    // The slot drops the previous request's result and asks it to stop.
    request_.start(
        this,
        [checkout = deps_.checkout, first = text::trimmed(firstName_), last = text::trimmed(surname_),
         address = text::trimmed(email_)](std::stop_token stop) {
            return checkout->openGuestCheckout(first, last, address, std::move(stop));
        },
        [this](TaskResult<std::string> result) {
            if (result.ok()) {
                setCheckingOut(false);
                setStage(Stage::done);
                return;
            }
            std::string message = kCheckoutFailed;
            try {
                // Rethrowing is the way to get at the type inside the exception_ptr; only an
                // alreadyRegistered error gets its own text.
                std::rethrow_exception(result.error());
            } catch (const BackendError& e) {
                if (e.kind() == BackendError::Kind::alreadyRegistered) message = kAlreadyRegistered;
            } catch (...) {
                // Every other failure reads the same.
            }
            // The message is set before the stage returns to form, so the form already has it when
            // it shows again.
            setErrorMessage(std::move(message));
            setCheckingOut(false);
            setStage(Stage::form);
        });
}

// The password setters wipe the old characters. cancel() comes last and stops a request still
// running, so its result does not move the emptied form to another stage.
void RegistrationViewModel::reset() {
    setStage(Stage::form);
    setFirstName({});
    setSurname({});
    setEmail({});
    setPassword({});
    setConfirmPassword({});
    setErrorMessage(std::nullopt);
    setCheckingOut(false);
    cancel();
}

// Stops the request and clears the busy flag; the stage and the typed texts stay as they are.
void RegistrationViewModel::cancel() {
    request_.cancel();
    setCheckingOut(false);
}

}  // namespace kelvra
