/*
 * Runs everything the user can ask of the account list (log-in, switch, log-out, restore,
 * deletion) as queued operations on the manager's own thread. A public call wraps its steps in a
 * body; runNext starts one body, the body sends key-store and backend work to the slot, and the
 * continuation brings token store, profile, signed-in flag and list into line before it calls
 * finish. That call is what releases the queue, so a path through a body that left it out would
 * hold up all later operations. A session ended by the backend is handled outside the queue,
 * through the relay.
 */
#include "presentation/viewmodels/accounts/auth_manager.h"

#include <QMetaObject>
#include <QThreadPool>
#include <algorithm>
#include <mutex>
#include <utility>

#include "domain/entities/remote_profile.h"
#include "domain/entities/user_profile.h"
#include "domain/repositories/account_list_store.h"
#include "domain/repositories/session_observer.h"
#include "domain/repositories/session_tokens.h"
#include "domain/repositories/usage_event_log.h"
#include "domain/usecases/account_session_use_case.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// A null log means that nothing is recorded. The callers run on workers and hold their own shared
// pointer to the log, so they do not reach into the manager for it.
void record(const std::shared_ptr<UsageEventLog>& analytics, AnalyticsEvent event) {
    if (analytics) analytics->log(event);
}

}  // namespace

// Carries the token store's word that a session ended from whatever thread met the refusal to the
// manager's thread; after the manager has gone it carries nothing.
class AuthManager::SessionRelay final : public SessionObserver {
public:
    explicit SessionRelay(AuthManager* manager) : manager_(manager) {}

    // May run on any thread. The lock is held across both the check and the posting, so the
    // manager cannot be detached between them. The call is queued with the manager as its context:
    // the refusing thread does not run manager code, and Qt drops the call if the manager is
    // destroyed before it is delivered.
    void sessionEnded(const std::optional<std::string>& account) noexcept override {
        std::lock_guard lock(mutex_);
        if (!manager_) return;
        // The method is noexcept, so an exception leaving it would end the program.
        try {
            QMetaObject::invokeMethod(
                manager_, [manager = manager_, account] { manager->backendEndedSession(account); },
                Qt::QueuedConnection);
        } catch (...) {
            // Out of memory while posting: the next restore finds the account signed out.
        }
    }

    // Waits for a sessionEnded that is under way; once this returns, later notices find no manager
    // and post nothing.
    void detach() {
        std::lock_guard lock(mutex_);
        manager_ = nullptr;
    }

private:
    // Guards manager_, which is read on the thread that met the refusal and cleared from the
    // manager's destructor.
    std::mutex mutex_;
    AuthManager* manager_;
};

// Members are initialised in the order the header declares them, not in the order written here:
// pool_ has to stay declared before slot_, which is built from it. The token store must not be
// null, as the body calls it straight away.
AuthManager::AuthManager(Dependencies deps, QObject* parent)
    : AccountService(parent),
      tokens_(std::move(deps.tokens)),
      analytics_(std::move(deps.analytics)),
      profiles_(deps.profileManager),
      store_(std::move(deps.accountList)),
      pool_(deps.pool ? deps.pool : QThreadPool::globalInstance()),
      now_(std::move(deps.now)),
      sessions_(std::move(deps.sessions)),
      slot_(pool_) {
    relay_ = std::make_shared<SessionRelay>(this);
    tokens_->setSessionObserver(relay_);
}

// The destructor's body runs before the members are destroyed, so the relay is cut off while the
// manager is still whole.
AuthManager::~AuthManager() {
    relay_->detach();
}

void AuthManager::backendEndedSession(const std::optional<std::string>& account) {
    // Only the active account's session is on show; another account finds its tokens gone when
    // it is next switched to.
    const auto& activeEmail = list_.activeEmail();
    // The relay hands over a lower-cased address, so the active one is lowered before comparing.
    // With an active e-mail, a notice without an account does not match; without an active e-mail,
    // only such a notice does.
    const bool active = activeEmail ? account == text::lowercased(*activeEmail) : !account;
    // The notice was queued, so a switch or log-out may have happened since it was sent; what
    // counts is the state now. The signed-in check also makes a second notice for the same session
    // silent.
    if (!active || !loggedIn_) return;
    setLoggedIn(false);
    profiles_.clear();
    emit sessionExpired();
}

