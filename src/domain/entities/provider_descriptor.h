#pragma once

#include <string>

namespace kelvra {

// One row of the provider list in the settings.
struct ProviderDescriptor {
    std::string id;
    std::string displayName;
    // The provider needs the user's own API key.
    bool requiresAPIKey = false;
    // A key is stored for it (always true when no key is needed).
    bool hasConfiguredKey = false;

    friend bool operator==(const ProviderDescriptor&, const ProviderDescriptor&) = default;
};

}  // namespace kelvra
