/*
 * Builds the account menu as plain data and turns the user's choices into calls on the account
 * service. Signals from that service and from the profile manager arrive in the constructor's
 * connections and leave as changed(), after which a listener rebuilds the menu from entries(). The
 * consultant state takes its own path: a key comparison decides whether to ask, a pool task asks,
 * and setConsultant stores the answer for entries() to read. Logging out takes two steps, a stored
 * target and then its confirmation, so asking alone changes no account.
 */
#include "presentation/viewmodels/accounts/user_menu_model.h"

#include <utility>

#include "presentation/viewmodels/accounts/account_service.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Leaves the kind, the enabled flag and the e-mail at their defaults; callers set the last two
// afterwards where an entry needs them.
UserMenuModel::Entry item(QString text, QString objectName, UserMenuModel::Command command,
                          bool destructive = false) {
    UserMenuModel::Entry e;
    e.text = std::move(text);
    e.objectName = std::move(objectName);
    e.command = command;
    e.destructive = destructive;
    return e;
}

UserMenuModel::Entry divider() {
    UserMenuModel::Entry e;
    e.kind = UserMenuModel::Entry::Kind::divider;
    return e;
}

}  // namespace

UserMenuModel::UserMenuModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      accounts_(dependencies.accounts),
      reviewer_(std::move(dependencies.reviewer)),
      profiles_(dependencies.profiles),
      check_(dependencies.pool) {
    auto follow = [this] {
        // The key is compared first, so when a session has ended the consultant state is already
        // reset by the time listeners rebuild on the signal below. That signal is still needed for
        // changes that leave the key alone, such as another account being added.
        keyMayHaveChanged();
        emit changed();
    };
    connect(&accounts_, &AccountService::accountsChanged, this, follow);
    connect(&accounts_, &AccountService::activeEmailChanged, this, follow);
    connect(&accounts_, &AccountService::loggedInChanged, this, follow);
    // Profile names are not part of the check's key, so a profile change only asks for a redraw
    // and starts no new check.
    if (profiles_) connect(profiles_, &ProfileManager::profileChanged, this, &UserMenuModel::changed);
}

// Works on a copy of the account, so the local names affect what is shown and never the service's
// own list. Without a profile, or with one for another e-mail, the account comes back as the
// service gave it.
std::optional<Account> UserMenuModel::shownActive() const {
    std::optional<Account> active = accounts_.activeAccount();
    if (!active || !profiles_) return active;
    const auto& profile = profiles_->profile();
    if (profile && sameEmail(profile->email, active->email)) {
        active->firstName = profile->firstName;
        active->surname = profile->surname;
    }
    return active;
}

UserMenuModel::~UserMenuModel() = default;

QString UserMenuModel::accountTitle(const Account& account, bool active) {
    // Trimming removes the space that joining leaves when either name is empty.
    const std::string name = text::trimmed(account.firstName + " " + account.surname);
    return (active ? QStringLiteral("✓ ") : QString()) + QString::fromStdString(name) +
           QStringLiteral(" — ") + QString::fromStdString(account.email);
}

QString UserMenuModel::pendingReviewsTitle() const {
    if (reviewTodoCount_ < 1) return QStringLiteral("Pending reviews…");
    return QStringLiteral("Pending reviews (%1)…").arg(reviewTodoCount_);
}

