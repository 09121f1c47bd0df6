#pragma once

#include "data/services/secrets/keychain_backend.h"

namespace kelvra {

// The keychain operations over the user's Secret Service (the desktop keyring, through
// libsecret). Items are stored in the default collection with the attributes "service" and
// "account"; the value is the secret's bytes. The Secret Service has no data-protection
// keychain and no accessibility classes: both are accepted and have no effect.
//
// When no Secret Service is reachable every operation answers keychain_status::notAvailable,
// and a locked keyring that cannot be unlocked answers interactionNotAllowed. Nothing is ever
// written anywhere else.
KeychainBackend secretServiceKeychainBackend();

}  // namespace kelvra