std::optional<Account> AuthManager::activeAccount() const {
    return list_.activeAccount();
}

TimePoint AuthManager::now() const {
    return now_ ? now_() : std::chrono::system_clock::now();
}

// ---- the queue

void AuthManager::enqueue(Kind kind, std::function<void(Done finish)> body, Done done) {
    auto operation = std::make_unique<Operation>(Operation{kind, std::move(body), {}});
    // Log-in and deletion pass no callback here, because theirs take a result; their bodies call
    // it themselves just before finish.
    if (done) operation->callers.push_back(std::move(done));
    queue_.push_back(std::move(operation));
    scheduleNext();
}

void AuthManager::scheduleNext() {
    // Always through the event loop: the caller returns first, and a long run of operations that
    // finish at once never nests.
    if (nextScheduled_) return;
    // At most one start is pending. Three operations asked for in a row post one event; the second
    // and third are started by finishRunning as their predecessors end.
    nextScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before runNext, because a body may finish at once, as a switch to an
            // unlisted account does. finishRunning then schedules the next start from inside this
            // call, and a flag still set would swallow that and stall the queue.
            nextScheduled_ = false;
            runNext();
        },
        Qt::QueuedConnection);
}

// Does nothing while an operation is running; the end of that operation schedules another start.
void AuthManager::runNext() {
    if (running_ || queue_.empty()) return;
    // The operation has to be in running_ before its body is called, since finishRunning looks for
    // it there and the body may finish before it returns.
    running_ = std::move(queue_.front());
    queue_.pop_front();
    running_->body([this] { finishRunning(); });
}

void AuthManager::finishRunning() {
    // Emptying running_ first means that a callback asking for a restore does not join the one
    // that has just ended, whose callers are already being told, but queues a new one.
    std::unique_ptr<Operation> finished = std::move(running_);
    // A finish that comes when nothing is running is ignored.
    if (!finished) return;
    // This only posts an event, so the callers below hear of the end before the next body starts,
    // unless one of them spins the event loop.
    scheduleNext();
    for (auto& done : finished->callers)
        if (done) done();
}

// Looks at the running operation first, then at the queue. The operation stays owned by running_
// or queue_, so the pointer is for immediate use and must not be kept across a return to the event
// loop.
AuthManager::Operation* AuthManager::pendingRestore() {
    if (running_ && running_->kind == Kind::restore) return running_.get();
    for (auto& operation : queue_)
        if (operation->kind == Kind::restore) return operation.get();
    return nullptr;
}

// ---- published state and hooks

void AuthManager::setLoggedIn(bool loggedIn) {
    if (loggedIn == loggedIn_) return;
    loggedIn_ = loggedIn;
    emit loggedInChanged();
}

void AuthManager::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged();
}

// Each half is replaced and signalled only when it differs. Going from list A with A active to
// list A, B with B active, a slot of accountsChanged sees both accounts with A still active;
// activeEmailChanged follows with B. Publishing an equal list emits nothing.
void AuthManager::publish(AccountList next) {
    // The accounts first, told while the active e-mail is still the old one; then the e-mail.
    if (next.accounts() != list_.accounts()) {
        list_ = AccountList(next.accounts(), list_.activeEmail());
        emit accountsChanged();
    }
    if (next.activeEmail() != list_.activeEmail()) {
        list_.setActiveEmail(next.activeEmail());
        emit activeEmailChanged();
    }
}

void AuthManager::setActiveEmail(std::optional<std::string> email) {
    AccountList next = list_;
    next.setActiveEmail(std::move(email));
    publish(std::move(next));
}

void AuthManager::removeEntries(const std::string& email) {
    AccountList next = list_;
    next.remove(email);
    publish(std::move(next));
}

void AuthManager::announceActiveAccount(const std::optional<std::string>& email) {
    if (onActiveAccountChanged) onActiveAccountChanged(email);
}

// ---- profiles

