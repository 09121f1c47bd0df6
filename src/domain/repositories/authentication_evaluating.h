#pragma once

#include <memory>
#include <string>

namespace kelvra {

// The two ways of proving that the person at the computer is its owner. The numbers are the
// policies' stable values.
enum class AuthenticationPolicy {
    // Biometrics only.
    deviceOwnerAuthenticationWithBiometrics = 1,
    // Biometrics or the account password.
    deviceOwnerAuthentication = 2,
};

// Asks whether the owner is present under one policy, showing the reason text in the prompt.
// Every evaluation stands alone. True only when the owner was authenticated: unavailability,
// cancellation and failure all answer false; nothing is thrown. May block until the user has
// answered.
class AuthenticationEvaluating {
public:
    virtual ~AuthenticationEvaluating() = default;
    virtual bool evaluate(AuthenticationPolicy policy, const std::string& reason) = 0;
};

// The device-owner check that guards a board's lock: given the reason text, whether the owner
// has been authenticated. Tests and callers inject their own.
class DeviceOwnerAuthenticator {
public:
    virtual ~DeviceOwnerAuthenticator() = default;
    virtual bool authenticate(const std::string& reason) = 0;
};

// The default check: biometrics first; when that does not authenticate, the owner policy with
// the same reason.
class PolicyDeviceOwnerAuthenticator final : public DeviceOwnerAuthenticator {
public:
    explicit PolicyDeviceOwnerAuthenticator(std::shared_ptr<AuthenticationEvaluating> evaluator)
        : evaluator_(std::move(evaluator)) {}

    bool authenticate(const std::string& reason) override {
        if (evaluator_->evaluate(AuthenticationPolicy::deviceOwnerAuthenticationWithBiometrics, reason))
            return true;
        return evaluator_->evaluate(AuthenticationPolicy::deviceOwnerAuthentication, reason);
    }

private:
    std::shared_ptr<AuthenticationEvaluating> evaluator_;
};

}  // namespace kelvra
