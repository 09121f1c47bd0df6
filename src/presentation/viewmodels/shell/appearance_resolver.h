#pragma once

#include <QObject>

#include "domain/entities/app_color_scheme.h"

namespace kelvra {

class SettingsManager;
class SystemAppearance;

// The appearance every window shows: light or dark as chosen in the settings, or the desktop's
// preference while the choice is `system`. Follows both live; `darkAppearanceChanged` fires
// only when the outcome changes. Both sources must outlive it.
class AppearanceResolver : public QObject {
    Q_OBJECT
public:
    AppearanceResolver(const SettingsManager& settings, const SystemAppearance& system,
                       QObject* parent = nullptr);

    bool darkAppearance() const { return dark_; }

    // The appearance of a choice, given the desktop's preference.
    static bool isDark(AppColorScheme choice, bool systemPrefersDark);

signals:
    void darkAppearanceChanged(bool dark);

private:
    void update();

    const SettingsManager& settings_;
    const SystemAppearance& system_;
    bool dark_ = false;
};

}  // namespace kelvra
