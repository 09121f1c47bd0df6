#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/backend/backend_json.h"
#include "data/backend/backend_transport.h"
#include "data/backend/backend_url.h"
#include "domain/repositories/session_tokens.h"

namespace kelvra {

class APIKeyStore;

// Limits of one exchange with the backend beyond its time-out.
struct BackendTransfer {
    // The longest one exchange may take as a whole, however steadily its data trickles.
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{5 * 60000};

    // Ends the caller's wait at once with CancellationError (a refresh it waits for goes on).
    std::stop_token stop;
    // An answer with a longer body fails with BackendError::decoding, unread beyond the cap.
    std::size_t maxAnswerBytes = BackendJSON::kMaxAnswerBytes;
    // Each exchange ends by this limit (never below its own idle time-out) with
    // BackendError::network.
    std::chrono::milliseconds timeLimit = kDefaultTimeLimit;
};

// An answer handed back with its status by sendRaw.
struct BackendRawAnswer {
    std::string data;
    int status = 0;
    // The server's "error" text of an answer outside 200 to 299, scrubbed of the call's tokens.
    std::string errorText;
};

// The one object through which the application talks to the web backend: the signed-in
// accounts' tokens, their refresh, and the requests.
//
// Tokens. Each account has two slots in the key store, "sv.auth.<e-mail lower-cased>.access" and
// "….refresh" (full Unicode lower-case mapping, nothing trimmed); with no active account the two
// older slots "sv.auth.accessToken" and "sv.auth.refreshToken" are used. Tokens read or written
// are also kept in memory per account (key: the lower-cased e-mail, or "default"). Tokens live in
// the key store and in memory only: never in a file, a log or an error's text.
//
// Threads. Every operation may be called from any thread and blocks while the key store or the
// network answers; one mutex guards the state and is never held across a key-store call or I/O.
// Each request takes its account (key and slot names) once, when it starts, so switching the
// active account meanwhile never mixes two accounts' tokens.
//
// Refresh. Callers that need a new access token for the same account at the same time share one
// refresh request: the first registers the refresh under the lock, keyed by account, before the
// refresh token is even read, and the refresh runs on a thread of its own, so a caller that
// stops waiting does not stop it. A refresh refused with 401 or 403 ends the account's session
// (both tokens cleared); any other failure (no connection, a server error) keeps the tokens and
// reaches every waiting caller as its error.
//
// Sessions the backend ends. When the backend refuses an account's refresh token, or refuses a
// request again right after a refresh, the client clears that account's tokens (unless they were
// stored or cleared anew meanwhile: those newer tokens stand) and tells its session observer.
// Clearing tokens through clearTokens() tells nobody: that is the caller's own doing.
class BackendAPIClient final : public SessionTokens {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{60000};

    // The key-store slot names and in-memory key of one account.
    struct AccountSlots {
        std::string key;
        std::string accessName;
        std::string refreshName;
        // The e-mail lower-cased; none for the older single-account slots.
        std::optional<std::string> address;

        static AccountSlots forEmail(const std::optional<std::string>& email);
        friend bool operator==(const AccountSlots&, const AccountSlots&) = default;
    };

    // `baseURL`: BackendConfig::baseURL() in the application. A base that is not https (or plain
    // http to this computer) makes every request fail with BackendError::invalidRequest.
    BackendAPIClient(std::string_view baseURL, std::shared_ptr<APIKeyStore> keychain,
                     std::shared_ptr<BackendTransport> transport);
    // Stops a refresh still running and waits for its thread.
    ~BackendAPIClient() override;
    BackendAPIClient(const BackendAPIClient&) = delete;
    BackendAPIClient& operator=(const BackendAPIClient&) = delete;

    const BackendBaseURL& baseURL() const { return base_; }

    // Who is told when the backend ends a session (see above); none: nobody.
    void setSessionObserver(std::shared_ptr<SessionObserver> observer) override;

    // ---- accounts and tokens

