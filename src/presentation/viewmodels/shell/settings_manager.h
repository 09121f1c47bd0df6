#pragma once

#include <QObject>
#include <memory>

#include "domain/entities/app_color_scheme.h"
#include "domain/entities/app_settings.h"

namespace kelvra {

class AppSettingsStorage;
class PreferenceStore;

// The one holder of the global settings record and of the appearance preference on the GUI
// thread. A setting is changed by assigning a whole record; every assignment stores it at once
// (also one equal to the held record), and observers hear of it only when it differs. The
// appearance is stored as its case name under "app.appearance" the same way. Work off the GUI
// thread gets a copy of the record with its request, taken here on the GUI thread; it neither
// reads this object nor the stored record again.
class SettingsManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kAppearanceKey = "app.appearance";

    // Holds the default record and `system` until loadStored(); reads nothing now. The record
    // is stored in `store`, the appearance through `preferences`.
    SettingsManager(std::shared_ptr<PreferenceStore> preferences, std::shared_ptr<AppSettingsStorage> store,
                    QObject* parent = nullptr);

    const AppSettings& settings() const { return settings_; }
    void setSettings(const AppSettings& settings);

    AppColorScheme appearance() const { return appearance_; }
    void setAppearance(AppColorScheme appearance);

    // The launch step: assigns the stored record (the default one when none is stored or it
    // does not decode, which stores it in its place), then the stored appearance when its text
    // names a case; any other text is left in storage and the appearance stays as it is.
    void loadStored();

signals:
    void settingsChanged();
    void appearanceChanged(kelvra::AppColorScheme appearance);

private:
    std::shared_ptr<PreferenceStore> preferences_;
    std::shared_ptr<AppSettingsStorage> store_;
    AppSettings settings_;
    AppColorScheme appearance_ = AppColorScheme::system;
};

}  // namespace kelvra
