#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "domain/entities/creator_profile.h"
#include "domain/entities/login_result.h"
#include "domain/entities/remote_profile.h"
#include "domain/entities/remote_profile_summary.h"

namespace kelvra {

// The accounts and profiles of the web backend: signing in, the signed-in user's own profile,
// about text, shop handle and data export, deleting the signed-in user's account, the
// password-reset mail, revoking a session's refresh token, other users' public summaries and
// creators' public profiles.
//
// Every operation blocks until its exchange ends and may be called from any thread; `stop` ends
// the wait at once (CancellationError, except for the operations that never throw). Failures are
// the backend's errors (BackendError) or the decoder's JsonDecodeError for an answer of the wrong
// shape; the backend implementation says which operation fails how.
class AccountAPI {
public:
    // The largest data export read.
    static constexpr std::size_t kMaxExportBytes = std::size_t{512} << 20;

    virtual ~AccountAPI() = default;

    // Signs in with e-mail and password and hands back the tokens; stores nothing.
    virtual LoginResult login(const std::string& email, const std::string& password,
                              std::stop_token stop = {}) = 0;
    // The signed-in user's profile.
    virtual RemoteProfile fetchMe(std::stop_token stop = {}) = 0;
    // Stores the about text; returns the one the server kept.
    virtual std::string updateAbout(const std::string& about, std::stop_token stop = {}) = 0;
    // The signed-in user's data export, its bytes as sent (at most kMaxExportBytes).
    virtual std::string exportMyData(std::stop_token stop = {}) = 0;
    // Another user's public summary.
    virtual RemoteProfileSummary profileSummary(std::string_view userId, std::stop_token stop = {}) = 0;
    // Asks for a mail with a link to set a new password; works with nobody signed in.
    virtual void forgotPassword(const std::string& email, std::stop_token stop = {}) = 0;
    // Ends the session of the refresh token on the server; every outcome is ignored.
    virtual void revoke(const std::string& refreshToken, const std::optional<std::string>& accessToken,
                        std::stop_token stop = {}) noexcept = 0;
    // The signed-in user's shop handle; nothing on any failure or when there is none.
    virtual std::optional<std::string> fetchProfileHandle(std::stop_token stop = {}) noexcept = 0;
    // Deletes the signed-in user's account on the backend; its tokens here stay.
    virtual void deleteAccount(std::stop_token stop = {}) = 0;
    // A creator's public profile by handle ("@name") or id; works with nobody signed in.
    virtual CreatorProfile fetchCreatorProfile(std::string_view handleOrId, std::stop_token stop = {}) = 0;
};

}  // namespace kelvra