    // The active account's e-mail exactly as given (case kept); nothing for none. Changes nothing
    // else: other accounts' tokens stay, a refresh in flight goes on for its own account.
    void setActiveAccount(std::optional<std::string> email) override;
    std::optional<std::string> activeAccountEmail() const override;
    AccountSlots activeSlots() const;

    // Stores both tokens of the active account: the key store first, then memory. Throws the key
    // store's KeychainError when a write fails (an access token already written stays; memory is
    // unchanged).
    void setTokens(const std::string& access, const std::string& refresh) override;
    // Forgets both tokens of the active account. Key-store failures are ignored; memory is
    // cleared all the same. Never throws.
    void clearTokens() noexcept override;
    // The active account's token from memory, else from the key store (then kept in memory).
    // A key-store failure or a missing item gives nothing and keeps nothing. Never throw.
    std::optional<std::string> readAccess() override;
    std::optional<std::string> readRefresh() override;
    // Whether the active account has a non-empty access or refresh token.
    bool hasSession();
    // The active account's access token; when it has none (or an empty one), a refreshed one.
    // Throws as refreshedAccessToken.
    std::string accessToken(const BackendTransfer& transfer = {});

    // A new access token for the account, by the shared refresh. Throws
    // BackendError::unauthenticated when the account has no refresh token or the backend refused
    // it (401/403, tokens then cleared); otherwise the refresh's own failure (network, server,
    // decoding, GenerationError::unknown("Non-HTTP response")), tokens kept; CancellationError
    // when the caller's stop is requested.
    std::string refreshedAccessToken(const AccountSlots& account, const BackendTransfer& transfer = {});
    // Callers waiting right now for a refresh of the active account (the one that started it
    // included). For tests and diagnostics.
    std::size_t refreshWaiters() const;

    // Deletes the signed-in user's account on the backend: POST "api/delete" with "{}". The
    // answer is ignored; every failure of send reaches the caller unchanged.
    void deleteAccount(const BackendTransfer& transfer = {});

    // ---- requests

    // One request; returns the body of a 2xx answer unchanged.
    //  - `body`, when given, is sent as it is with "Content-Type: application/json"; without one
    //    there is no Content-Type. `authenticated` adds "Authorization: Bearer <access token>".
    //    No other header is sent.
    //  - `timeout` is the idle limit of the first attempt (default 60 s).
    //  - A 401 to an authenticated request drops the in-memory access token, refreshes it and
    //    tries once more with 60 s; a second 401 or 403 clears the account's tokens and throws
    //    unauthenticated, any other failure status throws server(status, text).
    //  - 429 throws rateLimited(text); any other failure status server(status, text), text being
    //    the answer's "error" or empty.
    //  - No connection, a time-out or another transfer failure throws network; an answer that is
    //    not HTTP GenerationError::unknown("Non-HTTP response"); a body over the transfer's cap
    //    decoding; a path or base that cannot form a URL invalidRequest (nothing sent);
    //    authenticated with no token at all unauthenticated (nothing sent).
    std::string send(const BackendPath& path, std::string_view method, std::optional<std::string> body,
                     bool authenticated, const BackendQuery& query = {},
                     std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                     const BackendTransfer& transfer = {});
    // As send with 60 s for every attempt, except that answers with status 200 to 299, 409 and
    // 429 come back with their status instead of failing (on the second attempt too).
    BackendRawAnswer sendRaw(const BackendPath& path, std::string_view method,
                             std::optional<std::string> body, bool authenticated,
                             const BackendQuery& query = {}, const BackendTransfer& transfer = {});

    // A request to the base address without "Authorization": for operations that work with
    // nobody signed in. Content-Type as for send; time-out 60 s. Throws invalidRequest as send.
    HTTPRequest makeRequest(const BackendPath& path, std::string_view method, std::optional<std::string> body,
                            const BackendQuery& query = {}) const;
    // One exchange through the transport, no status looked at, no token, no refresh; a request
    // without a time limit of its own gets the transfer's (at least its idle time-out). A transfer
    // failure (that time limit included) throws BackendError::network, a body over the cap
    // BackendError::decoding; a non-HTTP answer and cancellation pass unchanged.
    HTTPReply sendTransport(const HTTPRequest& request, const BackendTransfer& transfer = {});

