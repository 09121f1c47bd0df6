/*
 * Both setters keep one order: compare with the held value, assign, store, then signal. A slot
 * therefore finds the new value already held and handed to storage. loadStored() runs through the
 * same setters, so loading also writes back what it read.
 */
#include "presentation/viewmodels/shell/settings_manager.h"

#include "domain/repositories/app_settings_storage.h"
#include "domain/repositories/preference_store.h"

namespace kelvra {

SettingsManager::SettingsManager(std::shared_ptr<PreferenceStore> preferences,
                                 std::shared_ptr<AppSettingsStorage> store, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)), store_(std::move(store)) {}

void SettingsManager::setSettings(const AppSettings& settings) {
    // Compared before the assignment, because afterwards the two are equal and no change would be
    // seen.
    const bool changed = !(settings == settings_);
    settings_ = settings;
    store_->save(settings_);
    if (changed) emit settingsChanged();
}

void SettingsManager::setAppearance(AppColorScheme appearance) {
    const bool changed = appearance != appearance_;
    appearance_ = appearance;
    preferences_->setString(kAppearanceKey, std::string(toString(appearance_)));
    if (changed) emit appearanceChanged(appearance_);
}

void SettingsManager::loadStored() {
    setSettings(store_->load());
    if (const auto stored = preferences_->string(kAppearanceKey)) {
        if (const auto scheme = enumFromString<AppColorScheme>(*stored)) setAppearance(*scheme);
    }
}

}  // namespace kelvra
