/*
 * Offers the Secret Service backend and the PAM password check as a table of plain functions,
 * reached through one C entry point. A caller with the matching version gets the table's address;
 * the keychain functions then forward to one shared backend object. Exceptions are caught on this
 * side and become a status code or false.
 */
#include <any>
#include <utility>

#include "data/services/secrets/keyring_module/pam_authentication.h"
#include "data/services/secrets/keyring_module/secret_service_keychain_backend.h"
#include "data/services/secrets/keyring_module_interface.h"

namespace kelvra::keyring {

namespace {

const KeychainBackend& secretService() {
    // Built by the first keychain call rather than at load. That call runs inside the guard, so a
    // failure to build it becomes a status too, and the next call tries again.
    static const KeychainBackend backend = secretServiceKeychainBackend();
    return backend;
}

// Nothing is thrown across the boundary: a failure of this side (memory) answers as a keychain
// that cannot be reached.
template <class Call>
std::int32_t guarded(Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        return keychain_status::notAvailable;
    }
}

std::int32_t add(const KeychainDictionary& attributes) noexcept {
    return guarded([&] { return secretService().add(attributes, nullptr); });
}

std::int32_t copyMatching(const KeychainDictionary& query, std::string* bytes) noexcept {
    return guarded([&] {
        std::any result;
        const std::int32_t status = secretService().copyMatching(query, &result);
        // Only the string crosses the boundary, not the std::any. When the result holds no
        // KeychainData, `bytes` is left untouched.
        if (auto* data = std::any_cast<KeychainData>(&result); data && bytes) *bytes = std::move(data->bytes);
        return status;
    });
}

std::int32_t update(const KeychainDictionary& query, const KeychainDictionary& change) noexcept {
    return guarded([&] { return secretService().update(query, change); });
}

std::int32_t deleteItems(const KeychainDictionary& query) noexcept {
    return guarded([&] { return secretService().deleteItems(query); });
}

bool checkPassword(const std::string& service, const std::string& user, std::string_view password) noexcept {
    try {
        return pam::authenticate(service, user, password);
    } catch (...) {
        return false;
    }
}

// The order must follow the struct's members: add and deleteItems have the same signature, so
// swapping them would still compile.
constexpr KeyringModule kModule{add, copyMatching, update, deleteItems, checkPassword};

}  // namespace

}  // namespace kelvra::keyring

// The module's one entry point: null for an application of another interface version.
extern "C" __attribute__((visibility("default"))) const kelvra::keyring::KeyringModule* kelvra_keyring_module(
    int version) {
    return version == kelvra::keyring::kKeyringModuleVersion ? &kelvra::keyring::kModule : nullptr;
}
