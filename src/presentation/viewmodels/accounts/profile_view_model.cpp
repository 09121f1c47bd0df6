/*
 * Backs the profile window with editable copies of the profile's names, e-mail and about text.
 * Typing changes only these copies; save() passes names to the profile manager, and saveAbout()
 * sends the text to the backend and takes the answer back. Signals from the manager lead to
 * populate(), which overwrites the copies, while profileMayHaveChanged() also separates the save
 * state of one account from the next.
 */
#include "presentation/viewmodels/accounts/profile_view_model.h"

#include <utility>

#include "domain/repositories/account_api.h"
#include "presentation/viewmodels/accounts/account_service.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "shared/text.h"

namespace kelvra {

ProfileViewModel::ProfileViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      profiles_(dependencies.profiles),
      accounts_(dependencies.accounts),
      accountAPI_(std::move(dependencies.accountAPI)),
      pool_(dependencies.pool),
      aboutTask_(std::make_unique<TaskSlot>(pool_)) {
    // Remembers which profile is current without filling the fields; that takes a call to
    // populate(). A later signal for the same id then does not count as a new profile.
    if (const auto& profile = profiles_.profile()) {
        shownId_ = profile->id;
        shownAccount_ = text::lowercased(profile->email);
    }
    connect(&profiles_, &ProfileManager::profileChanged, this, [this] { profileMayHaveChanged(); });
    connect(&profiles_, &ProfileManager::aboutChanged, this, [this] { populate(); });
    connect(&accounts_, &AccountService::loggedInChanged, this, [this] { emit changed(); });
}

ProfileViewModel::~ProfileViewModel() = default;

template <class T>
void ProfileViewModel::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
}

void ProfileViewModel::setFirstName(std::string text) {
    assign(firstName_, std::move(text));
}
void ProfileViewModel::setSurname(std::string text) {
    assign(surname_, std::move(text));
}
void ProfileViewModel::setEmail(std::string text) {
    assign(email_, std::move(text));
}

std::string ProfileViewModel::displayName() const {
    // The outer trim removes the separator when one name is missing: " Ann " and "" give "Ann "
    // and then "Ann". Two blank names give an empty text and fall through to the profile.
    std::string typed = text::trimmed(text::trimmed(firstName_) + " " + text::trimmed(surname_));
    if (!typed.empty()) return typed;
    if (const auto& profile = profiles_.profile()) return profile->firstName + " " + profile->surname;
    return "Your profile";
}

std::string ProfileViewModel::initials() const {
    if (const auto& profile = profiles_.profile()) return profile->initials();
    return "?";
}

std::optional<std::string> ProfileViewModel::storedEmail() const {
    if (const auto& profile = profiles_.profile()) return profile->email;
    return std::nullopt;
}

bool ProfileViewModel::canSave() const {
    // Without a profile nothing could be kept, so nothing is offered as saved.
    return profiles_.profile() && !text::trimmed(firstName_).empty();
}

// The profile id stays the same, so the signal raised by update() does not refill the fields and
// the typed text survives.
void ProfileViewModel::save() {
    if (!canSave()) return;
    // The address is the account's own: only the names change.
    profiles_.update(text::trimmed(firstName_), text::trimmed(surname_), profiles_.profile()->email);
    saved_ = true;
    emit changed();
}

bool ProfileViewModel::isLoggedIn() const {
    return accounts_.isLoggedIn();
}

void ProfileViewModel::setAboutTyped(const std::string& text) {
    // The limit counts graphemes, not bytes, so an accented letter or a joined emoji is never cut
    // in half. A pasted text of 205 keeps its first 200.
    std::string kept =
        text::graphemeCount(text) > kAboutLimit ? text::graphemePrefix(text, kAboutLimit) : text;
    assign(about_, std::move(kept));
}

std::size_t ProfileViewModel::aboutLength() const {
    return text::graphemeCount(about_);
}

bool ProfileViewModel::canSaveAbout() const {
    // Compares the text as typed, so a trailing blank alone already counts as a change.
    return !aboutSaving_ && about_ != profiles_.about();
}

void ProfileViewModel::saveAbout() {
    if (!canSaveAbout()) return;
    aboutSaving_ = true;
    aboutSaved_ = false;
    aboutError_.reset();
    emit changed();
    // The completion carries the value of accountChanges_ from the start. If it was 3 and another
    // account came up meanwhile, the counter is 4 and the answer is dropped.
    aboutTask_->start(
        this,
        [accountAPI = accountAPI_, text = text::trimmed(about_)](std::stop_token stop) {
            return accountAPI->updateAbout(text, stop);
        },
        [this, changes = accountChanges_](TaskResult<std::string> result) {
            // Sent for an account no longer shown: its text and its outcome are that account's, and
            // the account shown now has its own save state.
            if (changes != accountChanges_) return;
            if (result.ok()) {
                profiles_.setAbout(std::move(result).value());
                // setAbout() stays silent when the text equals the held one, so populate() may not
                // run. With "hi" held and "hi " typed, the answer "hi" changes nothing there, and
                // this line is what removes the blank from the editor.
                about_ = profiles_.about();
                aboutSaved_ = true;
            } else {
                // One text for every failure; the error itself is not shown or kept.
                aboutError_ = kAboutFailure;
            }
            aboutSaving_ = false;
            emit populated();
            emit changed();
        });
}

void ProfileViewModel::logout() {
    accounts_.logout();
}

void ProfileViewModel::deleteAccount() {
    if (deleting_) return;
    deleting_ = true;
    deleteError_.reset();
    emit changed();
    // The answer can arrive after the window and its model are gone; the QPointer then turns the
    // callback into a no-op.
    QPointer<ProfileViewModel> self(this);
    accounts_.deleteAccount([self](const std::optional<std::string>& failure) {
        if (!self) return;
        self->deleting_ = false;
        self->deleteError_ = failure;
        emit self->changed();
        if (!failure) emit self->dismissRequested();
    });
}

// Replaces unsaved typing too. Without a profile the fields keep their texts and no signal is
// sent.
void ProfileViewModel::populate() {
    const auto& profile = profiles_.profile();
    if (!profile) return;
    firstName_ = profile->firstName;
    surname_ = profile->surname;
    email_ = profile->email;
    about_ = profiles_.about();
    emit populated();
    emit changed();
}

// Two keys decide separately: the lower-cased e-mail decides whether the about-me save state
// starts afresh, the id whether the fields are refilled. A profile that differs only in its names
// changes neither, and only changed() goes out.
void ProfileViewModel::profileMayHaveChanged() {
    std::optional<Uuid> id;
    std::optional<std::string> account;
    if (const auto& profile = profiles_.profile()) {
        id = profile->id;
        account = text::lowercased(profile->email);
    }
    if (account != shownAccount_) {
        // What became of an about-me save was said of the account it was sent for, and a save
        // still under way runs on for that account alone: the new one starts idle.
        shownAccount_ = std::move(account);
        ++accountChanges_;
        if (aboutTask_->isRunning()) {
            // Finished slots are cleared out here, at the next switch that leaves a save running,
            // so the list holds just the saves still under way plus the one added now. Only
            // ownership moves; the running slot object stays where it is.
            std::erase_if(leftAboutSaves_, [](const auto& slot) { return !slot->isRunning(); });
            leftAboutSaves_.push_back(std::move(aboutTask_));
            aboutTask_ = std::make_unique<TaskSlot>(pool_);
        }
        aboutSaving_ = false;
        aboutSaved_ = false;
        aboutError_.reset();
    }
    if (id != shownId_) {
        shownId_ = id;
        populate();
    }
    emit changed();
}

}  // namespace kelvra
