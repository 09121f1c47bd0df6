#pragma once

// What a successful log-in gives: the two tokens of the new session and the account's profile.
// The caller stores the tokens (in the key store, never in a file or a log).

#include <iosfwd>
#include <string>

#include "domain/entities/remote_profile.h"

namespace kelvra {

struct LoginResult {
    std::string accessToken;
    std::string refreshToken;
    RemoteProfile profile;

    bool operator==(const LoginResult&) const = default;
};

// Test output shows the profile; the tokens only as their lengths.
void PrintTo(const LoginResult& result, std::ostream* os);

}  // namespace kelvra
