#pragma once

// Whether this build checks for updates. Updates are configured by two build settings, the feed's
// address and the public key that signs update archives; with either missing or empty there is no
// update check and no menu item. The check itself only reads the feed: nothing downloaded is ever
// run by the application.

#include <string>

namespace kelvra {

class UpdateController {
public:
    // Reads the build's two settings.
    UpdateController();
    UpdateController(const std::string& feedURL, const std::string& publicKey);

    bool isEnabled() const { return enabled_; }

private:
    bool enabled_ = false;
};

}  // namespace kelvra
