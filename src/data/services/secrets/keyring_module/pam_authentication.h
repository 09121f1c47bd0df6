#pragma once

#include <string>
#include <string_view>

namespace kelvra::pam {

// Checks a user's password with PAM's `service` (authentication only; no session, no account
// change). The password reaches PAM only through the conversation; it is never logged and no copy
// of it outlives the call. Blocks while PAM works (a failed attempt may be delayed by the
// service's own rules). False for an empty user, a password with a NUL and any PAM failure.
bool authenticate(const std::string& service, const std::string& user, std::string_view password);

}  // namespace kelvra::pam
