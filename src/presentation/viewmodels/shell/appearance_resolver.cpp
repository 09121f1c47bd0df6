/*
 * Reduces the chosen colour scheme and the desktop's preference to one cached flag. The
 * constructor computes it once, then a change signal from either source runs update(), which
 * recomputes it from both.
 */
#include "presentation/viewmodels/shell/appearance_resolver.h"

#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/viewmodels/shell/system_appearance.h"

namespace kelvra {

AppearanceResolver::AppearanceResolver(const SettingsManager& settings, const SystemAppearance& system,
                                       QObject* parent)
    : QObject(parent), settings_(settings), system_(system) {
    // Set before the signals are connected, so the starting value is held without being announced.
    dark_ = isDark(settings_.appearance(), system_.prefersDark());
    connect(&settings_, &SettingsManager::appearanceChanged, this, &AppearanceResolver::update);
    connect(&system_, &SystemAppearance::prefersDarkChanged, this, &AppearanceResolver::update);
}

bool AppearanceResolver::isDark(AppColorScheme choice, bool systemPrefersDark) {
    switch (choice) {
        case AppColorScheme::light:
            return false;
        case AppColorScheme::dark:
            return true;
        case AppColorScheme::system:
            break;
    }
    return systemPrefersDark;
}

void AppearanceResolver::update() {
    const bool dark = isDark(settings_.appearance(), system_.prefersDark());
    // With a dark desktop, going from `system` to `dark` keeps the flag true and emits nothing.
    if (dark == dark_) return;
    dark_ = dark;
    emit darkAppearanceChanged(dark_);
}

}  // namespace kelvra
