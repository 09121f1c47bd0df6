/*
 * Keeps one user profile and a table of names by account in the preference database, under
 * separate keys. The profile passes through its JSON conversion on the way in and out. The names
 * table is changed by reading it whole, altering one account's entry and storing it whole again.
 */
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

std::optional<ProfileNames> UserDefaultsUserProfileStore::loadNames(const std::string& account) const {
    const auto all = defaults_.value(kNamesKey);
    if (!all || !all->is_object()) return std::nullopt;
    const auto it = all->find(account);
    if (it == all->end() || !it->is_object()) return std::nullopt;
    const auto first = it->find("firstName");
    const auto surname = it->find("surname");
    // Both names must be there as text: an entry with only "firstName" gives nothing, not a
    // half-filled pair.
    if (first == it->end() || surname == it->end() || !first->is_string() || !surname->is_string())
        return std::nullopt;
    return ProfileNames{first->get<std::string>(), surname->get<std::string>()};
}

void UserDefaultsUserProfileStore::saveNames(const std::string& account, const ProfileNames& names) {
    Json all = defaults_.value(kNamesKey).value_or(Json::object());
    // A stored value that is not an object cannot hold entries by account, so this save replaces
    // it.
    if (!all.is_object()) all = Json::object();
    Json entry = Json::object();
    entry["firstName"] = names.firstName;
    entry["surname"] = names.surname;
    all[account] = std::move(entry);
    defaults_.setValue(kNamesKey, all);
}

void UserDefaultsUserProfileStore::clearNames(const std::string& account) {
    auto all = defaults_.value(kNamesKey);
    if (!all || !all->is_object() || !all->contains(account)) return;
    all->erase(account);
    // Removing the last account's entry removes the key too, so no empty object stays behind.
    if (all->empty())
        defaults_.removeValue(kNamesKey);
    else
        defaults_.setValue(kNamesKey, *all);
}

}  // namespace kelvra
