// The shared token refresh: one request for many callers, the answer's rules, and accounts that
// change while a refresh runs.

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>
#include <vector>

#include "domain/repositories/session_observer.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "support/backend_fixture.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

// These tests run a backend client against a scripted fake server and a fake key store to pin down
// how an expired access token is renewed. Where timing matters, a test scripts an answer that is
// held back, waits until the server holds the request, changes something from another thread, then
// releases the answer and joins before it reads results. Table-driven tests build a new
// environment for each case, so scripted answers and stored tokens do not carry over from one case
// to the next.
constexpr int kCallers = 20;

// Twenty threads each send a request that meets a 401; returns how many got the account's data.
int runCallers(BackendAPIClient& client, const std::string& email) {
    // Atomic because the callers increment it from their own threads.
    std::atomic<int> succeeded{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        // The lambda uses the function's locals by reference, which holds only because every
        // thread is joined before the return.
        callers.emplace_back([&] {
            try {
                if (client.send("api/auth/me", "GET", {}, true).find(email) != std::string::npos) ++succeeded;
            } catch (const std::exception& e) {
                // An exception leaving a thread's function would terminate the whole test program,
                // so it is turned into a test failure here and the caller is simply not counted.
                ADD_FAILURE() << e.what();
            }
        });
    }
    for (auto& t : callers) t.join();
    return succeeded;
}

TEST_F(BackendClientTest, TwentyCallersMeetingA401ShareOneRefresh) {
    signIn("ann@x.io");
    backend.expireAccessTokens("ann@x.io");
    // The refresh is answered only once every caller was refused and waits for it.
    backend.script("POST", "/api/auth/refresh", Answer::stalled());
    // The release needs its own thread, since runCallers blocks the test's thread until all
    // callers are answered, and they are answered only after the release.
    std::thread releaser([&] {
        ASSERT_TRUE(backend.waitForHeld(1));
        // The caller that started the refresh counts as a waiter too, so the number to reach is
        // 20, not 19.
        ASSERT_TRUE(eventually([&] { return client->refreshWaiters() == kCallers; }));
        backend.release();
    });
    EXPECT_EQ(runCallers(*client, "ann@x.io"), kCallers);
    releaser.join();
    EXPECT_EQ(backend.requests("POST", "/api/auth/refresh").size(), 1u);
    // The statuses are counted below, so every logged request must have ended first.
    for (std::size_t i = 0; i < backend.requestCount(); ++i) ASSERT_TRUE(backend.waitForEnd(i));
    const auto me = backend.requests("GET", "/api/auth/me");
    // Each caller sends twice, once with the expired token and once with the new one: 20 callers
    // make 40 requests, of which 20 are refused.
    EXPECT_EQ(me.size(), 2u * kCallers);
    int refused = 0;
    for (const auto& r : me) refused += r.status == 401;
    EXPECT_EQ(refused, kCallers);
    EXPECT_EQ(client->refreshWaiters(), 0u);
}

// The refresh token is only in the key store: the first caller reads it while the others arrive,
// and they join the refresh it registered before reading.
TEST_F(BackendClientTest, TwentyCallersShareOneRefreshAlsoWhileItsTokenIsBeingRead) {
    const TokenPair tokens = signIn("ann@x.io");
    backend.expireAccessTokens("ann@x.io");
    makeClient(backend.baseUrl());  // a fresh client: nothing in memory
    client->setActiveAccount("ann@x.io");
    std::atomic<int> refreshReads{0};
    // The account name is compared first, so only reads of the refresh slot are counted. The first
    // such read sees 0 and blocks until all 20 callers wait; a later one would see 1 or more and
    // return at once, and would show up in the count checked below.
    keys->beforeRead = [&](const std::string& account) {
        if (account != "sv.auth.ann@x.io.refresh" || refreshReads++ > 0) return;
        EXPECT_TRUE(eventually([&] { return client->refreshWaiters() == kCallers; }));
    };
    EXPECT_EQ(runCallers(*client, "ann@x.io"), kCallers);
    EXPECT_EQ(backend.requests("POST", "/api/auth/refresh").size(), 1u);
    EXPECT_EQ(refreshReads.load(), 1);
    EXPECT_NE(client->readRefresh(), tokens.refresh);  // rotated and stored
    EXPECT_EQ(keys->stored("sv.auth.ann@x.io.refresh"), client->readRefresh());
}

