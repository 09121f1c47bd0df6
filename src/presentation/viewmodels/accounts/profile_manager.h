#pragma once

// The active user's local profile and about-me text, for every view. The profile lives between
// runs in the profile store; the about text only in memory (after a launch it stays empty until
// the account manager sets it from the backend's answer). GUI thread only.
//
// Names given here stay. The backend takes no names, so the names saved through update() are
// kept for the profile's account (by its e-mail lower-cased) and stand in for the backend's each
// time that account's profile is set again, until the account's names are forgotten.

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "domain/entities/user_profile.h"

namespace kelvra {

class UserProfileStore;

class ProfileManager : public QObject {
    Q_OBJECT
public:
    // Reads nothing from the store yet.
    explicit ProfileManager(std::shared_ptr<UserProfileStore> store, QObject* parent = nullptr);
    ~ProfileManager() override;

    const std::optional<UserProfile>& profile() const { return profile_; }
    const std::string& about() const { return about_; }

    // The in-memory values only; observers hear of a change only when the value differs.
    void assignProfile(std::optional<UserProfile> profile);
    void setAbout(std::string text);

    // The stored profile becomes the current one (none when nothing readable is stored). The about
    // text stays.
    void loadStoredProfile();
    // Stores the profile, then makes it and the about text current: observers see a new profile
    // only once the store holds it. The names given to its account here replace its own.
    void setProfile(const UserProfile& profile, std::string about);
    // With a profile: replaces its names and e-mail exactly as given (id, verified flag and
    // creation time stay), stores it and makes it current, and keeps the names for its account.
    // Without one: nothing at all.
    void update(const std::string& firstName, const std::string& surname, const std::string& email);
    // Removes the stored profile; no profile and an empty about text. Names given stay.
    void clear();
    // Forgets the names given to the profile of the account with this e-mail (its account left
    // this computer).
    void forgetNames(const std::string& email);

signals:
    void profileChanged();
    void aboutChanged();

private:
    std::shared_ptr<UserProfileStore> store_;
    std::optional<UserProfile> profile_;
    // The account the profile belongs to (e-mail lower-cased): names given are kept under it.
    std::optional<std::string> account_;
    std::string about_;
};

}  // namespace kelvra
