#pragma once

#include "data/services/secrets/user_defaults.h"
#include "domain/entities/app_settings.h"

namespace kelvra {

// The application-wide settings as one JSON document under "appSettings" in the user's
// preference database. Safe from any thread; nothing is cached (each load reads the file).
class AppSettingsStore {
public:
    static constexpr const char* kKey = "appSettings";

    // The stored record, or the default record when none is stored or it does not decode
    // (the stored value is then left as it is until the next save). Never fails.
    static AppSettings load(const UserDefaults& defaults = UserDefaults::standard());
    // Stores the record, replacing the earlier one. Reports nothing; when the record cannot be
    // encoded nothing is stored.
    static void save(const AppSettings& settings, const UserDefaults& defaults = UserDefaults::standard());
};

}  // namespace kelvra
