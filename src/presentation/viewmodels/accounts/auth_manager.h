#pragma once

// The signed-in accounts of the web backend: several may be signed in on this computer, one of
// them (or none) is active, and every authenticated request goes out with the active account's
// tokens. The manager logs in, switches, logs out one or all accounts, restores the session at
// launch and at every activation, and deletes the user's backend account.
//
// The account list (e-mails and names only) and the active e-mail are kept by an AccountListStore
// and follow AccountList's rules. Tokens never pass through here into a file: SessionTokens keeps
// them per account in the key store, and the manager selects the right account there before every
// token access; the backend's account calls (AccountAPI) go out for the account selected there.
// E-mails are compared after Unicode case folding and kept in their case.
//
// One key per account. An account's tokens are kept under the address the backend answers with,
// the one the list holds, whatever was typed at the log-in. What earlier versions kept under
// another key goes: a log-in clears and revokes what the typed address holds; a restore that
// finds nothing under the account's own key takes the account's session from under the address
// typed in capitals or from the older single-account slots and keeps it under its own; a log-out
// clears the capitals' key too, and the older single-account slots when no account remains. A
// log-out or a deletion also forgets the names given to the account's profile here. The key-store
// and backend steps are AccountSessionUseCase's; the manager runs them on its workers.
//
// Threads. A GUI-thread object. Its operations run one at a time, in the order they were asked
// for, each to its end, so two operations never mix one account's tokens into another's items;
// the key store and the network are used on the worker pool and the GUI thread never waits. A
// restore asked for while another restore is queued or running joins it. A revocation of a
// logged-out session's refresh token runs on the pool on its own and is never waited for.
//
// Sessions the backend ends. The token store tells the manager when the backend refused an
// account's session for good (its tokens are gone by then). When that account is the active one
// and was signed in, it turns signed out at once: the profile is cleared, the account stays
// listed and active, and sessionExpired() asks the views for a new log-in.
//
// Failures. A refused or failed log-in hands the error to its caller unchanged and leaves the
// token store on the active account. Establishing a session from stored tokens (switching, falling
// back to another account, restoring) never fails: a missing refresh token or a failed profile
// fetch leaves the account signed out. A restore clears the account's tokens only when the backend
// says the session is over (BackendError::unauthenticated); an unreachable or failing backend
// keeps them for the next try, and the account list is always kept.

#include <QObject>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/account.h"
#include "domain/entities/account_list.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/accounts/account_service.h"
#include "shared/date_time.h"

class QThreadPool;

namespace kelvra {

class AccountListStore;
class AccountSessionUseCase;
class ProfileManager;
class SessionTokens;
class UsageEventLog;
struct RemoteProfile;

class AuthManager final : public AccountService {
    Q_OBJECT
public:
    using Done = AccountService::Done;
    // Null on success; else the error the backend or the key store threw.
    using LoginDone = std::function<void(std::exception_ptr failure)>;

    struct Dependencies {
        std::shared_ptr<SessionTokens> tokens;
        // The key-store and backend steps of signing in and out, over `tokens`.
        std::shared_ptr<AccountSessionUseCase> sessions;
        ProfileManager& profileManager;                 // must outlive the manager
        std::shared_ptr<AccountListStore> accountList;  // where the account list is kept
        QThreadPool* pool = nullptr;                    // none: the application's global pool
        std::function<TimePoint()> now = {};            // the clock of new entries and profiles; none: system
        // Where sign-ins and sign-outs are recorded; none: nowhere.
        std::shared_ptr<UsageEventLog> analytics = nullptr;
    };

    // Reads nothing yet: the first restore reads the account list.
    explicit AuthManager(Dependencies dependencies, QObject* parent = nullptr);
    ~AuthManager() override;

    // ---- published state (each signal only on a real change)
    bool isLoggedIn() const override { return loggedIn_; }
    bool isBusy() const { return busy_; }
    const std::vector<Account>& accounts() const override { return list_.accounts(); }
    const std::optional<std::string>& activeEmail() const override { return list_.activeEmail(); }
    // The first listed account whose e-mail is the active one (case ignored).
    std::optional<Account> activeAccount() const override;

