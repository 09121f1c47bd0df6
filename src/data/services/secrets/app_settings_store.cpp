/*
 * Loads and saves the settings record as JSON in the preference store, turning decoding and
 * encoding errors into defaults or a skipped write.
 */
#include "data/services/secrets/app_settings_store.h"

#include "shared/json_read.h"

namespace kelvra {

AppSettings AppSettingsStore::load(const UserDefaults& defaults) {
    auto stored = defaults.value(kKey);
    if (!stored) return AppSettings{};
    try {
        return AppSettings::fromJson(*stored);
    } catch (const std::exception&) {
        return AppSettings{};  // an undecodable document (bad video options included) loads as the defaults
    }
}

void AppSettingsStore::save(const AppSettings& settings, const UserDefaults& defaults) {
    Json encoded;
    try {
        encoded = settings.toJson();
    } catch (const std::exception&) {
        return;
    }
    // The write goes through a temporary copy because the parameter is const.
    UserDefaults(defaults).setValue(kKey, encoded);
}

}  // namespace kelvra
