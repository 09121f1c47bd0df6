#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/services/secrets/keychain_backend.h"

// What the keyring module hands across its boundary. The module holds the code over libsecret
// (with GIO, GObject and what they pull in) and over PAM, so a start of the application loads
// none of them: the Secret Service is first asked by the session restore, PAM by the owner check.
// Nothing throws across the boundary.

namespace kelvra::keyring {

// Plain functions, each as the module's Secret Service backend or password check answers.
struct KeyringModule {
    // The keychain operations (see KeychainBackend), answering codes of keychain_status.
    std::int32_t (*add)(const KeychainDictionary& attributes) noexcept;
    // Puts the item's bytes into `bytes` when it answers success to a query that returns data.
    std::int32_t (*copyMatching)(const KeychainDictionary& query, std::string* bytes) noexcept;
    std::int32_t (*update)(const KeychainDictionary& query,
                           const KeychainDictionary& attributesToUpdate) noexcept;
    std::int32_t (*deleteItems)(const KeychainDictionary& query) noexcept;
    // Whether PAM's `service` accepts `password` for `user`; false on any failure.
    bool (*checkPassword)(const std::string& service, const std::string& user,
                          std::string_view password) noexcept;
};

// Raised whenever the struct above changes; a module of another version answers null.
inline constexpr int kKeyringModuleVersion = 1;
// The module's file, beside the application's executable, and its entry point.
inline constexpr std::string_view kKeyringModuleFileName = "kelvra-keyring.so";
inline constexpr const char* kKeyringModuleEntryName = "kelvra_keyring_module";

}  // namespace kelvra::keyring

extern "C" {
// The entry point's type: the module's functions (alive until the process ends), or null when
// `version` is not the one the module was built for.
using KelvraKeyringModuleEntry = const kelvra::keyring::KeyringModule* (*)(int version);
}