void AuthManager::storeRemoteProfile(const RemoteProfile& remote) {
    // Built afresh on each call, with a new random id and the current time. A successful switch
    // comes through here twice, first with the listed names and then with the backend's answer, so
    // the id passed on does not identify an account.
    UserProfile profile{.id = Uuid::random(),
                        .firstName = remote.firstName,
                        .surname = remote.surname,
                        .email = remote.email,
                        .isVerified = true,
                        .createdAt = now()};
    // A missing about text is passed on as an empty one.
    profiles_.setProfile(profile, remote.about.value_or(std::string()));
}

void AuthManager::storeProvisionalProfile(const Account& entry) {
    // The listed names until the backend's profile comes; no about text.
    storeRemoteProfile(RemoteProfile{.firstName = entry.firstName,
                                     .surname = entry.surname,
                                     .email = entry.email,
                                     .verified = std::nullopt,
                                     .about = std::nullopt});
}

// ---- the manifest

void AuthManager::persistManifest() {
    // Saves what list_ holds at this moment, so callers publish their change first.
    store_->save(list_.accounts(), list_.activeEmail());
}

// Only an unreadable list falls back to the one in memory; a list that was read and is empty
// replaces it.
void AuthManager::loadManifest() {
    // A list that cannot be read leaves the one known so far.
    std::vector<Account> accounts = store_->loadAccounts().value_or(list_.accounts());
    publish(AccountList::restored(std::move(accounts), store_->loadActiveEmail()));
}

// The list is published and saved before the hook runs, so the hook finds both up to date. Saving
// happens even when the active account stays the same, as the names or the time may be new; the
// hook runs only if addAndActivate reports a change.
void AuthManager::upsertAndActivate(const Account& account) {
    AccountList next = list_;
    const bool activeChanged = next.addAndActivate(account);
    publish(std::move(next));
    persistManifest();
    if (activeChanged) announceActiveAccount(account.email);
}

// ---- sessions from stored tokens

void AuthManager::establishFromStoredTokens(Done then) {
    // The probe takes no e-mail and works on the account selected in the token store, so callers
    // must select it first. The worker gets its own shared pointer to the use case and does not
    // touch the manager.
    onWorker([sessions = sessions_](std::stop_token stop) { return sessions->probeSelected(stop); },
             [this, then = std::move(then)](TaskResult<AccountSessionUseCase::Probe> result) {
                 // A task that failed counts as a probe without a profile, so the error goes no
                 // further and the account ends up signed out.
                 const auto probe = result.ok() ? result.value() : AccountSessionUseCase::Probe{};
                 if (probe.profile) {
                     storeRemoteProfile(*probe.profile);
                     setLoggedIn(true);
                 } else {
                     // The account stays listed and signed out; its tokens stay for a later try.
                     setLoggedIn(false);
                 }
                 then();
             });
}

// Expects the departed account to be out of the list already, since the successor is taken from
// what remains. Without a successor it calls then directly, with no worker step in between.
void AuthManager::activateRemainingOrDefault(Done then) {
    const std::optional<Account> successor = list_.successor();
    if (!successor) {
        setActiveEmail(std::nullopt);
        tokens_->setActiveAccount(std::nullopt);
        profiles_.clear();
        setLoggedIn(false);
        return then();
    }
    const Account next = *successor;
    // The token store moves before the list does, so a slot of activeEmailChanged that sends a
    // request finds the new account already selected.
    tokens_->setActiveAccount(next.email);
    setActiveEmail(next.email);
    storeProvisionalProfile(next);
    establishFromStoredTokens(std::move(then));
}

// ---- operations

