#pragma once

// The active user's local profile.

#include <string>

#include "shared/date_time.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace kelvra {

struct UserProfile {
    Uuid id;
    std::string firstName;
    std::string surname;
    std::string email;
    bool isVerified = false;
    TimePoint createdAt;

    bool operator==(const UserProfile&) const = default;

    // The avatar letters: the first user-perceived character of each name with white space and
    // line breaks trimmed from both ends, first name's before surname's, upper-cased together
    // (Unicode default mapping); "?" when neither name has one.
    std::string initials() const;
};

// A JSON object with exactly the keys "id" (upper-case text), "firstName", "surname", "email",
// "isVerified" and "createdAt" (seconds since 2001-01-01 UTC), in this order.
Json toJson(const UserProfile& profile);
// Strict: every one of the six keys is required with its type. Throws JsonDecodeError.
UserProfile userProfileFromJson(const Json& json);

}  // namespace kelvra
