/*
 * Stores, reads and deletes text secrets through four replaceable keychain operations, keeping the
 * texts the keychain has accepted or returned in a per-account cache. An operation on a secret
 * takes the mutex before it touches the backend, the cache or the data-protection flag; the
 * private helpers take no lock and rely on it being held. A read tries the cache first and fills
 * it from the backend, while a save goes to the backend first and to the cache last. Backend calls
 * run inside the entitlement retry, so each one is written as a callable that can run twice.
 */
#include "data/services/secrets/keychain_manager.h"

#include "data/services/secrets/module_keyring.h"
#include "domain/utilities/secret_scrubber.h"
#include "shared/text.h"

namespace kelvra {

using namespace keychain_status;

KeychainManager::KeychainManager(std::string service, KeychainAccessibility accessibility, Backend backend,
                                 bool useDataProtection)
    : service_(std::move(service)),
      accessibility_(accessibility),
      backend_(std::move(backend)),
      useDataProtection_(useDataProtection) {}

std::shared_ptr<KeychainManager> KeychainManager::secretService(
    std::string service, std::shared_ptr<keyring::KeyringModuleLoader> module) {
    // Without a given module the process-wide loader is used, so instances made this way share a
    // single attempt to open it.
    if (!module) module = keyring::KeyringModuleLoader::beside();
    return std::make_shared<KeychainManager>(std::move(service),
                                             KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                                             keyring::moduleKeychainBackend(std::move(module)), true);
}

bool KeychainManager::usesDataProtection() const {
    std::lock_guard lock(mutex_);
    return useDataProtection_;
}

KeychainDictionary KeychainManager::baseQuery(const std::string& account, bool dataProtection) const {
    KeychainDictionary q;
    q.itemClass = kKeychainClassGenericPassword;
    q.service = service_;
    q.account = account;
    q.useDataProtectionKeychain = dataProtection;
    return q;
}

// Runs `call(dataProtection)`; when it answers "missing entitlement" while the data-protection
// keychain is still in use, switches it off for good and repeats the call once without it.
template <class Call>
std::int32_t KeychainManager::withEntitlementRetry(Call&& call) {
    std::int32_t status = call(useDataProtection_);
    if (status == missingEntitlement && useDataProtection_) {
        // Cleared before the repeat, so the flag stays off even if the repeat fails. In a save
        // whose add lost data protection, the update that may follow already starts with false.
        useDataProtection_ = false;
        status = call(false);
    }
    return status;
}

void KeychainManager::saveAPIKey(const std::string& key, const std::string& account) {
    // Checked before any keychain call, so a rejected text leaves the stored item and the cache as
    // they were.
    if (!text::isValidUtf8(key)) throw KeychainError::encodingFailed();
    std::lock_guard lock(mutex_);

    std::int32_t status = withEntitlementRetry([&](bool dataProtection) {
        KeychainDictionary attributes = baseQuery(account, dataProtection);
        attributes.valueData = key;
        attributes.accessible = accessibility_;
        return backend_.add(attributes, nullptr);
    });
    // Saving over an existing item takes two calls: the add answers duplicateItem, then the update
    // replaces the value. The change names only the value, so no new accessibility is asked for.
    if (status == duplicateItem) {
        status = withEntitlementRetry([&](bool dataProtection) {
            KeychainDictionary change;
            change.valueData = key;
            return backend_.update(baseQuery(account, dataProtection), change);
        });
    }
    if (status != success) {
        // The keychain may still hold an older value (or none): the next read asks it rather
        // than trusting a text that was never stored.
        cache_.erase(account);
        throw KeychainError::unhandled(status);
    }
    // Only a text the keychain has accepted is served from the cache.
    cache_[account] = key;
    // From here on the secret is redacted wherever it would show (logs, error texts).
    SecretScrubber::rememberSecret(key);
}

std::optional<std::string> KeychainManager::readAPIKey(const std::string& account) {
    std::lock_guard lock(mutex_);
    return readLocked(account);
}

std::optional<std::string> KeychainManager::readLocked(const std::string& account) {
    if (auto it = cache_.find(account); it != cache_.end()) return it->second;

    std::any result;
    std::int32_t status = withEntitlementRetry([&](bool dataProtection) {
        KeychainDictionary query = baseQuery(account, dataProtection);
        query.returnData = true;
        query.matchLimitOne = true;
        // The callable may run a second time; clearing the result keeps anything left by the first
        // run from being taken for the answer.
        result.reset();
        return backend_.copyMatching(query, &result);
    });
    // Absence is not cached, so the next read asks the keychain again.
    if (status == itemNotFound) return std::nullopt;
    if (status != success) throw KeychainError::unhandled(status);

    // The pointer form of any_cast gives null for an empty or differently typed result, so success
    // without usable data ends in unexpectedData.
    const auto* data = std::any_cast<KeychainData>(&result);
    if (!data || !text::isValidUtf8(data->bytes)) throw KeychainError::unexpectedData();
    cache_[account] = data->bytes;
    SecretScrubber::rememberSecret(data->bytes);
    return data->bytes;
}

void KeychainManager::deleteAPIKey(const std::string& account) {
    std::lock_guard lock(mutex_);
    std::int32_t status = withEntitlementRetry(
        [&](bool dataProtection) { return backend_.deleteItems(baseQuery(account, dataProtection)); });
    // A missing item counts as deleted. On any other failure the exception leaves the cached text
    // in place.
    if (status != success && status != itemNotFound) throw KeychainError::unhandled(status);
    cache_.erase(account);
}

bool KeychainManager::hasAPIKey(const std::string& account) {
    try {
        std::lock_guard lock(mutex_);
        // Goes to the helper because the mutex is already held and is not recursive. A found
        // secret also lands in the cache.
        return readLocked(account).has_value();
    } catch (const KeychainError&) {
        return false;
    }
}

}  // namespace kelvra
