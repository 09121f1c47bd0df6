#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace kelvra {

// A failure of the secret store. It carries no user-facing text of its own: callers that show
// something choose their own words.
class KeychainError : public std::runtime_error {
public:
    enum class Kind { unhandled, unexpectedData, encodingFailed };

    static KeychainError unhandled(int status) { return KeychainError(Kind::unhandled, status); }
    static KeychainError unexpectedData() { return KeychainError(Kind::unexpectedData, 0); }
    static KeychainError encodingFailed() { return KeychainError(Kind::encodingFailed, 0); }

    Kind kind() const { return kind_; }
    // The backend's status code for `unhandled`; 0 otherwise.
    int status() const { return status_; }

private:
    KeychainError(Kind kind, int status)
        : std::runtime_error(kind == Kind::unhandled        ? "keychain status " + std::to_string(status)
                             : kind == Kind::unexpectedData ? "unexpected keychain data"
                                                            : "keychain encoding failed"),
          kind_(kind),
          status_(status) {}

    Kind kind_;
    int status_;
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
