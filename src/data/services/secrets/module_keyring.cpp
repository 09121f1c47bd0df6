/*
 * Opens the keyring module when one of its functions is first needed and fits its function table
 * to the keychain operations. Each operation asks the loader for the table: the first request
 * makes the attempt, later ones get the remembered outcome. A null table becomes notAvailable.
 */
#include "data/services/secrets/module_keyring.h"

#include <utility>

#include "domain/repositories/diagnostic_log.h"
#include "shared/runtime_module.h"

namespace kelvra::keyring {

namespace fs = std::filesystem;

KeyringModuleLoader::KeyringModuleLoader(fs::path modulePath) : modulePath_(std::move(modulePath)) {}

fs::path KeyringModuleLoader::besideExecutable() {
    return kelvra::besideExecutable(kKeyringModuleFileName);
}

std::shared_ptr<KeyringModuleLoader> KeyringModuleLoader::beside() {
    // Initialised once even with several threads, so callers share one loader and its single
    // attempt.
    static const auto loader = std::make_shared<KeyringModuleLoader>(besideExecutable());
    return loader;
}

void KeyringModuleLoader::reportTo(std::shared_ptr<DiagnosticLog> log) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
}

const KeyringModule* KeyringModuleLoader::module() {
    std::shared_ptr<DiagnosticLog> log;
    std::string error;
    {
        std::lock_guard lock(mutex_);
        if (tried_) return module_;
        // Set before opening, so a failure is remembered as well. Threads that arrive meanwhile
        // wait on the mutex and then get the same outcome.
        tried_ = true;
        try {
            module_ = &openRuntimeModule<const KeyringModule>(
                modulePath_, kKeyringModuleEntryName, kKeyringModuleVersion,
                "The keyring and password check could not be loaded");
            return module_;
        } catch (const RuntimeModuleUnavailable& e) {
            loadError_ = e.what();
        }
        // Copied out so that the log is written after the mutex is released; a slow log does not
        // hold up other callers.
        log = log_;
        error = loadError_;
    }
    if (log) log->log(LogLevel::error, LogCategory::app, error, std::nullopt);
    return nullptr;
}

std::string KeyringModuleLoader::loadError() const {
    std::lock_guard lock(mutex_);
    return loadError_;
}

KeychainBackend moduleKeychainBackend(std::shared_ptr<KeyringModuleLoader> loader) {
    using keychain_status::notAvailable;
    KeychainBackend backend;
    // Each operation captures its own shared pointer, which keeps the loader alive as long as the
    // backend or a copy of it exists.
    backend.add = [loader](const KeychainDictionary& attributes, std::any*) {
        const KeyringModule* module = loader->module();
        return module ? module->add(attributes) : notAvailable;
    };
    backend.copyMatching = [loader](const KeychainDictionary& query, std::any* result) {
        const KeyringModule* module = loader->module();
        if (!module) return notAvailable;
        std::string bytes;
        const std::int32_t status = module->copyMatching(query, &bytes);
        // Wraps the plain bytes again as KeychainData, the only type the key store accepts as item
        // data.
        if (status == keychain_status::success && query.returnData && result)
            *result = KeychainData{std::move(bytes)};
        return status;
    };
    backend.update = [loader](const KeychainDictionary& query, const KeychainDictionary& change) {
        const KeyringModule* module = loader->module();
        return module ? module->update(query, change) : notAvailable;
    };
    backend.deleteItems = [loader](const KeychainDictionary& query) {
        const KeyringModule* module = loader->module();
        return module ? module->deleteItems(query) : notAvailable;
    };
    return backend;
}

}  // namespace kelvra::keyring
