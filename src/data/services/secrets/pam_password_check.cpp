/*
 * Checks a user's password by passing it, with the stored service name, to the keyring module, and
 * finds the login name that belongs to the process's real user id.
 */
#include "data/services/secrets/pam_password_check.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kelvra {

std::string PamPasswordCheck::defaultService() {
    const char* configured = std::getenv("KELVRA_PAM_SERVICE");
    // A variable that is set but empty counts as unset.
    if (configured && *configured) return configured;
    return "login";
}

bool PamPasswordCheck::operator()(const std::string& user, std::string_view password) const {
    const keyring::KeyringModule* module = module_->module();
    return module && module->checkPassword(service_, user, password);
}

std::optional<std::string> PamPasswordCheck::currentUserName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when no entry matches, and then only the null result shows it.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name)
        return std::nullopt;
    return std::string(found->pw_name);
}

}  // namespace kelvra
