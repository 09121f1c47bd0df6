#pragma once
// The profile window's state: the names of the local profile (kept on this computer across
// sessions) beside the account's e-mail address (the account's own, not edited here), the about-me
// text with its save to the backend, and the log-out and deletion of the account. The fields
// follow the profile holder: they are filled when the window appears, when another profile
// becomes current and when the about text changes. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presentation/tasks/task_slot.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class AccountAPI;
class AccountService;
class ProfileManager;

class ProfileViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kAboutLimit = 200;
    static constexpr const char* kAboutFailure = "Couldn't save — check your connection and try again.";

    struct Dependencies {
        ProfileManager& profiles;  // must outlive the model
        AccountService& accounts;  // must outlive the model
        std::shared_ptr<AccountAPI> accountAPI;
        QThreadPool* pool = nullptr;  // none: the application's global pool
    };

    explicit ProfileViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ProfileViewModel() override;

    // ---- fields
    const std::string& firstName() const { return firstName_; }
    const std::string& surname() const { return surname_; }
    const std::string& email() const { return email_; }
    void setFirstName(std::string text);
    void setSurname(std::string text);
    void setEmail(std::string text);
    // The typed names, else the profile's, else "Your profile".
    std::string displayName() const;
    // The profile's initials, "?" without a profile.
    std::string initials() const;
    // The stored e-mail under the name; none without a profile.
    std::optional<std::string> storedEmail() const;
    // A profile to keep the names in, and a first name.
    bool canSave() const;
    bool saved() const { return saved_; }
    // Trims the names into the local profile (the fields keep what was typed); "Saved" shows.
    void save();

    // ---- about me
    bool isLoggedIn() const;
    const std::string& about() const { return about_; }
    // Typed text: kept up to its first 200 user-perceived characters.
    void setAboutTyped(const std::string& text);
    std::size_t aboutLength() const;
    bool aboutOverLimit() const { return aboutLength() >= kAboutLimit; }
    bool canSaveAbout() const;
    bool aboutSaving() const { return aboutSaving_; }
    // The last about-me save of the current account succeeded; another account starts without.
    bool aboutSaved() const { return aboutSaved_; }
    const std::optional<std::string>& aboutError() const { return aboutError_; }
    // Sends the trimmed text; the backend's stored text comes back into the editor. Another account
    // becoming active starts idle while a save of the one before runs on to its end for that
    // account; its answer is dropped here and touches nothing of the new account's.
    void saveAbout();

    // ---- the account
    void logout();
    bool deleting() const { return deleting_; }
    const std::optional<std::string>& deleteError() const { return deleteError_; }
    // Deletes the account; the window closes (dismissRequested) only once it is gone. A refused or
    // failed deletion keeps the window open with the failure's own text.
    void deleteAccount();

    // Fills the fields from the current profile (nothing without one).
    void populate();

signals:
    void changed();
    // The fields or the about text were replaced from outside (the view re-reads them).
    void populated();
    void dismissRequested();

private:
    void profileMayHaveChanged();
    template <class T>
    void assign(T& field, T value);

    ProfileManager& profiles_;
    AccountService& accounts_;
    std::shared_ptr<AccountAPI> accountAPI_;

    std::string firstName_, surname_, email_;
    bool saved_ = false;
    std::string about_;
    bool aboutSaving_ = false;
    bool aboutSaved_ = false;
    std::optional<std::string> aboutError_;
    bool deleting_ = false;
    std::optional<std::string> deleteError_;
    std::optional<Uuid> shownId_;
    std::optional<std::string> shownAccount_;  // the e-mail of the profile's account, lower-cased
    std::uint64_t accountChanges_ = 0;         // so far: a save's answer is read only if none came since
    QThreadPool* pool_;
    std::unique_ptr<TaskSlot> aboutTask_;
    // Saves of accounts no longer shown, running on to their end (a newer start would stop them).
    std::vector<std::unique_ptr<TaskSlot>> leftAboutSaves_;
};

}  // namespace kelvra
