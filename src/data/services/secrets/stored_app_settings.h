#pragma once

#include <utility>

#include "data/services/secrets/app_settings_store.h"
#include "data/services/secrets/user_defaults.h"
#include "domain/repositories/app_settings_storage.h"

namespace kelvra {

// The settings record kept under "appSettings" in one preference database (AppSettingsStore).
class StoredAppSettings final : public AppSettingsStorage {
public:
    explicit StoredAppSettings(UserDefaults defaults) : defaults_(std::move(defaults)) {}

    AppSettings load() const override { return AppSettingsStore::load(defaults_); }
    void save(const AppSettings& settings) override { AppSettingsStore::save(settings, defaults_); }

private:
    UserDefaults defaults_;
};

}  // namespace kelvra