void AuthManager::login(std::string email, std::string password, LoginDone done) {
    // Shared, so that copies of the closures below refer to one password string instead of each
    // holding its own.
    auto secret = std::make_shared<std::string>(std::move(password));
    enqueue(
        Kind::login,
        [this, email = std::move(email), secret, done = std::move(done)](Done finish) mutable {
            // Set when the operation starts, not when it is asked for; a log-in still waiting in
            // the queue does not show as busy.
            setBusy(true);
            // Copied here because the worker must not read list_, which belongs to the manager's
            // thread.
            std::vector<std::string> listed;
            for (const auto& account : list_.accounts()) listed.push_back(account.email);
            onWorker(
                [sessions = sessions_, analytics = analytics_, email, secret,
                 listed = std::move(listed)](std::stop_token stop) {
                    // Recorded before the attempt, so a refused log-in is counted as well.
                    record(analytics, AnalyticsEvent::login);
                    return sessions->logIn(email, *secret, listed, stop);
                },
                [this, done = std::move(done), finish = std::move(finish)](TaskResult<RemoteProfile> result) {
                    if (!result.ok()) {
                        // Requests of the signed-in account keep going out with its own tokens.
                        tokens_->setActiveAccount(list_.activeEmail());
                        setBusy(false);
                        if (done) done(result.error());
                        return finish();
                    }
                    const RemoteProfile& remote = result.value();
                    const Account account{remote.email, remote.firstName, remote.surname, now()};
                    // The profile is stored before the signed-in signal, so its slots find the new
                    // user's names. The list follows after, which means activeEmail() may still be
                    // the previous account while loggedInChanged is being handled.
                    storeRemoteProfile(remote);
                    setLoggedIn(true);
                    upsertAndActivate(account);
                    // Busy ends before the caller is told, and the caller is told before the next
                    // operation is released.
                    setBusy(false);
                    if (done) done(nullptr);
                    finish();
                });
        },
        {});
}

void AuthManager::switchAccount(std::string email, Done done) {
    enqueue(
        Kind::switchAccount,
        [this, email = std::move(email)](Done finish) {
            // Looked up when the operation runs, not when it was asked for: a log-out of the same
            // account queued ahead has removed it by then, and the switch ends without saving or
            // calling the hook.
            const std::optional<Account> entry = list_.find(email);
            if (!entry) return finish();
            const Account account = *entry;
            setBusy(true);
            tokens_->setActiveAccount(email);
            setActiveEmail(email);
            storeProvisionalProfile(account);
            // Runs whether or not a session came about, so a switch to an account with no usable
            // tokens is still saved and announced.
            establishFromStoredTokens([this, email, finish = std::move(finish)] {
                persistManifest();
                announceActiveAccount(email);
                setBusy(false);
                finish();
            });
        },
        std::move(done));
}

void AuthManager::logout(Done done) {
    enqueue(
        Kind::logout,
        [this](Done finish) {
            onWorker([analytics = analytics_](std::stop_token) { record(analytics, AnalyticsEvent::logout); },
                     [this, finish = std::move(finish)](TaskResult<void>) {
                         // Read once the recording is done, whose result is ignored: a log that
                         // fails does not stop the log-out.
                         if (const auto& active = list_.activeEmail())
                             return logoutAccountSteps(*active, finish);
                         // With no active account there is no entry to remove; the list, the
                         // profile and the hook are left alone.
                         onWorker([tokens = tokens_](std::stop_token) { tokens->clearTokens(); },
                                  [this, finish](TaskResult<void>) {
                                      setLoggedIn(false);
                                      finish();
                                  });
                     });
        },
        std::move(done));
}

void AuthManager::logoutAccount(std::string email, Done done) {
    enqueue(
        Kind::logoutAccount,
        [this, email = std::move(email)](Done finish) { logoutAccountSteps(email, finish); },
        std::move(done));
}

// The e-mail may refer into list_ itself, as it does when logout passes the active one, so both
// closures copy it before the list changes.
void AuthManager::logoutAccountSteps(const std::string& email, Done finish) {
    // Has to be asked while the account is still listed. For a list holding just A, logging out A
    // gives true; with A and B listed it gives false.
    const bool last = list_.holdsOnly(email);
    onWorker([sessions = sessions_, email, last](std::stop_token) { sessions->logOut(email, last); },
             [this, email, finish = std::move(finish)](TaskResult<void>) {
                 // Also asked before the removal. The task's result is not looked at: the account
                 // leaves the list even when clearing or revoking failed. With A active out of A
                 // and B, logging out A goes on to B; logging out B keeps A and skips the probe.
                 const bool wasActive = list_.isActive(email);
                 removeEntries(email);
                 profiles_.forgetNames(email);
                 if (wasActive) {
                     return activateRemainingOrDefault([this, finish] {
                         persistManifest();
                         announceActiveAccount(list_.activeEmail());
                         finish();
                     });
                 }
                 // Another account was logged out: the token store goes back to the active one.
                 if (list_.activeEmail()) tokens_->setActiveAccount(list_.activeEmail());
                 persistManifest();
                 // The hook runs here too, although the active account has not changed.
                 announceActiveAccount(list_.activeEmail());
                 finish();
             });
}

