#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kelvra {

class SessionObserver;

// The signed-in accounts' tokens and which account the backend's requests go out for. Each
// account keeps one access and one refresh token in the key store under its key: the address
// lower-cased (full Unicode mapping, nothing trimmed); with no account selected the older
// single-account pair is used. Tokens never reach a file, a log or an error's text.
//
// Every operation may be called from any thread; the token operations block on the key store and
// act on the account selected when they are called.
class SessionTokens {
public:
    virtual ~SessionTokens() = default;

    // The key the tokens of `email` are kept under (none: the older single-account pair).
    static std::optional<std::string> keyOf(const std::optional<std::string>& email);
    // Whether two addresses share one pair of tokens.
    static bool sameKey(const std::optional<std::string>& a, const std::optional<std::string>& b) {
        return keyOf(a) == keyOf(b);
    }

    // Who is told when the backend ends a session by itself; none: nobody.
    virtual void setSessionObserver(std::shared_ptr<SessionObserver> observer) = 0;

    // The account whose tokens the requests use from now on, its address as given (case kept);
    // none for the older pair. Other accounts' tokens stay.
    virtual void setActiveAccount(std::optional<std::string> email) = 0;
    virtual std::optional<std::string> activeAccountEmail() const = 0;

    // Stores both tokens of the selected account. Throws the key store's failure.
    virtual void setTokens(const std::string& access, const std::string& refresh) = 0;
    // Forgets both tokens of the selected account; key-store failures are ignored. Tells nobody.
    virtual void clearTokens() noexcept = 0;
    // The selected account's token; nothing when there is none or the key store fails.
    virtual std::optional<std::string> readAccess() = 0;
    virtual std::optional<std::string> readRefresh() = 0;
};

}  // namespace kelvra
