#pragma once

#include <functional>
#include <string>

namespace kelvra {

// Hands an address to the user's default browser. Callable from any thread; returns at once.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Does not report whether a browser took the address.
    virtual void open(const std::string& url) = 0;
    // The same, then `answered` on the GUI thread with whether a browser could be started for it
    // (false: none, and the caller tells the user). By default: open() and true.
    virtual void openReporting(const std::string& url, std::function<void(bool opened)> answered) {
        open(url);
        if (answered) answered(true);
    }
};

}  // namespace kelvra