std::vector<UserMenuModel::Entry> UserMenuModel::entries() const {
    using C = Command;
    std::vector<Entry> out;
    const auto& accounts = accounts_.accounts();
    // With no accounts the menu is a short fixed one, and nothing below has to handle an empty
    // list.
    if (accounts.empty()) {
        out.push_back(
            item(QStringLiteral("Register…"), QStringLiteral("user-menu-register"), C::registerAccount));
        out.push_back(item(QStringLiteral("Log in…"), QStringLiteral("user-menu-login"), C::login));
        out.push_back(divider());
        out.push_back(item(QStringLiteral("Settings…"), QString(), C::settings));
        return out;
    }
    const auto active = shownActive();
    // An account can be listed and active without an established session; the menu then offers
    // "Log in…" and hides the discussions and reviews.
    const bool loggedIn = accounts_.isLoggedIn();
    for (const Account& account : accounts) {
        const bool isActive = active && sameEmail(account.email, active->email);
        Entry menu;
        menu.kind = Entry::Kind::submenu;
        // Dereferencing the active account is sound here because isActive is true only when there
        // is one.
        menu.text = accountTitle(isActive ? *active : account, isActive);
        menu.objectName = QStringLiteral("user-menu-account-") + QString::fromStdString(account.email);
        menu.email = account.email;
        Entry choose = isActive ? item(QStringLiteral("Active"), QString(), C::none)
                                : item(QStringLiteral("Switch to this account"), QString(), C::switchAccount);
        choose.enabled = !isActive;
        // The e-mail is repeated on the child entries because each carries its own command and
        // must name the account it acts on.
        choose.email = account.email;
        menu.children.push_back(std::move(choose));
        menu.children.push_back(divider());
        Entry logout =
            item(QStringLiteral("Log out"),
                 QStringLiteral("user-menu-account-logout-") + QString::fromStdString(account.email),
                 C::logoutAccount, true);
        logout.email = account.email;
        menu.children.push_back(std::move(logout));
        out.push_back(std::move(menu));
    }
    out.push_back(item(QStringLiteral("Add account…"), QStringLiteral("user-menu-add-account"), C::login));
    if (accounts.size() >= 2)
        out.push_back(item(QStringLiteral("Log out of all"), QStringLiteral("user-menu-logout-all"),
                           C::logoutAll, true));
    out.push_back(divider());
    out.push_back(item(QStringLiteral("Profile…"), QStringLiteral("user-menu-profile"), C::profile));
    if (loggedIn)
        out.push_back(item(QStringLiteral("My Discussions…"), QStringLiteral("user-menu-my-discussions"),
                           C::myDiscussions));
    if (loggedIn && isReviewer_)
        out.push_back(
            item(pendingReviewsTitle(), QStringLiteral("user-menu-pending-reviews"), C::pendingReviews));
    if (loggedIn)
        out.push_back(item(QStringLiteral("Log out"), QStringLiteral("user-menu-logout"), C::logout));
    else
        out.push_back(item(QStringLiteral("Log in…"), QStringLiteral("user-menu-login"), C::login));
    out.push_back(divider());
    out.push_back(
        item(QStringLiteral("Delete Account…"), QStringLiteral("user-menu-delete"), C::deleteAccount, true));
    out.push_back(divider());
    out.push_back(item(QStringLiteral("Settings…"), QString(), C::settings));
    return out;
}

std::optional<QString> UserMenuModel::avatarInitials() const {
    const auto active = shownActive();
    if (!active) return std::nullopt;
    return QString::fromStdString(active->initials());
}

QString UserMenuModel::accessibleName() const {
    const auto active = shownActive();
    if (!active) return QStringLiteral("Account");
    return QStringLiteral("Account: ") + QString::fromStdString(active->firstName) + QLatin1Char(' ') +
           QString::fromStdString(active->surname);
}

std::string UserMenuModel::checkKey() const {
    const auto& email = accounts_.activeEmail();
    return (email ? *email : std::string("-")) + "|" + (accounts_.isLoggedIn() ? "true" : "false");
}

// Records the key before running, so a later signal with the same key starts nothing. Each call
// runs the check again, even for an unchanged key.
void UserMenuModel::appeared() {
    appeared_ = true;
    lastKey_ = checkKey();
    runCheck();
}

void UserMenuModel::keyMayHaveChanged() {
    if (!appeared_) return;
    std::string key = checkKey();
    // Several signals can report one account change; comparing keys such as "-|false" lets only a
    // real difference start a check.
    if (key == lastKey_) return;
    lastKey_ = std::move(key);
    runCheck();
}

