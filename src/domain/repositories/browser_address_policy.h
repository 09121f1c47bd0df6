#pragma once

#include <string_view>

namespace kelvra {

// Which addresses may be handed to the desktop's browser, which dispatches on their scheme.
class BrowserAddressPolicy {
public:
    virtual ~BrowserAddressPolicy() = default;

    // An absolute https address with a host, or plain http when `base` (the service's own address)
    // is usable and on this computer (the test servers). Never file:, javascript:, custom schemes
    // or relative addresses. Safe to call from any thread.
    virtual bool isBrowsable(std::string_view url, std::string_view base) const = 0;
};

}  // namespace kelvra
