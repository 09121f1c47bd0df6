#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "domain/repositories/guest_checkout.h"

namespace kelvra {

class BackendAPIClient;
class BackendBaseURL;
class UrlOpener;

// Starts the creation of a free account: the backend answers with the address of a guest
// checkout page, on which the user confirms a card; the page is handed to the default browser.
// Nothing here signs anybody in, and no password is ever sent.
class StripeCheckoutService : public GuestCheckout {
public:
    StripeCheckoutService(std::shared_ptr<BackendAPIClient> client, std::shared_ptr<UrlOpener> opener);

    // POST api/stripe/checkout/guest {plan: "free", email, firstName, surname} (texts as given, keys
    // in that order) without "Authorization" and without a token refresh; time-out 60 s. Blocks.
    //  - 409 (the e-mail already has an account) → BackendError::alreadyRegistered;
    //  - 2xx → the answer's "url": missing or not text → JsonDecodeError; not an address the
    //    browser may be given (see isBrowsable) → BackendError::decoding;
    //  - 429 → rateLimited(text); any other status → server(status, text);
    //  - transfer failures as BackendAPIClient::sendTransport throws them.
    // On success the page goes to the opener (not awaited) and its address is returned.
    std::string openGuestCheckout(const std::string& firstName, const std::string& surname,
                                  const std::string& email, std::stop_token stop = {}) override;

    // Whether `url` may be handed to the desktop, which dispatches on its scheme: an absolute
    // https address with a host, or plain http when the backend itself is on this computer (the
    // test servers). Never file:, javascript:, custom schemes or relative addresses.
    static bool isBrowsable(std::string_view url, const BackendBaseURL& base);

private:
    std::shared_ptr<BackendAPIClient> client_;
    std::shared_ptr<UrlOpener> opener_;
};

}  // namespace kelvra
