/*
 * Builds the avatar letters from a profile's two names and converts the profile to and from JSON.
 * The two conversions mirror each other key by key, so a key renamed in one must be renamed in the
 * other or stored profiles stop decoding.
 */
#include "domain/entities/user_profile.h"

#include "shared/json_read.h"
#include "shared/text.h"

namespace kelvra {

std::string UserProfile::initials() const {
    const std::string letters =
        text::graphemePrefix(text::trimmed(firstName), 1) + text::graphemePrefix(text::trimmed(surname), 1);
    // A blank name adds nothing: " ada" with an empty surname gives "A".
    return letters.empty() ? std::string("?") : text::uppercased(letters);
}

Json toJson(const UserProfile& p) {
    Json j = Json::object();
    j["id"] = p.id.toString();
    j["firstName"] = p.firstName;
    j["surname"] = p.surname;
    j["email"] = p.email;
    j["isVerified"] = p.isVerified;
    j["createdAt"] = toReferenceSeconds(p.createdAt);
    return j;
}

UserProfile userProfileFromJson(const Json& j) {
    if (!j.is_object()) throw JsonDecodeError("a profile is a JSON object");
    UserProfile p;
    p.id = json::required<Uuid>(j, "id");
    p.firstName = json::required<std::string>(j, "firstName");
    p.surname = json::required<std::string>(j, "surname");
    p.email = json::required<std::string>(j, "email");
    p.isVerified = json::required<bool>(j, "isVerified");
    p.createdAt = json::required<TimePoint>(j, "createdAt");
    return p;
}

}  // namespace kelvra
