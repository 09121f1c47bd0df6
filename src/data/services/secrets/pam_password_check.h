#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

// Checks a user's password with PAM (authentication only; no session, no account change).
// The password reaches PAM only through the conversation; it is never logged and no copy of it
// outlives the call. Blocks while PAM works (a failed attempt may be delayed by the service's
// own rules).
class PamPasswordCheck {
public:
    // The PAM service whose rules apply; "login" unless KELVRA_PAM_SERVICE names another.
    static std::string defaultService();

    explicit PamPasswordCheck(std::string service = defaultService()) : service_(std::move(service)) {}

    bool operator()(const std::string& user, std::string_view password) const;

    const std::string& service() const { return service_; }

    // The login name of the user running the program; nothing when it cannot be found.
    static std::optional<std::string> currentUserName();

private:
    std::string service_;
};

}  // namespace kelvra
