#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domain/repositories/authentication_evaluating.h"
#include "domain/repositories/owner_password_prompt.h"

namespace kelvra {

// The device-owner check of this computer. There is no biometric hardware to ask, so the
// biometrics policy cannot be evaluated and answers false without showing anything. The owner
// policy asks for the user's own account password through the prompt (which shows the reason)
// and checks it with PAM. Every failure, cancellation or unavailability answers false. The
// typed password is wiped from memory as soon as it has been checked.
class AuthenticationEvaluator final : public AuthenticationEvaluating {
public:
    using PasswordCheck = std::function<bool(const std::string& user, std::string_view password)>;
    using UserNameSource = std::function<std::optional<std::string>()>;

    // `check` defaults to PAM with its default service, `userName` to the user running us.
    explicit AuthenticationEvaluator(std::shared_ptr<OwnerPasswordPrompt> prompt, PasswordCheck check = {},
                                     UserNameSource userName = {});

    bool evaluate(AuthenticationPolicy policy, const std::string& reason) override;

private:
    std::shared_ptr<OwnerPasswordPrompt> prompt_;
    PasswordCheck check_;
    UserNameSource userName_;
};

}  // namespace kelvra