TEST_F(BackendClientTest, CallersThatJoinAFailedRefreshGetItsError) {
    signIn("ann@x.io");
    backend.expireAccessTokens("ann@x.io");
    // Held, so that all three callers can join before the failure goes out; otherwise a late
    // caller could start a refresh of its own.
    backend.script("POST", "/api/auth/refresh", Answer::error(503, "Maintenance").held());
    // Each thread writes only its own element, so no lock is needed, but the vector must keep its
    // size while the threads hold references into it.
    std::vector<std::optional<BackendError>> errors(3);
    std::vector<std::thread> callers;
    for (auto& error : errors)
        callers.emplace_back(
            [&] { error = backendErrorOf([&] { client->send("api/auth/me", "GET", {}, true); }); });
    ASSERT_TRUE(backend.waitForHeld(1));
    ASSERT_TRUE(eventually([&] { return client->refreshWaiters() == errors.size(); }));
    backend.release();
    for (auto& t : callers) t.join();
    for (const auto& e : errors) EXPECT_EQ(e, BackendError::server(503, "Maintenance"));
    EXPECT_EQ(backend.requests("POST", "/api/auth/refresh").size(), 1u);
    EXPECT_TRUE(client->hasSession());  // a server failure does not end the session
    // A finished refresh is never reused: the next caller refreshes anew, and succeeds.
    EXPECT_NE(client->send("api/auth/me", "GET", {}, true).find("ann@x.io"), std::string::npos);
    // The total covers both refreshes: the one that failed for three callers and the one this last
    // call started.
    EXPECT_EQ(backend.requests("POST", "/api/auth/refresh").size(), 2u);
}

