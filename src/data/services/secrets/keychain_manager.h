#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "data/services/secrets/keychain_backend.h"
#include "domain/repositories/api_key_store.h"

namespace kelvra {

namespace keyring {
class KeyringModuleLoader;
}

// Keeps one text secret per account name within one keychain service, as generic-password
// items of the keychain behind `Backend`, with an in-memory cache of the texts seen in this
// run. Operations run one at a time per instance (a save and a read of the same account are
// ordered); they block while the keychain answers.
//
// When the keychain answers "missing entitlement" to a query that asks for the data-protection
// keychain, the call is repeated once without it, and the instance stays without it for the
// rest of its life.
class KeychainManager final : public APIKeyStore {
public:
    using Backend = KeychainBackend;

    // Services of the two stores the application keeps.
    static constexpr const char* kAuthService = "com.ostravell.kelvra.auth";
    static constexpr const char* kAPIKeysService = "com.ostravell.kelvra.apikeys";

    KeychainManager(std::string service, KeychainAccessibility accessibility, Backend backend,
                    bool useDataProtection = true);

    // An instance over the user's Secret Service, with the accessibility "after first unlock,
    // this device only" and the data-protection keychain asked for. The Secret Service is reached
    // through the keyring module of `module` (by default the one beside the executable).
    static std::shared_ptr<KeychainManager> secretService(
        std::string service, std::shared_ptr<keyring::KeyringModuleLoader> module = {});

    void saveAPIKey(const std::string& key, const std::string& account) override;
    std::optional<std::string> readAPIKey(const std::string& account) override;
    void deleteAPIKey(const std::string& account) override;
    // Whether a secret can be read for the account; any failure answers false.
    bool hasAPIKey(const std::string& account) override;

    const std::string& service() const { return service_; }
    KeychainAccessibility accessibility() const { return accessibility_; }
    bool usesDataProtection() const;

    // The base query of an account: generic password, this service, the account, and the
    // data-protection flag when asked for.
    KeychainDictionary baseQuery(const std::string& account, bool dataProtection) const;

private:
    template <class Call>
    std::int32_t withEntitlementRetry(Call&& call);
    std::optional<std::string> readLocked(const std::string& account);

    const std::string service_;
    const KeychainAccessibility accessibility_;
    const Backend backend_;

    mutable std::mutex mutex_;
    bool useDataProtection_;
    std::map<std::string, std::string> cache_;
};

}  // namespace kelvra
