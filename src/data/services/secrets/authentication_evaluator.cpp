#include "data/services/secrets/authentication_evaluator.h"

#include <cstring>

#include "data/services/secrets/pam_password_check.h"

namespace kelvra {

namespace {

// Wipes a password's characters when it goes out of scope.
struct WipeOnExit {
    std::string& text;
    ~WipeOnExit() {
        if (!text.empty()) ::explicit_bzero(text.data(), text.size());
        text.clear();
    }
};

}  // namespace

AuthenticationEvaluator::AuthenticationEvaluator(std::shared_ptr<OwnerPasswordPrompt> prompt,
                                                 PasswordCheck check, UserNameSource userName)
    : prompt_(std::move(prompt)),
      check_(check ? std::move(check) : PasswordCheck(PamPasswordCheck())),
      userName_(userName ? std::move(userName) : UserNameSource(&PamPasswordCheck::currentUserName)) {}

bool AuthenticationEvaluator::evaluate(AuthenticationPolicy policy, const std::string& reason) {
    try {
        // Whether the policy can be evaluated here: no biometrics exist; the password needs a
        // prompt and a known user.
        if (policy != AuthenticationPolicy::deviceOwnerAuthentication) return false;
        if (!prompt_) return false;
        const std::optional<std::string> user = userName_();
        if (!user || user->empty()) return false;

        std::optional<std::string> typed = prompt_->askPassword(reason);
        if (!typed) return false;  // cancelled
        std::string& password = *typed;
        WipeOnExit wipe{password};
        if (password.empty()) return false;
        return check_(*user, password);
    } catch (...) {
        // any failure of the check refuses: access is never granted on an error
        return false;
    }
}

}  // namespace kelvra
