#pragma once

#include <optional>
#include <string>

namespace kelvra {

// The party told when the backend ends a signed-in session by itself: it refused the account's
// refresh token, or refused a request again right after a refresh. By then the account's tokens
// are gone from the key store and from memory; whoever shows the signed-in state (the account
// manager) must show the account signed out.
class SessionObserver {
public:
    virtual ~SessionObserver() = default;

    // The session of `account` ended: its address in the form the tokens are kept under (the
    // e-mail lower-cased), none for the older single-account slots. Called on the thread that
    // met the refusal, while that account's tokens can change no further: it must return at once
    // and never call back into the backend client. Never throws.
    virtual void sessionEnded(const std::optional<std::string>& account) noexcept = 0;
};

}  // namespace kelvra
