#pragma once

#include <string>

#include "data/services/secrets/user_defaults.h"
#include "domain/repositories/user_profile_store.h"

namespace kelvra {

// The profile as one JSON value under a key of the user's preference database ("userProfile").
// A stored value that does not decode reads as nothing and is left in place until the next
// save or clear.
class UserDefaultsUserProfileStore final : public UserProfileStore {
public:
    static constexpr const char* kDefaultKey = "userProfile";

    explicit UserDefaultsUserProfileStore(UserDefaults defaults = UserDefaults::standard(),
                                          std::string key = kDefaultKey)
        : defaults_(std::move(defaults)), key_(std::move(key)) {}

    std::optional<UserProfile> loadProfile() const override;
    void saveProfile(const UserProfile& profile) override;
    void clearProfile() override;

    const std::string& key() const { return key_; }

private:
    UserDefaults defaults_;
    std::string key_;
};

}  // namespace kelvra
