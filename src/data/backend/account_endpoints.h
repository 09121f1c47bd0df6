#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "domain/entities/creator_profile.h"
#include "domain/entities/login_result.h"
#include "domain/entities/remote_profile.h"
#include "domain/entities/remote_profile_summary.h"
#include "domain/repositories/account_api.h"

namespace kelvra {

class BackendAPIClient;

// The account and profile operations of the web backend: signing in, the signed-in user's own
// profile, about text, shop handle and data export, deleting the signed-in user's account, the
// password-reset mail, revoking a session's refresh token, other users' public summaries and
// creators' public profiles.
//
// Three ways to the network:
//  - fetchMe, updateAbout, exportMyData, profileSummary, fetchProfileHandle, deleteAccount go
//    through the client's send with the active account's bearer token (a 401 refreshes it once);
//  - login, forgotPassword, fetchCreatorProfile build a request of their own without
//    "Authorization" and never start a refresh, so they work with nobody signed in;
//  - revoke sends its request and ignores whatever happens.
//
// Answers are read strictly: a required member missing, null or of another JSON type, an
// optional one of another type, one bad element of a list — the whole answer fails with the
// decoder's JsonDecodeError (not BackendError::decoding). Identifiers from other users' content
// (userId, handleOrId) are always one path segment: "a/../me" cannot name another resource, and
// "", "." and ".." fail with BackendError::invalidRequest before anything is sent.
//
// Every operation blocks until its exchange ends; `stop` ends the wait at once (CancellationError,
// except for the two operations that never throw). Safe to call from any thread.
class AccountEndpoints : public AccountAPI {
public:
    // The export is read up to kMaxExportBytes (the default answer cap is too small for it).
    // The longest the export's download may take as a whole (the default suits small answers).
    static constexpr std::chrono::milliseconds kExportTimeLimit{60 * 60000};
    // The message of a refused log-in whose server gave no text (and of every 401).
    static constexpr std::string_view kInvalidCredentials = "Invalid email or password";

    explicit AccountEndpoints(std::shared_ptr<BackendAPIClient> client);

    // POST api/auth/login {email, password}, without "Authorization". Stores nothing: the caller
    // keeps the tokens. Failures:
    //  - 401 → server(401, "Invalid email or password"), whatever the server said;
    //  - 403 whose text contains "confirm your email" (letter case ignored) → notVerified;
    //  - any other status with no text → server(status, "Invalid email or password"), with text
    //    → server(status, text); 429 → rateLimited(text), text possibly empty;
    //  - transfer failures as BackendAPIClient::sendTransport throws them; a 2xx answer that is
    //    not a log-in answer → JsonDecodeError; an e-mail or password that is not UTF-8 →
    //    invalidRequest, nothing sent.
    // The password goes only into the request body and never into an error's text.
    LoginResult login(const std::string& email, const std::string& password,
                      std::stop_token stop = {}) override;

    // GET api/auth/me → the signed-in user's profile. Failures of send unchanged; an answer that is
    // not a profile → JsonDecodeError.
    RemoteProfile fetchMe(std::stop_token stop = {}) override;

    // PATCH api/me/profile {about} → the about text the server stored, which wins over the one
    // sent. An answer without a string "about" (or no JSON at all) returns `about` as sent.
    // Failures of send unchanged.
    std::string updateAbout(const std::string& about, std::stop_token stop = {}) override;

    // GET api/me/export → the answer's bytes exactly as sent (up to kMaxExportBytes). Failures of
    // send unchanged; nothing is written to standard output (a failure's text is the caller's to
    // show).
    std::string exportMyData(std::stop_token stop = {}) override;

    // GET api/users/<userId>/profile-summary. Failures of send unchanged; an answer that is not a
    // summary → JsonDecodeError.
    RemoteProfileSummary profileSummary(std::string_view userId, std::stop_token stop = {}) override;

    // POST api/auth/forgot-password {email}, without "Authorization": asks for a mail with a link
    // to set a new password. Any 2xx is success, an empty body included; 429 → rateLimited(text),
    // another status → server(status, text).
    void forgotPassword(const std::string& email, std::stop_token stop = {}) override;

    // POST api/auth/logout {refreshToken}, with "Authorization: Bearer <accessToken>" only when an
    // access token is given and not empty. Every outcome is ignored; never throws. A refresh
    // token that cannot be encoded goes out as an empty body. Touches no stored token.
    void revoke(const std::string& refreshToken, const std::optional<std::string>& accessToken,
                std::stop_token stop = {}) noexcept override;

    // GET api/me/profile → the shop handle: nothing when the request fails (for any reason), the
    // answer does not decode or "handle" is missing or null; an empty string as it is. Never
    // throws.
    std::optional<std::string> fetchProfileHandle(std::stop_token stop = {}) noexcept override;

    // BackendAPIClient::deleteAccount: POST api/delete "{}", the answer ignored. Failures of send
    // unchanged.
    void deleteAccount(std::stop_token stop = {}) override;

    // GET api/users/<handleOrId>, without "Authorization" → a creator's public profile. The
    // argument is taken as it is ("@name" keeps its at sign). 429 → rateLimited(text), another
    // failure status → server(status, text); an answer that is not a profile → JsonDecodeError.
    CreatorProfile fetchCreatorProfile(std::string_view handleOrId, std::stop_token stop = {}) override;

private:
    std::shared_ptr<BackendAPIClient> client_;
};

}  // namespace kelvra