    // The "error" text of a failed answer's body, or empty; scrubbed of `secrets` and of whatever
    // the secret scrubber catches (BackendJSON::errorMessage).
    static std::string errorMessage(std::string_view data, const std::vector<std::string>& secrets = {}) {
        return BackendJSON::errorMessage(data, secrets);
    }

private:
    struct RefreshFlight;
    struct RefreshedTokens {
        std::string access;
        std::optional<std::string> refresh;
    };
    enum class Slot { access, refresh };

    std::optional<std::string> readToken(const AccountSlots& account, Slot slot);
    void setTokens(const AccountSlots& account, const std::string& access, const std::string& refresh);
    void clearTokens(const AccountSlots& account) noexcept;
    // clearTokens with tokenWrites_ already held.
    void clearTokensHeld(const AccountSlots& account) noexcept;
    // The backend refused the account's session: when `stillCurrent` (asked under mutex_) says the
    // refused tokens are still the account's, clears them and tells the session observer.
    void endRefusedSession(const AccountSlots& account, const std::function<bool()>& stillCurrent) noexcept;
    // Forgets the in-memory access token when it is still the one a 401 refused.
    void dropRejectedAccess(const AccountSlots& account, const std::string& rejected);

    // The body of a refresh's own thread.
    void runRefresh(const std::stop_token& stop, const AccountSlots& account, std::uint64_t generation,
                    const std::shared_ptr<RefreshFlight>& flight);
    // Stores a refresh's tokens for its account, unless that account's tokens were stored or
    // cleared since the refresh began; returns the access token the callers get.
    std::string storeRefreshed(const AccountSlots& account, std::uint64_t generation,
                               const RefreshedTokens& tokens);
    // One refresh request; uses only the base address and the transport.
    RefreshedTokens performRefresh(const std::string& refreshToken, const std::stop_token& stop);
    void reapRefreshThreads();

    struct AuthorizedRequest {
        HTTPRequest request;
        std::string token;  // the access token sent; empty when none
    };
    AuthorizedRequest buildAuthorized(const AccountSlots& account, const BackendPath& path,
                                      std::string_view method, const std::optional<std::string>& body,
                                      bool authenticated, const BackendQuery& query,
                                      const BackendTransfer& transfer);
    // Both attempts of send and sendRaw (`raw`: 409 and 429 are answers too, their scrubbed
    // server text in `errorText`).
    HTTPReply exchange(const AccountSlots& account, const BackendPath& path, std::string_view method,
                       const std::optional<std::string>& body, bool authenticated, const BackendQuery& query,
                       std::optional<std::chrono::milliseconds> timeout, const BackendTransfer& transfer,
                       bool raw, std::string* errorText);

    const BackendBaseURL base_;
    const std::shared_ptr<APIKeyStore> keychain_;
    const std::shared_ptr<BackendTransport> transport_;

    mutable std::mutex mutex_;
    std::optional<std::string> activeEmail_;
    std::map<std::string, std::string> accessByAccount_;
    std::map<std::string, std::string> refreshByAccount_;
    // Counts every store or clear of an account's tokens: a key-store read keeps its value only
    // when nothing was stored or cleared meanwhile.
    std::map<std::string, std::uint64_t> generation_;
    std::map<std::string, std::shared_ptr<RefreshFlight>> refreshes_;
    std::shared_ptr<SessionObserver> sessionObserver_;

    // Writers of token slots (store, clear, a refresh's result) go one at a time, so a clear is
    // never undone by a write that was already under way. Taken before mutex_, never inside it.
    std::mutex tokenWrites_;

    struct RefreshThread {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex threadsMutex_;
    std::list<RefreshThread> refreshThreads_;
};

}  // namespace kelvra
