/*
 * Keeps each account's token pair in memory in front of the key store and replaces access tokens
 * through one refresh shared by concurrent callers. A call for a token looks in memory, then in
 * the key store; failing both, it joins or starts a refresh, whose thread exchanges the refresh
 * token, stores the result and then wakes the waiters. A per-account generation count, raised with
 * each store or clear, lets slow reads and refreshes notice that their result is outdated. Token
 * writers take tokenWrites_ first and mutex_ inside it, and mutex_ is released around key-store
 * and network calls.
 */
#include "data/backend/backend_api_client.h"

#include <condition_variable>
#include <exception>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/entities/generation_error.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/session_observer.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra {

// One refresh of one account, shared by every caller that waits for it.
struct BackendAPIClient::RefreshFlight {
    std::mutex mutex;
    // The _any variant is needed because only it can wait on a stop_token.
    std::condition_variable_any changed;
    bool done = false;
    std::string access;
    std::exception_ptr error;
    // Guarded by mutex like the fields above; refreshWaiters reads it from outside.
    std::size_t waiters = 0;

    // The result and done change under one lock, so a waiter never sees done without its token or
    // error. A caller that reaches wait after this returns at once.
    void finish(std::string token, std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex);
            access = std::move(token);
            error = std::move(failure);
            done = true;
        }
        changed.notify_all();
    }

    // A finished refresh wins over a stop: the predicate is checked once more when stop is
    // requested, so CancellationError is thrown only while done is still false. Leaving early
    // changes nothing but the waiter count.
    std::string wait(const std::stop_token& stop) {
        std::exception_ptr own;
        {
            std::unique_lock lock(mutex);
            ++waiters;
            const bool finished = changed.wait(lock, stop, [this] { return done; });
            --waiters;
            if (!finished) throw CancellationError();
            if (!error) return access;
            own = copyOf(error);
        }
        std::rethrow_exception(own);
    }

    // Each waiter throws its own copy of the refresh's error, made under the lock, so no two
    // threads share one exception object.
    static std::exception_ptr copyOf(const std::exception_ptr& shared) {
        try {
            std::rethrow_exception(shared);
        } catch (const BackendError& e) {
            return std::make_exception_ptr(e);
        } catch (const GenerationError& e) {
            return std::make_exception_ptr(e);
        } catch (const CancellationError& e) {
            return std::make_exception_ptr(e);
        } catch (...) {
            return std::current_exception();
        }
    }
};

BackendAPIClient::AccountSlots BackendAPIClient::AccountSlots::forEmail(
    const std::optional<std::string>& email) {
    // An empty address marks the older slots, and the session observer is then told of an account
    // without an e-mail.
    if (!email) return {"default", "sv.auth.accessToken", "sv.auth.refreshToken", std::nullopt};
    // The dereference relies on keyOf giving a key whenever an e-mail is given. A key "k" yields
    // the slots "sv.auth.k.access" and "sv.auth.k.refresh".
    std::string key = *SessionTokens::keyOf(email);
    return {key, "sv.auth." + key + ".access", "sv.auth." + key + ".refresh", key};
}

BackendAPIClient::BackendAPIClient(std::string_view baseURL, std::shared_ptr<APIKeyStore> keychain,
                                   std::shared_ptr<BackendTransport> transport)
    : base_(baseURL), keychain_(std::move(keychain)), transport_(std::move(transport)) {}

BackendAPIClient::~BackendAPIClient() {
    std::list<RefreshThread> threads;
    {
        std::lock_guard lock(threadsMutex_);
        // Swapped out so that the joins happen without threadsMutex_ held. They must happen in
        // this body, while the members that a running refresh uses still exist.
        threads.swap(refreshThreads_);
    }
    threads.clear();  // each thread is asked to stop, then joined
}

// ---- accounts and tokens

void BackendAPIClient::setSessionObserver(std::shared_ptr<SessionObserver> observer) {
    std::lock_guard lock(mutex_);
    sessionObserver_ = std::move(observer);
}

void BackendAPIClient::setActiveAccount(std::optional<std::string> email) {
    std::lock_guard lock(mutex_);
    activeEmail_ = std::move(email);
}

std::optional<std::string> BackendAPIClient::activeAccountEmail() const {
    std::lock_guard lock(mutex_);
    return activeEmail_;
}

BackendAPIClient::AccountSlots BackendAPIClient::activeSlots() const {
    return AccountSlots::forEmail(activeAccountEmail());
}

