#pragma once

#include <gtest/gtest.h>

#include <string>

#include "data/services/secrets/keychain_manager.h"

namespace kelvra::test {

// Saving `secret`, reading and deleting the "openai" key each fail as a keyring that is not there
// does (unhandled, not available), and no key is there afterwards.
inline void expectNoKeyring(KeychainManager& keys, const std::string& secret) {
    auto expectNotAvailable = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const KeychainError& e) {
            EXPECT_EQ(e.kind(), KeychainError::Kind::unhandled);
            EXPECT_EQ(e.status(), keychain_status::notAvailable);
        }
    };
    expectNotAvailable([&] { keys.saveAPIKey(secret, "openai"); });
    expectNotAvailable([&] { keys.readAPIKey("openai"); });
    expectNotAvailable([&] { keys.deleteAPIKey("openai"); });
    EXPECT_FALSE(keys.hasAPIKey("openai"));
}

}  // namespace kelvra::test
