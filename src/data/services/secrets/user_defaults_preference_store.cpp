/*
 * Offers the preference database as a store of plain text values, each call passing straight
 * through to it.
 */
#include "data/services/secrets/user_defaults_preference_store.h"

#include "shared/json_read.h"

namespace kelvra {

std::optional<std::string> UserDefaultsPreferenceStore::string(const std::string& key) const {
    auto value = defaults_.value(key);
    // The type is tested first because get on a value of another type would throw.
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

void UserDefaultsPreferenceStore::setString(const std::string& key, const std::string& value) {
    defaults_.setValue(key, Json(value));
}

void UserDefaultsPreferenceStore::remove(const std::string& key) {
    defaults_.removeValue(key);
}

}  // namespace kelvra