void BackendAPIClient::setTokens(const std::string& access, const std::string& refresh) {
    setTokens(activeSlots(), access, refresh);
}

void BackendAPIClient::clearTokens() noexcept {
    clearTokens(activeSlots());
}

std::optional<std::string> BackendAPIClient::readAccess() {
    return readToken(activeSlots(), Slot::access);
}

std::optional<std::string> BackendAPIClient::readRefresh() {
    return readToken(activeSlots(), Slot::refresh);
}

bool BackendAPIClient::hasSession() {
    // Taken once, so both reads concern the same account even if the active one is switched
    // between them.
    const AccountSlots account = activeSlots();
    auto access = readToken(account, Slot::access);
    if (access && !access->empty()) return true;
    auto refresh = readToken(account, Slot::refresh);
    return refresh && !refresh->empty();
}

std::string BackendAPIClient::accessToken(const BackendTransfer& transfer) {
    const AccountSlots account = activeSlots();
    auto access = readToken(account, Slot::access);
    // No expiry is looked at: an outdated token is returned as it is, and the backend's 401 is
    // what reveals it.
    if (access && !access->empty()) return *access;
    return refreshedAccessToken(account, transfer);
}

// Works in three steps: look in memory and note the generation, ask the key store with no lock
// held, then lock again and keep the value only if the generation is unchanged. Example: the
// generation is 3 at the miss and a clear raises it to 4 during the read; the value read is
// dropped and the caller gets nothing.
std::optional<std::string> BackendAPIClient::readToken(const AccountSlots& account, Slot slot) {
    auto& memory = slot == Slot::access ? accessByAccount_ : refreshByAccount_;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (auto it = memory.find(account.key); it != memory.end()) return it->second;
        generation = generation_[account.key];
    }
    std::optional<std::string> value;
    try {
        value = keychain_->readAPIKey(slot == Slot::access ? account.accessName : account.refreshName);
    } catch (const std::exception&) {
        return std::nullopt;  // a key store that cannot be read holds no token for us; nothing is kept
    }
    // A missing item is not remembered, so the next read asks the key store again.
    if (!value) return std::nullopt;
    std::lock_guard lock(mutex_);
    // If another reader filled the entry first, emplace leaves it alone and that value is
    // returned. Reading does not raise the generation.
    if (generation_[account.key] == generation) return memory.emplace(account.key, *value).first->second;
    // Stored or cleared while the key store answered: what is in memory now is newer.
    auto it = memory.find(account.key);
    if (it == memory.end()) return std::nullopt;
    return it->second;
}

void BackendAPIClient::setTokens(const AccountSlots& account, const std::string& access,
                                 const std::string& refresh) {
    // Held across the key-store writes and the memory update, so two writers cannot leave one pair
    // in the key store and the other in memory.
    std::lock_guard writes(tokenWrites_);
    keychain_->saveAPIKey(access, account.accessName);
    keychain_->saveAPIKey(refresh, account.refreshName);
    std::lock_guard lock(mutex_);
    accessByAccount_[account.key] = access;
    refreshByAccount_[account.key] = refresh;
    // Makes a key-store read or a refresh that began earlier discard its own result.
    ++generation_[account.key];
}

void BackendAPIClient::clearTokens(const AccountSlots& account) noexcept {
    std::lock_guard writes(tokenWrites_);
    clearTokensHeld(account);
}

// A caller that already holds tokenWrites_ must use this form, as the mutex is not recursive and
// clearTokens would lock it again.
void BackendAPIClient::clearTokensHeld(const AccountSlots& account) noexcept {
    try {
        keychain_->deleteAPIKey(account.accessName);
    } catch (const std::exception&) {
        // The session ends in memory all the same; a stale item is refused by the backend.
    }
    // Has its own try so that a failed delete of the access token does not skip the refresh token.
    try {
        keychain_->deleteAPIKey(account.refreshName);
    } catch (const std::exception&) {
        // As above.
    }
    std::lock_guard lock(mutex_);
    accessByAccount_.erase(account.key);
    refreshByAccount_.erase(account.key);
    // Raised even when memory held no token, since a key-store read under way could otherwise
    // bring the cleared token back.
    ++generation_[account.key];
}

