#pragma once

#include "domain/repositories/browser_address_policy.h"

namespace kelvra {

// The browser's addresses judged as the guest checkout judges its page (libcurl reads them).
class CurlBrowserAddressPolicy final : public BrowserAddressPolicy {
public:
    bool isBrowsable(std::string_view url, std::string_view base) const override;
};

}  // namespace kelvra
