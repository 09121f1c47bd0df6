/*
 * Leaves the verdict to the guest checkout's own check, after wrapping the base text as a
 * BackendBaseURL.
 */
#include "data/backend/curl_browser_address_policy.h"

#include "data/backend/backend_url.h"
#include "data/backend/stripe_checkout_service.h"

namespace kelvra {

bool CurlBrowserAddressPolicy::isBrowsable(std::string_view url, std::string_view base) const {
    return StripeCheckoutService::isBrowsable(url, BackendBaseURL(base));
}

}  // namespace kelvra
