#include "data/services/secrets/user_defaults_user_profile_store.h"

#include "shared/json_read.h"

namespace kelvra {

std::optional<UserProfile> UserDefaultsUserProfileStore::loadProfile() const {
    auto value = defaults_.value(key_);
    if (!value) return std::nullopt;
    try {
        return userProfileFromJson(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void UserDefaultsUserProfileStore::saveProfile(const UserProfile& profile) {
    Json encoded;
    try {
        encoded = toJson(profile);
    } catch (const std::exception&) {
        return;  // nothing is written when the profile cannot be encoded
    }
    defaults_.setValue(key_, encoded);
}

void UserDefaultsUserProfileStore::clearProfile() {
    defaults_.removeValue(key_);
}

}  // namespace kelvra
