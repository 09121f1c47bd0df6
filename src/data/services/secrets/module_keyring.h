#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "data/services/secrets/keychain_backend.h"
#include "data/services/secrets/keyring_module_interface.h"

namespace kelvra {

class DiagnosticLog;

namespace keyring {

// The keyring module (the Secret Service and PAM), opened from one absolute path on the first
// call that needs it; opening is tried once for the loader's life. A module that does not open
// leaves module() null from there on; its error text is kept and written once to the log.
class KeyringModuleLoader {
public:
    explicit KeyringModuleLoader(std::filesystem::path modulePath);

    // The module's place beside the running executable (an absolute path); empty when the
    // executable's own path cannot be read.
    static std::filesystem::path besideExecutable();
    // One loader of the module beside the executable, for the whole process.
    static std::shared_ptr<KeyringModuleLoader> beside();

    const std::filesystem::path& modulePath() const { return modulePath_; }

    // Where a failure to open the module is recorded (as an error of the application); only a
    // failure after this call is.
    void reportTo(std::shared_ptr<DiagnosticLog> log);

    // The module's functions; null when it cannot be opened. Safe from any thread.
    const KeyringModule* module();
    // Why the module could not be opened; empty until a failed attempt.
    std::string loadError() const;

private:
    const std::filesystem::path modulePath_;
    mutable std::mutex mutex_;
    bool tried_ = false;
    const KeyringModule* module_ = nullptr;
    std::string loadError_;
    std::shared_ptr<DiagnosticLog> log_;
};

// The keychain operations of the module's Secret Service backend. The module opens on the first
// operation; without it every operation answers keychain_status::notAvailable, as the backend
// does when no Secret Service is reachable.
KeychainBackend moduleKeychainBackend(std::shared_ptr<KeyringModuleLoader> loader);

}  // namespace keyring
}  // namespace kelvra
