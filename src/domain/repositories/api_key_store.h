#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kelvra {

// Status codes of the keychain operations. Backends answer with these numbers.
namespace keychain_status {
inline constexpr std::int32_t success = 0;
// An item with these attributes already exists.
inline constexpr std::int32_t duplicateItem = -25299;
// No item matches the query.
inline constexpr std::int32_t itemNotFound = -25300;
// The data-protection keychain is not available to this program.
inline constexpr std::int32_t missingEntitlement = -34018;
// No keychain is available (here: no Secret Service is reachable).
inline constexpr std::int32_t notAvailable = -25291;
// The keychain is locked and may not be unlocked without the user.
inline constexpr std::int32_t interactionNotAllowed = -25308;
// The user cancelled the operation.
inline constexpr std::int32_t userCanceled = -128;
// A parameter of the query is wrong (for example an item class other than generic password).
inline constexpr std::int32_t param = -50;
}  // namespace keychain_status

// A failure of the secret store. It carries no user-facing text of its own: callers that show
// something choose their own words (what() is a technical description for logs).
class KeychainError : public std::runtime_error {
public:
    enum class Kind { unhandled, unexpectedData, encodingFailed };

    // The store answered with a status code the key store does not handle.
    static KeychainError unhandled(std::int32_t status) { return KeychainError(Kind::unhandled, status); }
    // The store returned no data, or data that is not UTF-8 text.
    static KeychainError unexpectedData() { return KeychainError(Kind::unexpectedData, 0); }
    // The secret cannot be encoded as UTF-8.
    static KeychainError encodingFailed() { return KeychainError(Kind::encodingFailed, 0); }

    Kind kind() const { return kind_; }
    // The backend's status code for `unhandled`; 0 otherwise.
    std::int32_t status() const { return status_; }

    friend bool operator==(const KeychainError& a, const KeychainError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_;
    }

private:
    KeychainError(Kind kind, std::int32_t status)
        : std::runtime_error(kind == Kind::unhandled        ? "keychain status " + std::to_string(status)
                             : kind == Kind::unexpectedData ? "unexpected keychain data"
                                                            : "keychain encoding failed"),
          kind_(kind),
          status_(status) {}

    Kind kind_;
    std::int32_t status_;
};

// One text secret per account name (a provider id such as "openai", or a sign-in token's
// account). Operations may block; they are safe to call from any thread.
class APIKeyStore {
public:
    virtual ~APIKeyStore() = default;

    // Stores (adds or replaces) the secret of `account`. Throws KeychainError.
    virtual void saveAPIKey(const std::string& key, const std::string& account) = 0;
    // The stored secret, or nothing when no item exists for the account. Throws KeychainError for
    // any other failure and for stored data that is not UTF-8 text.
    virtual std::optional<std::string> readAPIKey(const std::string& account) = 0;
    // Removes the secret; removing a missing one is not a failure. Throws KeychainError.
    virtual void deleteAPIKey(const std::string& account) = 0;
    // Whether a secret is stored for the account (no throw: a failure answers false).
    virtual bool hasAPIKey(const std::string& account) = 0;
};

}  // namespace kelvra
