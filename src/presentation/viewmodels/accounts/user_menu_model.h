#pragma once
// The account menu's state and rules: which entries the menu holds for the listed accounts, the
// log-out confirmation's target and texts, and whether the signed-in user is a consultant with
// reviews waiting. The menu itself only draws what entries() describes and runs what it is told.
// The active account is shown with the names of the local profile when that is its profile (the
// names given on this computer), the others with the names the backend gave.
//
// The consultant check is keyed by the active e-mail and whether its session is established. It
// runs when the menu is first shown and again whenever the key changes; a new run drops the one
// under way, so an answer for an earlier key never lands. GUI thread only.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/account.h"
#include "presentation/tasks/task_slot.h"

class QThreadPool;

namespace kelvra {

class AccountService;
class ProfileManager;

class UserMenuModel final : public QObject {
    Q_OBJECT
public:
    // What the log-out confirmation logs out.
    struct LogoutTarget {
        enum class Kind { account, active, all };
        Kind kind = Kind::active;
        std::string email;  // for `account`
        friend bool operator==(const LogoutTarget&, const LogoutTarget&) = default;
    };

    // What choosing an entry does.
    enum class Command {
        none,
        registerAccount,
        login,
        switchAccount,  // to `email`
        logoutAccount,  // asks to log out `email`
        logoutAll,      // asks to log out every account
        profile,
        myDiscussions,
        pendingReviews,
        logout,         // asks to log out the active account
        deleteAccount,  // asks to delete
        settings,
    };

    // One line of the menu: an item, a divider, or a submenu with its own lines.
    struct Entry {
        enum class Kind { item, divider, submenu };
        Kind kind = Kind::item;
        QString text;
        QString objectName;
        Command command = Command::none;
        std::string email;
        bool enabled = true;
        bool destructive = false;
        std::vector<Entry> children;
    };

    // The consultant check's questions to the backend, asked on the pool; either empty: the user
    // is never a consultant.
    struct ReviewerQueries {
        // Whether the signed-in user has a consultant record; throws on failure.
        std::function<bool(std::stop_token)> hasReviewerProfile;
        // The consultant's inbox total of each status; a failed count is 0. Never throws.
        std::function<std::map<std::string, std::int64_t>(const std::vector<std::string>& statuses,
                                                          std::stop_token)>
            inboxTotals;
    };

    struct Dependencies {
        AccountService& accounts;  // must outlive the model
        ReviewerQueries reviewer;
        QThreadPool* pool = nullptr;  // none: the application's global pool
        // The local profile (must outlive the model); none: the accounts' own names only.
        const ProfileManager* profiles = nullptr;
    };

    explicit UserMenuModel(Dependencies dependencies, QObject* parent = nullptr);
    ~UserMenuModel() override;

    // ---- the menu
    std::vector<Entry> entries() const;
    // "✓ " for the active account, the trimmed full name, " — " and the e-mail as stored.
    static QString accountTitle(const Account& account, bool active);
    QString pendingReviewsTitle() const;
    // The active account's initials; none without an active account.
    std::optional<QString> avatarInitials() const;
    // "Account: First Last", or "Account" without an active account.
    QString accessibleName() const;

    // ---- the consultant check
    bool isReviewer() const { return isReviewer_; }
    std::int64_t reviewTodoCount() const { return reviewTodoCount_; }
    // The menu is shown: runs the check, and from now on again whenever the key changes.
    void appeared();
    // The consultant's inbox, reloaded in full, counts `count` requests to answer or write (one
    // was declined, accepted or reviewed there): a consultant's entry shows that count at once.
    void inboxCounted(std::int64_t count);
    // "<active e-mail or ->|<true or false>".
    std::string checkKey() const;

    // ---- log-out and switching
    const std::optional<LogoutTarget>& logoutTarget() const { return logoutTarget_; }
    void requestLogout(LogoutTarget target);
    QString logoutTitle() const;
    QString logoutMessage() const;
    // "Log out" in the confirmation: the target is cleared, then logged out.
    void confirmLogout();
    // "Cancel" in the confirmation.
    void cancelLogout();
    // Starts exactly one account operation for the target; none: nothing.
    void performLogout(const std::optional<LogoutTarget>& target);
    void switchTo(const std::string& email);

signals:
    // The entries, avatar or label may read differently.
    void changed();

private:
    // The active account as shown: with the local profile's names when that is its profile.
    std::optional<Account> shownActive() const;
    void keyMayHaveChanged();
    void runCheck();
    void setConsultant(bool isReviewer, std::int64_t count);

    AccountService& accounts_;
    ReviewerQueries reviewer_;
    const ProfileManager* profiles_;
    bool isReviewer_ = false;
    std::int64_t reviewTodoCount_ = 0;
    std::optional<LogoutTarget> logoutTarget_;
    bool appeared_ = false;
    std::optional<std::string> lastKey_;
    TaskSlot check_;
};

}  // namespace kelvra
