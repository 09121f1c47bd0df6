#pragma once

// The key-store and backend side of the signed-in accounts: logging in, finding a session from
// stored tokens, logging out, deleting the account. The account manager runs each step on a worker
// and keeps the list and the signed-in state itself.
//
// One key per account: its tokens are kept under the address the backend answers with. What earlier
// versions kept under another key goes: a log-in clears and revokes what the typed address holds
// (unless that is another listed account); a restore that finds nothing under the account's own
// key takes the account's session from under the address typed in capitals (its case-folded form)
// or from the older single-account pair and keeps it under its own; a log-out clears the capitals'
// key too, and the older pair when no account remains.
//
// Every step blocks on the key store and the network and changes which account `tokens` has
// selected (each says which it leaves selected); the caller runs one step at a time. Only logIn and
// deleteAccount pass a failure of the backend or the key store on; the other steps end without it. A cleared
// session's refresh token is revoked through `revokeLater`, never waited for.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/remote_profile.h"

namespace kelvra {

class AccountAPI;
class SessionTokens;

class AccountSessionUseCase {
public:
    // Runs a revocation later without the caller waiting for it.
    using RunLater = std::function<void(std::function<void()> work)>;

    // What a look at the selected account's stored tokens found.
    struct Probe {
        bool hadRefresh = false;
        std::optional<RemoteProfile> profile;  // none: signed out
    };

    // `accounts` makes its calls for the account selected in `tokens`.
    AccountSessionUseCase(std::shared_ptr<SessionTokens> tokens, std::shared_ptr<AccountAPI> accounts,
                          RunLater revokeLater);

    // Logs in with the address as typed and `password` (wiped once sent) and stores the tokens under
    // the address the backend answers with, which is left selected. `listed`: the addresses listed
    // now. Throws the backend's or the key store's failure; the selection is undefined then.
    RemoteProfile logIn(const std::string& typed, std::string& password,
                        const std::vector<std::string>& listed, std::stop_token stop);

    // The selected account's profile fetched with its stored tokens; any failure leaves it signed
    // out with its tokens kept.
    Probe probeSelected(std::stop_token stop);

    // At a restore: the session of `active` (none: whatever the selection holds), also from where an
    // earlier version kept it, moved under its own key. The backend's word that a session is over
    // clears it; any other failure keeps the tokens. Leaves the found account (else `active`)
    // selected.
    Probe restore(const std::optional<std::string>& active, std::stop_token stop);

    // Clears and revokes the session of `email` and what an earlier version kept of it; `last`: no
    // other account stays listed (the older pair is cleared too). Leaves the selection anywhere.
    void logOut(const std::string& email, bool last);
    // logOut for each of `emails`, the last one as `last`.
    void logOutAll(const std::vector<std::string>& emails);

    // Deletes the selected account on the backend, then clears its tokens. Throws the backend's
    // failure with the tokens kept.
    void deleteAccount(std::stop_token stop);

private:
    // Selects `email`, clears its tokens and revokes its refresh token later.
    void clearAndRevoke(const std::optional<std::string>& email);
    // The session found under `from` goes under `email`, which is left selected.
    void moveSession(const std::optional<std::string>& from, const std::string& email);
    Probe probe(std::stop_token stop, bool endRefused);

    std::shared_ptr<SessionTokens> tokens_;
    std::shared_ptr<AccountAPI> accounts_;
    RunLater revokeLater_;
};

}  // namespace kelvra
