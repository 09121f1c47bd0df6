#pragma once

#include <optional>
#include <string>

#include "domain/entities/user_profile.h"

namespace kelvra {

// The first name and surname the user gave an account's profile on this computer (the backend
// takes no names): they stand in for the backend's names whenever that account's session is
// established again.
struct ProfileNames {
    std::string firstName;
    std::string surname;
    friend bool operator==(const ProfileNames&, const ProfileNames&) = default;
};

// The local profile of the active user, and the names given to each account's profile here.
// Synchronous, never failing, safe from any thread.
class UserProfileStore {
public:
    virtual ~UserProfileStore() = default;

    // The stored profile; nothing when none is stored or the stored value is not a profile.
    virtual std::optional<UserProfile> loadProfile() const = 0;
    // Stores the profile, replacing any earlier one.
    virtual void saveProfile(const UserProfile& profile) = 0;
    // Removes the stored profile.
    virtual void clearProfile() = 0;

    // The names given to the profile of `account` (its e-mail lower-cased); nothing when none
    // were given or what is stored cannot be read.
    virtual std::optional<ProfileNames> loadNames(const std::string& account) const = 0;
    // Keeps the names of `account`, replacing earlier ones; other accounts' names stay.
    virtual void saveNames(const std::string& account, const ProfileNames& names) = 0;
    // Forgets the names of `account`.
    virtual void clearNames(const std::string& account) = 0;
};

}  // namespace kelvra