void UserMenuModel::runCheck() {
    // Either query may be an empty function, and calling one would throw. The running check is
    // cancelled before the reset, so its late answer cannot undo it.
    if (!accounts_.isLoggedIn() || !reviewer_.hasReviewerProfile || !reviewer_.inboxTotals) {
        check_.cancel();
        setConsultant(false, 0);
        return;
    }
    struct Found {
        bool isReviewer = false;
        std::int64_t count = 0;
    };
    check_.start(
        this,
        [reviewer = reviewer_](std::stop_token stop) {
            Found found;
            try {
                found.isReviewer = reviewer.hasReviewerProfile(stop);
            } catch (...) {
                // Any failure counts as no consultant record: the entry is simply absent.
                if (stop.stop_requested()) throw;
                found.isReviewer = false;
            }
            if (!found.isReviewer) return found;
            const auto totals = reviewer.inboxTotals({"pending", "accepted"}, stop);
            // A status absent from the map adds nothing: pending 3 and accepted 2 give 5, pending
            // 3 alone gives 3.
            for (const char* status : {"pending", "accepted"})
                if (auto it = totals.find(status); it != totals.end()) found.count += it->second;
            return found;
        },
        [this](TaskResult<Found> result) {
            // A cancelled run leaves the state to whatever replaced it.
            if (result.cancelled()) return;
            // A failure after the profile question, such as one while counting, also hides the
            // entry.
            if (!result.ok()) return setConsultant(false, 0);
            const Found found = std::move(result).value();
            setConsultant(found.isReviewer, found.isReviewer ? found.count : 0);
        });
}

void UserMenuModel::inboxCounted(std::int64_t count) {
    // Ignored unless the check has already found a consultant, so a count alone never makes the
    // entry appear; a negative count becomes 0.
    if (isReviewer_) setConsultant(true, std::max<std::int64_t>(count, 0));
}

void UserMenuModel::setConsultant(bool isReviewer, std::int64_t count) {
    // Both values are compared, then both are stored before the signal, so a listener calling
    // entries() sees a matching pair and unchanged answers cause no redraw.
    if (isReviewer == isReviewer_ && count == reviewTodoCount_) return;
    isReviewer_ = isReviewer;
    reviewTodoCount_ = count;
    emit changed();
}

void UserMenuModel::requestLogout(LogoutTarget target) {
    logoutTarget_ = std::move(target);
}

QString UserMenuModel::logoutTitle() const {
    // Only logging out of everything has its own wording; a single account, the active one and no
    // target share the other.
    if (logoutTarget_ && logoutTarget_->kind == LogoutTarget::Kind::all)
        return QStringLiteral("Log out of all accounts?");
    return QStringLiteral("Log out?");
}

QString UserMenuModel::logoutMessage() const {
    if (logoutTarget_ && logoutTarget_->kind == LogoutTarget::Kind::all)
        return QStringLiteral(
            "You'll be signed out and every account will be removed from this computer. You can log in again "
            "anytime.");
    return QStringLiteral(
        "You'll be signed out and this account will be removed from this computer. You can log in again "
        "anytime.");
}

void UserMenuModel::confirmLogout() {
    // The target is moved out before the log-out starts, so code reacting to the log-out finds
    // none pending, and a second confirmation does nothing.
    auto target = std::exchange(logoutTarget_, std::nullopt);
    performLogout(target);
}

void UserMenuModel::cancelLogout() {
    logoutTarget_.reset();
}

void UserMenuModel::performLogout(const std::optional<LogoutTarget>& target) {
    if (!target) return;
    switch (target->kind) {
        case LogoutTarget::Kind::active:
            accounts_.logout();
            break;
        case LogoutTarget::Kind::all:
            accounts_.logoutAll();
            break;
        case LogoutTarget::Kind::account:
            accounts_.logoutAccount(target->email);
            break;
    }
}

void UserMenuModel::switchTo(const std::string& email) {
    accounts_.switchAccount(email);
}

}  // namespace kelvra
