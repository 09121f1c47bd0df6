#include "data/backend/backend_config.h"

#include <cstdlib>

namespace kelvra {

// Supplies the backend's base address, letting a non-empty environment variable take precedence
// over the address compiled in as a macro.
std::string BackendConfig::productionURL() {
    return KELVRA_BACKEND_PRODUCTION_URL;
}

std::string BackendConfig::baseURL() {
    const char* value = std::getenv(std::string(kEnvironmentVariable).c_str());
    if (value && *value) return value;
    return productionURL();
}

}  // namespace kelvra
