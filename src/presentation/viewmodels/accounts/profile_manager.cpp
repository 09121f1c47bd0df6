/*
 * Holds the current profile and about text, announces real changes, and mirrors the profile to the
 * store. Each stored change is written before the signal goes out. account_ is the key under which
 * given names are kept, and it is set together with the profile by loadStoredProfile() and
 * setProfile().
 */
#include "presentation/viewmodels/accounts/profile_manager.h"

#include <utility>

#include "domain/repositories/user_profile_store.h"
#include "shared/text.h"

namespace kelvra {

ProfileManager::ProfileManager(std::shared_ptr<UserProfileStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {}

ProfileManager::~ProfileManager() = default;

void ProfileManager::assignProfile(std::optional<UserProfile> profile) {
    if (profile == profile_) return;
    profile_ = std::move(profile);
    emit profileChanged();
}

void ProfileManager::setAbout(std::string text) {
    if (text == about_) return;
    about_ = std::move(text);
    emit aboutChanged();
}

void ProfileManager::loadStoredProfile() {
    std::optional<UserProfile> stored = store_->loadProfile();
    // Read the e-mail before stored is moved from on the next line.
    account_ = stored ? std::optional<std::string>(text::lowercased(stored->email)) : std::nullopt;
    assignProfile(std::move(stored));
}

void ProfileManager::setProfile(const UserProfile& profile, std::string about) {
    account_ = text::lowercased(profile.email);
    UserProfile shown = profile;
    if (auto names = store_->loadNames(*account_)) {
        shown.firstName = std::move(names->firstName);
        shown.surname = std::move(names->surname);
    }
    store_->saveProfile(shown);
    // Observers of this signal still read the previous about text; setAbout() follows with its own
    // signal if the text differs.
    assignProfile(std::move(shown));
    setAbout(std::move(about));
}

void ProfileManager::update(const std::string& firstName, const std::string& surname,
                            const std::string& email) {
    if (!profile_) return;
    // Work on a copy: the arguments may refer into profile_ itself, as the e-mail from
    // ProfileViewModel::save() does, and assignProfile() needs the old value to detect the change.
    UserProfile changed = *profile_;
    changed.firstName = firstName;
    changed.surname = surname;
    changed.email = email;
    store_->saveProfile(changed);
    if (account_) store_->saveNames(*account_, ProfileNames{firstName, surname});
    assignProfile(std::move(changed));
}

void ProfileManager::clear() {
    store_->clearProfile();
    account_.reset();
    assignProfile(std::nullopt);
    setAbout(std::string());
}

void ProfileManager::forgetNames(const std::string& email) {
    store_->clearNames(text::lowercased(email));
}

}  // namespace kelvra
