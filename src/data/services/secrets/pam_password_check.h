#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/services/secrets/module_keyring.h"

namespace kelvra {

// Checks a user's password with PAM (authentication only; no session, no account change),
// through the keyring module, which opens on the first check. The password reaches PAM only
// through its conversation; it is never logged and no copy of it outlives the call. Blocks while
// PAM works (a failed attempt may be delayed by the service's own rules). Without the module
// every check fails, as it does when PAM itself is unavailable.
class PamPasswordCheck {
public:
    // The PAM service whose rules apply; "login" unless KELVRA_PAM_SERVICE names another.
    static std::string defaultService();

    explicit PamPasswordCheck(
        std::string service = defaultService(),
        std::shared_ptr<keyring::KeyringModuleLoader> module = keyring::KeyringModuleLoader::beside())
        : service_(std::move(service)), module_(std::move(module)) {}

    bool operator()(const std::string& user, std::string_view password) const;

    const std::string& service() const { return service_; }

    // The login name of the user running the program; nothing when it cannot be found.
    static std::optional<std::string> currentUserName();

private:
    std::string service_;
    std::shared_ptr<keyring::KeyringModuleLoader> module_;
};

}  // namespace kelvra
