#pragma once

#include <optional>

#include "domain/entities/user_profile.h"

namespace kelvra {

// The local profile of the active user. Synchronous, never failing, safe from any thread.
class UserProfileStore {
public:
    virtual ~UserProfileStore() = default;

    // The stored profile; nothing when none is stored or the stored value is not a profile.
    virtual std::optional<UserProfile> loadProfile() const = 0;
    // Stores the profile, replacing any earlier one.
    virtual void saveProfile(const UserProfile& profile) = 0;
    // Removes the stored profile.
    virtual void clearProfile() = 0;
};

}  // namespace kelvra
