#include "presentation/viewmodels/shell/settings_manager.h"

#include "data/services/secrets/app_settings_store.h"
#include "domain/repositories/preference_store.h"

namespace kelvra {

SettingsManager::SettingsManager(std::shared_ptr<PreferenceStore> preferences, UserDefaults defaults,
                                 QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)), defaults_(std::move(defaults)) {}

void SettingsManager::setSettings(const AppSettings& settings) {
    const bool changed = !(settings == settings_);
    settings_ = settings;
    AppSettingsStore::save(settings_, defaults_);
    if (changed) emit settingsChanged();
}

void SettingsManager::setAppearance(AppColorScheme appearance) {
    const bool changed = appearance != appearance_;
    appearance_ = appearance;
    preferences_->setString(kAppearanceKey, std::string(toString(appearance_)));
    if (changed) emit appearanceChanged(appearance_);
}

void SettingsManager::loadStored() {
    setSettings(AppSettingsStore::load(defaults_));
    if (const auto stored = preferences_->string(kAppearanceKey)) {
        if (const auto scheme = enumFromString<AppColorScheme>(*stored)) setAppearance(*scheme);
    }
}

}  // namespace kelvra
