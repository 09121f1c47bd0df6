#pragma once

#include <stop_token>
#include <string>

namespace kelvra {

// Starts the creation of a free account: the backend answers with a guest checkout page, on which
// the user confirms a card, and the page is handed to the default browser. Nothing signs anybody
// in, and no password is sent.
class GuestCheckout {
public:
    virtual ~GuestCheckout() = default;

    // Asks for the page for this name and e-mail, hands it to the browser (not awaited) and
    // returns its address. Blocks; may be called from any thread. An e-mail that already has an
    // account fails with BackendError::alreadyRegistered; other failures are the backend's.
    virtual std::string openGuestCheckout(const std::string& firstName, const std::string& surname,
                                          const std::string& email, std::stop_token stop = {}) = 0;
};

}  // namespace kelvra
