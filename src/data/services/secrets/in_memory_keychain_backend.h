#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "data/services/secrets/keychain_backend.h"

namespace kelvra {

// A keychain held in memory, the tests' stand-in for the Secret Service one (the application
// never makes one): generic-password
// items keyed by service and account, answering the same status codes as the real one. The
// data-protection flag is accepted and has no effect. Safe to use from any thread.
class InMemoryKeychainBackend {
public:
    InMemoryKeychainBackend();

    // The four operations over this keychain (they keep it alive).
    KeychainBackend backend() const;

    // The stored bytes of an item, for inspection.
    std::optional<std::string> item(const std::string& service, const std::string& account) const;
    std::size_t itemCount() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::map<std::pair<std::string, std::string>, std::string> items;
    };
    std::shared_ptr<State> state_;
};

}  // namespace kelvra