// Each case lets a request meet a 401 and answers the refresh with the given body, then checks the
// error, the stored tokens and the tokens the client reads back.
TEST_F(BackendClientTest, RefreshAnswerRules) {
    struct Case {
        const char* name;
        std::string answer;
        std::optional<BackendError> error;  // else the call succeeds
        bool refreshKept;                   // the stored refresh token stays as it was
    };
    // The access token must be a non-empty string. A refresh token that is missing, null or empty
    // means the old one stays in use, while one of the wrong type rejects the whole answer. A
    // rejected answer stores nothing: the case with a null access token offers R2, yet the old
    // refresh token stays. The deeply nested array is balanced JSON, so a parser without a depth
    // limit would have to descend 75,000 levels.
    const Case cases[] = {
        {"new access and refresh", R"({"accessToken":"A2","refreshToken":"R2"})", {}, false},
        {"no refresh token", R"({"accessToken":"A2"})", {}, true},
        {"null refresh token", R"({"accessToken":"A2","refreshToken":null})", {}, true},
        {"empty refresh token", R"({"accessToken":"A2","refreshToken":""})", {}, true},
        {"unknown members ignored", R"({"accessToken":"A2","expiresIn":3600,"user":{}})", {}, true},
        {"empty access token", R"({"accessToken":""})", BackendError::decoding(), true},
        {"null access token", R"({"accessToken":null,"refreshToken":"R2"})", BackendError::decoding(), true},
        {"no access token", R"({"refreshToken":"R2"})", BackendError::decoding(), true},
        {"access token a number", R"({"accessToken":5})", BackendError::decoding(), true},
        {"refresh token a number", R"({"accessToken":"A2","refreshToken":5})", BackendError::decoding(),
         true},
        {"an array", R"(["A2"])", BackendError::decoding(), true},
        {"not UTF-8", "{\"accessToken\":\"A\xff\"}", BackendError::decoding(), true},
        {"75,000 levels deep", std::string(75000, '[') + std::string(75000, ']'), BackendError::decoding(),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackendEnv env;
        const TokenPair tokens = env.signIn("ann@x.io");
        // The two answers for this path are used in order: the 401 starts the refresh, and the 200
        // meets the second attempt. The 200 is scripted because A2 comes from the table and is not
        // a token the fake backend issued.
        env.backend.script("GET", "/api/auth/me", Answer::expiredToken());
        env.backend.script("GET", "/api/auth/me", Answer::json(200, "{}"));
        env.backend.script("POST", "/api/auth/refresh", Answer::json(200, c.answer));
        auto error = backendErrorOf([&] { env.client->send("api/auth/me", "GET", {}, true); });
        EXPECT_EQ(error, c.error);
        if (!c.error) {
            EXPECT_EQ(env.client->readAccess(), "A2");
            EXPECT_EQ(env.keys->stored("sv.auth.ann@x.io.access"), "A2");
            // The last logged request is the repeated GET, which must carry the new token rather
            // than the one that was refused.
            EXPECT_EQ(env.backend.log().back().header("Authorization"), "Bearer A2");
        } else {
            EXPECT_EQ(env.keys->stored("sv.auth.ann@x.io.access"), tokens.access);  // kept
        }
        EXPECT_EQ(env.keys->stored("sv.auth.ann@x.io.refresh"), c.refreshKept ? tokens.refresh : "R2");
        EXPECT_EQ(env.client->readRefresh(), c.refreshKept ? tokens.refresh : "R2");
    }
}

TEST_F(BackendClientTest, TheRefreshRequestCarriesTheTokenAsJson) {
    client->setActiveAccount("ann@x.io");
    // The quote, the backslash and the newline all have to be escaped inside a JSON string, so a
    // body built by plain concatenation would not parse back to this token.
    const std::string token = "r\"1\\2\n</script>";
    client->setTokens("", token);
    backend.script("POST", "/api/auth/refresh", Answer::json(200, R"({"accessToken":"A2"})"));
    // Calling the refresh directly skips the request and the 401 that would otherwise come before
    // it.
    EXPECT_EQ(client->refreshedAccessToken(accountSlots()), "A2");
    const auto sent = backend.requests("POST", "/api/auth/refresh");
    ASSERT_EQ(sent.size(), 1u);
    // The body is parsed rather than compared as text, so the test does not depend on which valid
    // escape the writer picks.
    auto body = json::parseBoundedJson(sent[0].body);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, SortedJson({{"refreshToken", token}}));
    // The whole list is compared, so any further header fails the test; in particular, the refresh
    // goes out without an Authorization header.
    EXPECT_EQ(sent[0].headerNames(), (std::vector<std::string>{"content-length", "content-type", "host"}));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

TEST_F(BackendClientTest, WithoutARefreshTokenNothingIsSentAndNothingCleared) {
    client->setActiveAccount("ann@x.io");
    // Writing straight to the key store gives the account an access token and no refresh token.
    keys->saveAPIKey("only-access", "sv.auth.ann@x.io.access");
    EXPECT_EQ(backendErrorOf([&] { client->refreshedAccessToken(accountSlots()); }),
              BackendError::unauthenticated());
    EXPECT_EQ(backendErrorOf([&] { client->accessToken(); }), std::nullopt);  // the access token is there
    // The error came from the client itself, without asking the backend.
    EXPECT_EQ(backend.requestCount(), 0u);
    EXPECT_EQ(keys->stored("sv.auth.ann@x.io.access"), "only-access");
}

// A refusal by the backend and a failure to store the new tokens have the same result: the caller
// gets the unauthenticated error and both slots are emptied.
TEST_F(BackendClientTest, ARefreshRefusedOrUnstorableEndsTheSession) {
    struct Case {
        const char* name;
        // None leaves the refresh to the fake backend's own handling, so new tokens are granted
        // and only storing them fails.
        std::optional<Answer> answer;
        bool failWrites;
    };
    const Case cases[] = {
        {"401", Answer::expiredToken(), false},
        {"403", Answer::forbidden(), false},
        {"the new tokens cannot be stored", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackendEnv env;
        env.signIn("ann@x.io");
        if (c.answer) env.backend.script("POST", "/api/auth/refresh", *c.answer);
        // Only writes to the access slot fail, yet the refresh slot must end up empty as well, so
        // no half-stored pair remains.
        if (c.failWrites) env.keys->failWritesTo = {"sv.auth.ann@x.io.access"};
        EXPECT_EQ(backendErrorOf([&] { env.client->refreshedAccessToken(env.accountSlots()); }),
                  BackendError::unauthenticated());
        EXPECT_EQ(env.keys->stored("sv.auth.ann@x.io.access"), std::nullopt);
        EXPECT_EQ(env.keys->stored("sv.auth.ann@x.io.refresh"), std::nullopt);
        // With reads failing, hasSession cannot learn anything from the key store and must still
        // report that there is no session.
        env.keys->failReads = true;
        EXPECT_FALSE(env.client->hasSession());
    }
}

// A caller that stops waiting does not stop the refresh: its tokens are stored all the same.
TEST_F(BackendClientTest, ACallerThatStopsWaitingLeavesTheRefreshRunning) {
    signIn("ann@x.io");
    backend.script("POST", "/api/auth/refresh",
                   Answer::json(200, R"({"accessToken":"A2","refreshToken":"R2"})").held());
    std::stop_source stop;
    std::atomic<bool> cancelled{false};
    std::thread caller([&] {
        try {
            BackendTransfer transfer;
            transfer.stop = stop.get_token();
            client->refreshedAccessToken(accountSlots(), transfer);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    ASSERT_TRUE(backend.waitForHeld(1));
    // The stop has to reach a caller that is already waiting, so the test first sees it counted.
    ASSERT_TRUE(eventually([&] { return client->refreshWaiters() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    stop.request_stop();
    caller.join();
    // The answer is still held at this point, so a quick join shows that the stop ended the wait
    // and not the refresh.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_TRUE(cancelled);
    backend.release();
    // No caller is left to join as a sign that the refresh has finished, so the store and the
    // client's own view are polled instead.
    ASSERT_TRUE(eventually([&] { return keys->stored("sv.auth.ann@x.io.refresh") == "R2"; }));
    EXPECT_TRUE(eventually([&] { return client->readAccess() == "A2"; }));
}

// The active account changes while a request's refresh runs: the new tokens belong to the account
// the request began for, and the other account is untouched.
TEST_F(BackendClientTest, ARefreshStoresTokensForTheAccountItBeganFor) {
    signIn("ann@x.io");
    const TokenPair bo = signIn("bo@y.io");
    client->setActiveAccount("ann@x.io");
    backend.expireAccessTokens("ann@x.io");
    // The stalled answer keeps the refresh open while the active account is switched below.
    backend.script("POST", "/api/auth/refresh", Answer::stalled());
    std::string answer;
    std::thread caller([&] { answer = client->send("api/auth/me", "GET", {}, true); });
    ASSERT_TRUE(backend.waitForHeld(1));
    client->setActiveAccount("bo@y.io");
    EXPECT_EQ(client->refreshWaiters(), 0u);  // bo's callers would not join ann's refresh
    backend.release();
    caller.join();
    EXPECT_NE(answer.find("ann@x.io"), std::string::npos);  // the second attempt went out as ann
    // Bo is still active here, so these reads would reveal ann's new tokens if they had been
    // stored under the wrong account.
    EXPECT_EQ(client->readAccess(), bo.access);
    EXPECT_EQ(client->readRefresh(), bo.refresh);
    EXPECT_NE(keys->stored("sv.auth.ann@x.io.access"), std::nullopt);
    client->setActiveAccount("ann@x.io");
    EXPECT_EQ(client->readAccess(), keys->stored("sv.auth.ann@x.io.access"));
    // Ann's earlier access token was expired on the backend, so a valid one must come from the
    // refresh.
    EXPECT_TRUE(backend.tokenValid(*client->readAccess()));
}

// Signing out while a refresh runs: the refresh's late answer must not sign the account back in.
TEST_F(BackendClientTest, TokensClearedDuringARefreshStayCleared) {
    signIn("ann@x.io");
    backend.script("POST", "/api/auth/refresh", Answer::stalled());
    std::optional<BackendError> error;
    std::thread caller(
        [&] { error = backendErrorOf([&] { client->refreshedAccessToken(accountSlots()); }); });
    ASSERT_TRUE(backend.waitForHeld(1));
    // The clearing has to fall between the request's arrival and its answer, which is why it waits
    // for the held request and comes before the release.
    client->clearTokens();
    backend.release();
    caller.join();
    // The backend does grant new tokens, but the waiting caller gets an error because the session
    // they belong to is gone.
    EXPECT_EQ(error, BackendError::unauthenticated());
    EXPECT_EQ(keys->size(), 0u);
    EXPECT_FALSE(client->hasSession());
}

// Remembers every session it is told of.
class RecordingSessionObserver final : public SessionObserver {
public:
    // The lock lets the client report from whichever thread finds the session ended.
    void sessionEnded(const std::optional<std::string>& account) noexcept override {
        std::lock_guard lock(mutex_);
        ended_.push_back(account);
    }
    // Returns a copy made under the lock, so a test can compare it while later reports are still
    // possible.
    std::vector<std::optional<std::string>> ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    mutable std::mutex mutex_;
    // An entry without a value stands for a session kept with no active account, which differs
    // from an empty list, where nothing was reported.
    std::vector<std::optional<std::string>> ended_;
};

// The backend ending a session is told once, with the key the tokens were kept under; failures
// that do not end it, and the caller's own clearing, are told to nobody and keep what they keep.
TEST_F(BackendClientTest, TheSessionObserverHearsOfSessionsTheBackendEnds) {
    using Told = std::vector<std::optional<std::string>>;
    struct Case {
        const char* name;
        std::optional<std::string> account;  // none: no account active (the older slots)
        std::function<void(BackendEnv&)> script;
        Told told;
        bool tokensKept;
    };
    const auto expired = [](BackendEnv& env) { env.backend.expireAccessTokens("ann@x.io"); };
    // The first case activates the account in mixed case and expects the lower-case key to be
    // reported. In the case refused again after a refresh, the 401 is scripted twice so that both
    // attempts fail although the refresh between them succeeds.
    const Case cases[] = {
        {"refresh refused with 401",
         "Ann@X.io",
         [&](BackendEnv& env) {
             expired(env);
             env.backend.script("POST", "/api/auth/refresh", Answer::expiredToken());
         },
         {"ann@x.io"},
         false},
        {"refresh refused with 403",
         "ann@x.io",
         [&](BackendEnv& env) {
             expired(env);
             env.backend.script("POST", "/api/auth/refresh", Answer::forbidden());
         },
         {"ann@x.io"},
         false},
        {"refused again after a refresh",
         "ann@x.io",
         [](BackendEnv& env) { env.backend.script("GET", "/api/auth/me", Answer::expiredToken(), 2); },
         {"ann@x.io"},
         false},
        {"the older single-account slots",
         std::nullopt,
         [&](BackendEnv& env) {
             expired(env);
             env.backend.script("POST", "/api/auth/refresh", Answer::expiredToken());
         },
         {std::nullopt},
         false},
        {"the refresh meets a server failure",
         "ann@x.io",
         [&](BackendEnv& env) {
             // The expired token makes the first attempt fail and start the refresh; the server
             // error that follows says nothing about the tokens, so they are kept.
             expired(env);
             env.backend.script("POST", "/api/auth/refresh", Answer::serverErrorPage());
         },
         {},
         true},
        {"rate limited after a refresh",
         "ann@x.io",
         [](BackendEnv& env) {
             // The first answer starts a refresh that succeeds, and the second attempt is then
             // refused for its rate and not for its token, so the session stays.
             env.backend.script("GET", "/api/auth/me", Answer::expiredToken());
             env.backend.script("GET", "/api/auth/me", Answer::rateLimited("Slow down"));
         },
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackendEnv env;
        auto observer = std::make_shared<RecordingSessionObserver>();
        env.client->setSessionObserver(observer);
        FakeAccount ann;
        ann.email = "ann@x.io";
        ann.password = "pw";
        env.backend.addAccount(ann);
        const TokenPair tokens = env.backend.issueTokens("ann@x.io");
        // The account is chosen before the tokens are set, since they go into the slots of
        // whichever account is active.
        env.client->setActiveAccount(c.account);
        env.client->setTokens(tokens.access, tokens.refresh);
        c.script(env);

        // Every case must fail for the caller; the cases differ only in who is told and what is
        // kept.
        EXPECT_TRUE(outcomeOf([&] { env.client->send("api/auth/me", "GET", {}, true); }).threw());

        EXPECT_EQ(observer->ended(), c.told);
        // The slot names follow the active account, so the same check also fits the case with no
        // account.
        const auto& slots = env.accountSlots();
        EXPECT_EQ(env.keys->stored(slots.refreshName).has_value(), c.tokensKept);
        EXPECT_EQ(env.client->hasSession(), c.tokensKept);
    }
}

TEST_F(BackendClientTest, TokensClearedByTheCallerOrStoredDuringARefusedRefreshAreToldToNobody) {
    auto observer = std::make_shared<RecordingSessionObserver>();
    client->setSessionObserver(observer);
    signIn("ann@x.io");
    client->clearTokens();
    EXPECT_TRUE(observer->ended().empty()) << "the caller's own doing";

    // A new log-in stores tokens while the refresh of the old ones is on its way to a refusal:
    // the new session stands.
    signIn("ann@x.io");
    backend.script("POST", "/api/auth/refresh", Answer::expiredToken().held());
    std::optional<BackendError> error;
    std::thread caller(
        [&] { error = backendErrorOf([&] { client->refreshedAccessToken(accountSlots()); }); });
    ASSERT_TRUE(backend.waitForHeld(1));
    const TokenPair fresh = backend.issueTokens("ann@x.io");
    // The new pair is stored while the refusal is still held, so the refusal arrives for a token
    // that is no longer the current one.
    client->setTokens(fresh.access, fresh.refresh);
    backend.release();
    caller.join();
    // The caller that began with the old token still gets the refusal, even though the account has
    // a working session again.
    EXPECT_EQ(error, BackendError::unauthenticated());
    EXPECT_EQ(keys->stored("sv.auth.ann@x.io.refresh"), fresh.refresh);
    EXPECT_EQ(client->readAccess(), fresh.access);
    // The observer has been set since the start of the test, so the empty list covers the clearing
    // and the late refusal together.
    EXPECT_TRUE(observer->ended().empty());
}

}  // namespace
}  // namespace kelvra::test
