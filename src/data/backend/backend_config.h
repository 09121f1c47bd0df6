#pragma once

#include <string>
#include <string_view>

namespace kelvra {

// Where the web backend is.
struct BackendConfig {
    BackendConfig() = delete;

    static constexpr std::string_view kEnvironmentVariable = "KELVRA_BACKEND_URL";

    // The service's website: https and the host, no path, no trailing slash (a build setting,
    // KELVRA_BACKEND_PRODUCTION_URL).
    static std::string productionURL();
    // The base of every request path: $KELVRA_BACKEND_URL when set and not empty (a local fake or
    // a staging deployment), otherwise productionURL(). Read from the environment at each call.
    static std::string baseURL();
};

}  // namespace kelvra