void BackendAPIClient::endRefusedSession(const AccountSlots& account,
                                         const std::function<bool()>& stillCurrent) noexcept {
    // Kept to the end: the generation changes only under this lock, so the answer of stillCurrent
    // holds until the tokens are cleared. The observer is also called under it, so it must not
    // store or clear tokens on this thread, and it must not throw out of this noexcept function.
    std::lock_guard writes(tokenWrites_);
    std::shared_ptr<SessionObserver> observer;
    {
        std::lock_guard lock(mutex_);
        // Stored or cleared anew since the refused tokens were used: the newer state stands.
        if (!stillCurrent()) return;
        // Copied so that the observer is called without mutex_ held and stays alive even if it is
        // replaced meanwhile.
        observer = sessionObserver_;
    }
    clearTokensHeld(account);
    // Told while no token write can follow the clear, so whoever is told hears of it before any
    // later store of this account's tokens finishes.
    if (observer) observer->sessionEnded(account.address);
}

void BackendAPIClient::dropRejectedAccess(const AccountSlots& account, const std::string& rejected) {
    std::lock_guard lock(mutex_);
    auto it = accessByAccount_.find(account.key);
    // Comparing the value spares a newer token that another caller's refresh has already put in
    // memory. The generation stays as it is, so a refresh under way can still store its result.
    if (it != accessByAccount_.end() && it->second == rejected) accessByAccount_.erase(it);
}

// ---- the shared refresh

std::string BackendAPIClient::refreshedAccessToken(const AccountSlots& account,
                                                   const BackendTransfer& transfer) {
    std::shared_ptr<RefreshFlight> flight;
    bool starts = false;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        auto& current = refreshes_[account.key];
        if (!current) {
            current = std::make_shared<RefreshFlight>();
            starts = true;
            // Read in the same locked step that registers the flight, so any later store or clear
            // is noticed by storeRefreshed.
            generation = generation_[account.key];
        }
        flight = current;
    }
    if (starts) {
        // Joins threads of earlier refreshes, so the list does not grow with each refresh.
        reapRefreshThreads();
        try {
            auto finished = std::make_shared<std::atomic<bool>>(false);
            // The account and the flight are captured by value because the starting caller may
            // stop waiting and return first. The destructor's join keeps this valid for the
            // thread.
            std::jthread thread([this, account, generation, flight, finished](std::stop_token stop) {
                runRefresh(stop, account, generation, flight);
                finished->store(true);
            });
            std::lock_guard lock(threadsMutex_);
            refreshThreads_.push_back({std::move(thread), std::move(finished)});
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                // With no thread to do the work, the registration is removed so that a later
                // caller can try again, and the flight is finished with the error so that callers
                // who already joined do not wait forever.
                refreshes_.erase(account.key);
            }
            flight->finish({}, std::current_exception());
        }
    }
    // Only the stop of the caller's transfer counts here; the refresh request runs with default
    // limits of its own, since it serves several callers.
    return flight->wait(transfer.stop);
}

std::size_t BackendAPIClient::refreshWaiters() const {
    const std::string key = activeSlots().key;
    std::shared_ptr<RefreshFlight> flight;
    {
        std::lock_guard lock(mutex_);
        auto it = refreshes_.find(key);
        if (it == refreshes_.end()) return 0;
        flight = it->second;
    }
    // Taken after mutex_ is released, so the two locks are never nested here.
    std::lock_guard lock(flight->mutex);
    return flight->waiters;
}

void BackendAPIClient::runRefresh(const std::stop_token& stop, const AccountSlots& account,
                                  std::uint64_t generation, const std::shared_ptr<RefreshFlight>& flight) {
    std::string access;
    std::exception_ptr error;
    // Set when the backend refuses the refresh token or the new tokens cannot be saved. A missing
    // refresh token, or a newer sign-out found by storeRefreshed, leaves it false: there is
    // nothing to clear and nobody is told.
    bool sessionEnded = false;
    try {
        auto refresh = readToken(account, Slot::refresh);
        if (!refresh) throw BackendError::unauthenticated();  // nothing to refresh with: nothing sent
        RefreshedTokens tokens;
        try {
            tokens = performRefresh(*refresh, stop);
        } catch (const BackendError& e) {
            sessionEnded = e.kind() == BackendError::Kind::unauthenticated;
            throw;
        }
        try {
            access = storeRefreshed(account, generation, tokens);
        } catch (const KeychainError&) {
            // Tokens that cannot be kept cannot be refreshed again either: the session ends.
            sessionEnded = true;
            throw BackendError::unauthenticated();
        }
    } catch (...) {
        // Nothing may escape, as an exception leaving a thread's function ends the process.
        error = std::current_exception();
    }
    // Cleared before the next caller can start another refresh with the refused token.
    if (sessionEnded)
        endRefusedSession(account,
                          [this, &account, generation] { return generation_[account.key] == generation; });
    {
        std::lock_guard lock(mutex_);
        // Removed after the tokens are stored and before the waiters wake. A caller that retries
        // after a failure therefore starts a new refresh instead of receiving the old error again.
        auto it = refreshes_.find(account.key);
        if (it != refreshes_.end() && it->second == flight) refreshes_.erase(it);
    }
    flight->finish(std::move(access), error);
}

