#pragma once

// What the community shows for the signed-in user and for a failed call.

#include <exception>
#include <optional>
#include <string>

#include "domain/entities/user_profile.h"

namespace kelvra::community {

// The name new posts and comments are signed with: first name, a blank and surname, white space
// trimmed from both ends; "You" when that leaves nothing or there is no profile.
std::string authorName(const std::optional<UserProfile>& profile);
// The profile's initials; "You" when they are empty or there is no profile.
std::string authorInitials(const std::optional<UserProfile>& profile);
// The profile's e-mail address; empty without a profile.
std::string authorEmail(const std::optional<UserProfile>& profile);

// The user text of a failed backend call: a BackendError's own user message, for any other
// failure `fallback`.
std::string failureText(const std::exception_ptr& error, const std::string& fallback);
// What failed, and why when the backend said: "Couldn't refresh your discussions. database is
// down"; for any other failure `what` alone.
std::string failureSentence(const std::string& what, const std::exception_ptr& error);

}  // namespace kelvra::community