    ProfileManager& profileManager() const { return profiles_; }

    // ---- the hook the application sets; it runs on the GUI thread
    // After every change of the active account (see each operation), with the new e-mail or none.
    std::function<void(const std::optional<std::string>& email)> onActiveAccountChanged;

    // ---- operations; each `done` runs on the GUI thread when the operation has finished
    // Records "login", logs in with the e-mail as typed and the password, stores the tokens under
    // the e-mail the backend answers with and the backend's profile, and puts the account at the
    // end of the list as the active one. Busy meanwhile.
    void login(std::string email, std::string password, LoginDone done = {});
    // Makes a listed account active: its provisional profile at once, its session from its stored
    // tokens. An unlisted e-mail changes nothing. Busy meanwhile.
    void switchAccount(std::string email, Done done = {}) override;
    // Records "logout" and logs out the active account (with none: clears the selected tokens).
    void logout(Done done = {}) override;
    // Clears and revokes one account's tokens and drops it from the list; when it was the active
    // one, the last remaining account becomes active, or the session ends.
    void logoutAccount(std::string email, Done done = {}) override;
    // Every listed account's tokens cleared and revoked, the list empty, no session.
    void logoutAll(Done done = {}) override;
    // Reads the account list and re-establishes the active account's session from its tokens.
    void restoreSession(Done done = {});
    // Deletes the backend account of the active account, then forgets it here: no account is
    // active afterwards and the others stay listed. A failure changes nothing and its user text
    // reaches `done`.
    void deleteAccount(DeleteDone done) override;

signals:
    void busyChanged();

private:
    class SessionRelay;
    // The backend ended the session of `account` (lower-cased e-mail; none: the older
    // single-account slots).
    void backendEndedSession(const std::optional<std::string>& account);

    enum class Kind { login, switchAccount, logout, logoutAccount, logoutAll, restore, deleteAccount };
    struct Operation {
        Kind kind;
        std::function<void(Done finish)> body;
        std::vector<Done> callers;
    };

    void enqueue(Kind kind, std::function<void(Done finish)> body, Done done);
    void scheduleNext();
    void runNext();
    void finishRunning();
    Operation* pendingRestore();

    template <class Work, class Then>
    void onWorker(Work work, Then then) {
        slot_.start(this, std::move(work), std::move(then));
    }

    void setLoggedIn(bool loggedIn);
    void setBusy(bool busy);
    // The list becomes `next`; accountsChanged and then activeEmailChanged tell what changed.
    void publish(AccountList next);
    void setActiveEmail(std::optional<std::string> email);
    void removeEntries(const std::string& email);
    void announceActiveAccount(const std::optional<std::string>& email);

    void storeRemoteProfile(const RemoteProfile& remote);
    void storeProvisionalProfile(const Account& entry);
    // Fetches the selected account's profile with its stored tokens on the worker, then stores it
    // (signed in) or leaves the account signed out.
    void establishFromStoredTokens(Done then);
    void logoutAccountSteps(const std::string& email, Done finish);
    void activateRemainingOrDefault(Done then);
    void upsertAndActivate(const Account& account);
    void persistManifest();
    void loadManifest();

    TimePoint now() const;

    std::shared_ptr<SessionTokens> tokens_;
    std::shared_ptr<SessionRelay> relay_;
    std::shared_ptr<UsageEventLog> analytics_;
    ProfileManager& profiles_;
    std::shared_ptr<AccountListStore> store_;
    QThreadPool* pool_;
    std::function<TimePoint()> now_;

    bool loggedIn_ = false;
    bool busy_ = false;
    AccountList list_;

    std::deque<std::unique_ptr<Operation>> queue_;
    std::unique_ptr<Operation> running_;
    bool nextScheduled_ = false;
    // The key-store and backend steps, run on the slot's workers.
    std::shared_ptr<AccountSessionUseCase> sessions_;
    TaskSlot slot_;
};

}  // namespace kelvra
