#pragma once

#include <string>

#include "data/services/secrets/user_defaults.h"
#include "domain/repositories/user_profile_store.h"

namespace kelvra {

// The profile as one JSON value under a key of the user's preference database ("userProfile").
// A stored value that does not decode reads as nothing and is left in place until the next
// save or clear. The names given to accounts' profiles are one JSON object under
// "sv.profile.names", from each account to {"firstName", "surname"}.
class UserDefaultsUserProfileStore final : public UserProfileStore {
public:
    static constexpr const char* kDefaultKey = "userProfile";
    static constexpr const char* kNamesKey = "sv.profile.names";

    explicit UserDefaultsUserProfileStore(UserDefaults defaults = UserDefaults::standard(),
                                          std::string key = kDefaultKey)
        : defaults_(std::move(defaults)), key_(std::move(key)) {}

    std::optional<UserProfile> loadProfile() const override;
    void saveProfile(const UserProfile& profile) override;
    void clearProfile() override;
    std::optional<ProfileNames> loadNames(const std::string& account) const override;
    void saveNames(const std::string& account, const ProfileNames& names) override;
    void clearNames(const std::string& account) override;

    const std::string& key() const { return key_; }

private:
    UserDefaults defaults_;
    std::string key_;
};

}  // namespace kelvra