// Runs wholly under tokenWrites_, so the generation checked first still holds when the tokens are
// written. Example: a refresh began at generation 5 and a sign-out made it 6; the tokens just
// received are dropped and the callers get unauthenticated. After a new sign-in they get that
// session's access token instead.
std::string BackendAPIClient::storeRefreshed(const AccountSlots& account, std::uint64_t generation,
                                             const RefreshedTokens& tokens) {
    std::lock_guard writes(tokenWrites_);
    {
        std::lock_guard lock(mutex_);
        if (generation_[account.key] != generation) {
            // Signed in again or out meanwhile: that newer state stands.
            auto it = accessByAccount_.find(account.key);
            if (it != accessByAccount_.end() && !it->second.empty()) return it->second;
            throw BackendError::unauthenticated();
        }
    }
    // The key store comes before memory: a failed save throws to runRefresh with memory still
    // unchanged.
    keychain_->saveAPIKey(tokens.access, account.accessName);
    // Without a new refresh token in the answer, the old one stays in use in both places.
    const bool rotated = tokens.refresh && !tokens.refresh->empty();
    if (rotated) keychain_->saveAPIKey(*tokens.refresh, account.refreshName);
    std::lock_guard lock(mutex_);
    accessByAccount_[account.key] = tokens.access;
    if (rotated) refreshByAccount_[account.key] = *tokens.refresh;
    ++generation_[account.key];
    return tokens.access;
}

BackendAPIClient::RefreshedTokens BackendAPIClient::performRefresh(const std::string& refreshToken,
                                                                   const std::stop_token& stop) {
    Json body = Json::object();
    body["refreshToken"] = refreshToken;
    BackendTransfer transfer;
    transfer.stop = stop;
    // Goes through sendTransport rather than send, so a 401 to the refresh itself cannot start
    // another refresh.
    HTTPReply reply =
        sendTransport(makeRequest("api/auth/refresh", "POST", BackendJSON::encode(body)), transfer);
    const int status = reply.response.statusCode;
    if (status >= 200 && status <= 299) {
        try {
            SortedJson answer = BackendJSON::decode(reply.body);
            RefreshedTokens tokens;
            tokens.access = json::required<std::string>(answer, "accessToken");
            // May be missing, but a value of another type fails the whole answer as decoding.
            tokens.refresh = json::optionalStrict<std::string>(answer, "refreshToken");
            if (tokens.access.empty()) throw BackendError::decoding();
            return tokens;
        } catch (const JsonDecodeError&) {
            throw BackendError::decoding();
        }
    }
    // runRefresh takes this kind as the end of the session. Other statuses, such as 500 or 429,
    // become server errors and the tokens are kept.
    if (status == 401 || status == 403) throw BackendError::unauthenticated();
    // The token is passed along so that it is scrubbed if the server's text echoes it.
    throw BackendError::server(status, errorMessage(reply.body, {refreshToken}));
}

void BackendAPIClient::reapRefreshThreads() {
    std::list<RefreshThread> finished;
    {
        std::lock_guard lock(threadsMutex_);
        for (auto it = refreshThreads_.begin(); it != refreshThreads_.end();) {
            // Taken before the splice, which moves the node into the other list, where its
            // successor would be the wrong one.
            auto next = std::next(it);
            if (it->finished->load()) finished.splice(finished.end(), refreshThreads_, it);
            it = next;
        }
    }
    // Joined here, outside the lock; they have done their work.
}

void BackendAPIClient::deleteAccount(const BackendTransfer& transfer) {
    // The true asks for the bearer token. Success clears no tokens here, so ending the local
    // session is left to the caller.
    send("api/delete", "POST", std::string("{}"), true, {}, std::nullopt, transfer);
}

}  // namespace kelvra