void AuthManager::logoutAll(Done done) {
    enqueue(
        Kind::logoutAll,
        [this](Done finish) {
            std::vector<std::string> emails;
            for (const auto& account : list_.accounts()) emails.push_back(account.email);
            onWorker([sessions = sessions_,
                      emails = std::move(emails)](std::stop_token) { sessions->logOutAll(emails); },
                     [this, finish = std::move(finish)](TaskResult<void>) {
                         // Must come before the empty list is published, or there would be no
                         // addresses left to walk through.
                         for (const auto& account : list_.accounts()) profiles_.forgetNames(account.email);
                         publish(AccountList{});
                         tokens_->setActiveAccount(std::nullopt);
                         profiles_.clear();
                         setLoggedIn(false);
                         persistManifest();
                         announceActiveAccount(std::nullopt);
                         finish();
                     });
        },
        std::move(done));
}

void AuthManager::restoreSession(Done done) {
    if (Operation* restore = pendingRestore()) {
        // The callback joins those of the restore already queued or running and is called when
        // that one ends; the account list is not read a second time.
        if (done) restore->callers.push_back(std::move(done));
        return;
    }
    enqueue(
        Kind::restore,
        [this](Done finish) {
            loadManifest();
            // The restore works on the account selected in the token store, so the selection comes
            // after the list is read and before the worker starts. With no active e-mail the
            // selection stays as it was.
            if (list_.activeEmail()) tokens_->setActiveAccount(list_.activeEmail());
            onWorker([sessions = sessions_, active = list_.activeEmail()](
                         std::stop_token stop) { return sessions->restore(active, stop); },
                     [this, finish = std::move(finish)](TaskResult<AccountSessionUseCase::Probe> result) {
                         const auto probe = result.ok() ? result.value() : AccountSessionUseCase::Probe{};
                         if (!probe.profile) {
                             // The account list stays as read: the accounts are still signed in here.
                             setLoggedIn(false);
                             profiles_.clear();
                             return finish();
                         }
                         const RemoteProfile& remote = *probe.profile;
                         storeRemoteProfile(remote);
                         setLoggedIn(true);
                         // The entry is written under the address the backend answered with and
                         // with its current names. If no account was active, this one becomes
                         // active and the hook is called.
                         upsertAndActivate(Account{remote.email, remote.firstName, remote.surname, now()});
                         finish();
                     });
        },
        std::move(done));
}

void AuthManager::deleteAccount(DeleteDone done) {
    enqueue(Kind::deleteAccount,
            [this, done = std::move(done)](Done finish) mutable {
                onWorker([sessions = sessions_](std::stop_token stop) { sessions->deleteAccount(stop); },
                         [this, done = std::move(done), finish = std::move(finish)](TaskResult<void> result) {
                             // Checked before anything local is touched, so a failed deletion
                             // leaves list, profile and signed-in state as they were.
                             if (!result.ok()) {
                                 if (done) done(result.errorMessage());
                                 return finish();
                             }
                             // Taken as a copy, since removeEntries changes the list that the
                             // original lives in.
                             if (const auto deleted = list_.activeEmail()) {
                                 removeEntries(*deleted);
                                 profiles_.forgetNames(*deleted);
                             }
                             // No remaining account takes over, unlike after a log-out: with A
                             // deleted out of A and B, B stays listed and the user has to switch
                             // to it.
                             setActiveEmail(std::nullopt);
                             tokens_->setActiveAccount(std::nullopt);
                             profiles_.clear();
                             setLoggedIn(false);
                             persistManifest();
                             announceActiveAccount(std::nullopt);
                             if (done) done(std::nullopt);
                             finish();
                         });
            },
            {});
}

}  // namespace kelvra
