#pragma once

#include "domain/entities/app_settings.h"

namespace kelvra {

// Where the application-wide settings record is kept. Safe from any thread; nothing is cached
// (each load reads the store).
class AppSettingsStorage {
public:
    virtual ~AppSettingsStorage() = default;

    // The stored record, or the default record when none is stored or it does not decode (the
    // stored value is then left as it is until the next save). Never fails.
    virtual AppSettings load() const = 0;
    // Stores the record, replacing the earlier one. Reports nothing; when the record cannot be
    // encoded nothing is stored.
    virtual void save(const AppSettings& settings) = 0;
};

}  // namespace kelvra
