#pragma once

#include <string>

namespace kelvra {

// Hands an address to the user's default browser. Callable from any thread; returns at once and
// never reports whether a browser took it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const std::string& url) = 0;
};

}  // namespace kelvra
