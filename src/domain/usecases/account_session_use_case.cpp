#include "domain/usecases/account_session_use_case.h"

#include <algorithm>
#include <utility>

#include "domain/entities/account.h"
#include "domain/entities/backend_error.h"
#include "domain/entities/login_result.h"
#include "domain/repositories/account_api.h"
#include "domain/repositories/session_tokens.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Where an earlier version may have kept this account's tokens besides its own key: under the
// address typed in capitals (its case-folded form, when that is another key: "STRASSE" for
// "straße").
std::optional<std::string> foldedAlias(const std::string& email) {
    std::string folded = text::caseFolded(email);
    if (SessionTokens::sameKey(folded, email)) return std::nullopt;
    return folded;
}

}  // namespace

AccountSessionUseCase::AccountSessionUseCase(std::shared_ptr<SessionTokens> tokens,
                                             std::shared_ptr<AccountAPI> accounts, RunLater revokeLater)
    : tokens_(std::move(tokens)), accounts_(std::move(accounts)), revokeLater_(std::move(revokeLater)) {}

void AccountSessionUseCase::clearAndRevoke(const std::optional<std::string>& email) {
    tokens_->setActiveAccount(email);
    std::optional<std::string> refresh = tokens_->readRefresh();
    std::optional<std::string> access = tokens_->readAccess();
    tokens_->clearTokens();
    if (!refresh) return;
    // The tokens stay in this step and in the request.
    revokeLater_([accounts = accounts_, refresh = std::move(*refresh), access = std::move(access)] {
        accounts->revoke(refresh, access);
    });
}

void AccountSessionUseCase::moveSession(const std::optional<std::string>& from, const std::string& email) {
    if (SessionTokens::sameKey(from, email)) return;
    tokens_->setActiveAccount(from);
    const std::optional<std::string> refresh = tokens_->readRefresh();
    const std::optional<std::string> access = tokens_->readAccess();
    if (!refresh) return;
    tokens_->setActiveAccount(email);
    try {
        tokens_->setTokens(access.value_or(std::string()), *refresh);
    } catch (const std::exception&) {
        // Kept where it is: the session still works this run, and the next restore tries again.
        tokens_->setActiveAccount(from);
        return;
    }
    tokens_->setActiveAccount(from);
    tokens_->clearTokens();
    tokens_->setActiveAccount(email);
}

RemoteProfile AccountSessionUseCase::logIn(const std::string& typed, std::string& password,
                                           const std::vector<std::string>& listed, std::stop_token stop) {
    LoginResult result = [&] {
        // The password is needed for this one request only.
        struct Forget {
            std::string& text;
            ~Forget() {
                std::fill(text.begin(), text.end(), '\0');
                text.clear();
            }
        } forget{password};
        return accounts_->login(typed, password, stop);
    }();
    // One key for the account: the address the backend answers with, as listed. What was kept
    // under the typed address (an earlier version kept the tokens there) goes, unless that address
    // is another listed account.
    const std::string& account = result.profile.email;
    const bool typedIsAnother = std::any_of(listed.begin(), listed.end(), [&](const std::string& e) {
        return sameEmail(e, typed) && !sameEmail(e, account);
    });
    if (!SessionTokens::sameKey(typed, account) && !typedIsAnother) clearAndRevoke(typed);
    tokens_->setActiveAccount(account);
    tokens_->setTokens(result.accessToken, result.refreshToken);
    return result.profile;
}

AccountSessionUseCase::Probe AccountSessionUseCase::probe(std::stop_token stop, bool endRefused) {
    Probe probe;
    if (!tokens_->readRefresh()) return probe;
    probe.hadRefresh = true;
    try {
        probe.profile = accounts_->fetchMe(stop);
    } catch (const BackendError& e) {
        // Only the backend's word that the session is over ends it; a flaky moment keeps the tokens
        // for the next activation.
        if (endRefused && e.kind() == BackendError::Kind::unauthenticated) tokens_->clearTokens();
    } catch (...) {
        // An answer that is not a profile, or no answer: signed out for now, tokens kept.
    }
    return probe;
}

AccountSessionUseCase::Probe AccountSessionUseCase::probeSelected(std::stop_token stop) {
    return probe(std::move(stop), false);
}

AccountSessionUseCase::Probe AccountSessionUseCase::restore(const std::optional<std::string>& active,
                                                            std::stop_token stop) {
    // Where the session is looked for first: the selection (at launch with no account active,
    // whatever it holds).
    std::optional<std::string> found = tokens_->activeAccountEmail();
    Probe session = probe(stop, true);
    if (!session.hadRefresh && active) {
        // Earlier versions kept some sessions under another key: the address typed in capitals, or
        // the older single-account pair when a session was restored with no account active. Only
        // this account's session is taken.
        std::vector<std::optional<std::string>> others;
        if (auto alias = foldedAlias(*active)) others.push_back(std::move(alias));
        others.push_back(std::nullopt);
        for (const auto& other : others) {
            tokens_->setActiveAccount(other);
            Probe elsewhere = probe(stop, true);
            if (elsewhere.profile && sameEmail(elsewhere.profile->email, *active)) {
                session = std::move(elsewhere);
                found = other;
                break;
            }
        }
        if (!session.profile) tokens_->setActiveAccount(active);
    }
    // Whatever key the session was found under, it is kept under the account's own.
    if (session.profile) moveSession(found, session.profile->email);
    return session;
}

void AccountSessionUseCase::logOut(const std::string& email, bool last) {
    clearAndRevoke(email);
    // What an earlier version kept of the account under another key: the address typed in
    // capitals, and, when no account stays signed in, the older single-account pair.
    if (auto alias = foldedAlias(email)) clearAndRevoke(alias);
    if (last) clearAndRevoke(std::nullopt);
}

void AccountSessionUseCase::logOutAll(const std::vector<std::string>& emails) {
    for (const auto& email : emails) logOut(email, &email == &emails.back());
}

void AccountSessionUseCase::deleteAccount(std::stop_token stop) {
    accounts_->deleteAccount(std::move(stop));
    tokens_->clearTokens();
}

}  // namespace kelvra
