/*
 * Reduces the feed address and public key, fixed when the program is compiled, to one flag that is
 * true only when both are non-empty.
 */
#include "app/shell/update_controller.h"

#ifndef KELVRA_UPDATE_FEED_URL
#define KELVRA_UPDATE_FEED_URL ""
#endif
#ifndef KELVRA_UPDATE_PUBLIC_KEY
#define KELVRA_UPDATE_PUBLIC_KEY ""
#endif

namespace kelvra {

UpdateController::UpdateController() : UpdateController(KELVRA_UPDATE_FEED_URL, KELVRA_UPDATE_PUBLIC_KEY) {}

UpdateController::UpdateController(const std::string& feedURL, const std::string& publicKey)
    : enabled_(!feedURL.empty() && !publicKey.empty()) {}

}  // namespace kelvra
