#include "presentation/viewmodels/accounts/profile_manager.h"

#include <utility>

#include "domain/repositories/user_profile_store.h"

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
    assignProfile(store_->loadProfile());
}

void ProfileManager::setProfile(const UserProfile& profile, std::string about) {
    store_->saveProfile(profile);
    assignProfile(profile);
    setAbout(std::move(about));
}

void ProfileManager::update(const std::string& firstName, const std::string& surname,
                            const std::string& email) {
    if (!profile_) return;
    UserProfile changed = *profile_;
    changed.firstName = firstName;
    changed.surname = surname;
    changed.email = email;
    store_->saveProfile(changed);
    assignProfile(std::move(changed));
}

void ProfileManager::clear() {
    store_->clearProfile();
    assignProfile(std::nullopt);
    setAbout(std::string());
}

}  // namespace kelvra
