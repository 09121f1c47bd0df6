// Requests of the backend client against the fake backend: what goes on the wire, and what each
// kind of answer or failure becomes.

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>
#include <variant>

#include "domain/entities/generation_error.h"
#include "shared/task.h"
#include "support/backend_fixture.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

// Only the stop token differs from a default transfer, so the usual size and time limits still
// apply. The token shares state with the source, so a later request_stop() reaches a send already
// under way.
BackendTransfer stoppedBy(const std::stop_source& stop) {
    BackendTransfer transfer;
    transfer.stop = stop.get_token();
    return transfer;
}

// Sends and keeps whatever comes back; the test looks at the fake's log.
void sendIgnoringFailures(BackendAPIClient& client, const BackendPath& path, std::string_view method,
                          std::optional<std::string> body, bool authenticated,
                          const BackendQuery& query = {}) {
    // Only BackendError is swallowed. An exception of an unrelated type still escapes and fails
    // the calling test, so a broken transfer that surfaces differently is not hidden.
    try {
        client.sendRaw(path, method, std::move(body), authenticated, query);
    } catch (const BackendError&) {
        // The status is not what these cases look at.
    }
}

// Each row goes through sendRaw and is compared with what the fake logged: method, escaped target,
// exact set of header names and body bytes. The answer does not matter, which lets rows name paths
// without preparing a reply for them.
TEST_F(BackendClientTest, RequestsGoOutExactlyAsBuilt) {
    signIn("ann@x.io");
    struct Case {
        const char* name;
        BackendPath path;
        const char* method;
        std::optional<std::string> body;
        bool authenticated;
        BackendQuery query;
        std::string target;
        std::vector<std::string> headers;
    };
    // Expected header names are lower-case and in alphabetical order, and the list is complete, so
    // an extra header fails a row just as a missing one does. In the id row "/" becomes %2F, the
    // space %20, "#" %23 and "?" %3F. The "%" of the literal "%2F" is itself escaped to %25,
    // giving %252F, while "@" stays as it is. An id that already looks escaped therefore cannot
    // turn into a slash.
    const std::vector<Case> cases = {
        {"query items in order, a space as %20",
         BackendPath("api/review-requests"),
         "GET",
         std::nullopt,
         true,
         {{"limit", "20"}, {"status", "in review"}, {"q", "a&b=c+d/é"}},
         "/api/review-requests?limit=20&status=in%20review&q=a%26b%3Dc%2Bd%2F%C3%A9",
         {"authorization", "host"}},
        {"a question mark inside a fixed path stays in the path",
         BackendPath::route("api/what?x=1"),
         "GET",
         std::nullopt,
         false,
         {},
         "/api/what%3Fx=1",
         {"host"}},
        {"an id is one segment",
         BackendPath("api/users").withId("a/b c#?%2F@x").then("profile-summary"),
         "GET",
         std::nullopt,
         true,
         {},
         "/api/users/a%2Fb%20c%23%3F%252F@x/profile-summary",
         {"authorization", "host"}},
        {"a body carries the JSON content type",
         BackendPath("api/me/profile"),
         "PATCH",
         std::string(R"({"about":"x"})"),
         true,
         {},
         "/api/me/profile",
         {"authorization", "content-length", "content-type", "host"}},
        {"any body does, JSON or not",
         BackendPath("api/course-media/chunk"),
         "POST",
         std::string("\x01\xff raw"),
         true,
         {{"upload", "U"}, {"idx", "0"}},
         "/api/course-media/chunk?upload=U&idx=0",
         {"authorization", "content-length", "content-type", "host"}},
        {"no body, no content type",
         BackendPath("api/auth/forgot-password"),
         "POST",
         std::nullopt,
         false,
         {},
         "/api/auth/forgot-password",
         {"content-length", "host"}},
        {"a DELETE without a body",
         BackendPath("api/books").withId("b1"),
         "DELETE",
         std::nullopt,
         true,
         {},
         "/api/books/b1",
         {"authorization", "host"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken for each row so that exactly one new request is required. A refresh
        // or a second attempt would raise it by more than one, and the last log entry would then
        // no longer be sure to be the row's own request.
        const std::size_t before = backend.requestCount();
        sendIgnoringFailures(*client, c.path, c.method, c.body, c.authenticated, c.query);
        ASSERT_EQ(backend.requestCount(), before + 1);
        const LoggedRequest sent = backend.log().back();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.target, c.target);
        // The whole list is compared, which is how the rows without a body prove that no content
        // type is sent and the unauthenticated rows that no token is.
        EXPECT_EQ(sent.headerNames(), c.headers);
        EXPECT_EQ(sent.body, c.body.value_or(""));
        // This holds for the raw bytes of the chunk row too: the content type depends on there
        // being a body, not on what is in it.
        if (c.body) {
            EXPECT_EQ(sent.header("Content-Type"), "application/json");
        }
        if (c.authenticated) {
            EXPECT_EQ(sent.header("Authorization"), "Bearer " + *client->readAccess());
        }
    }
    // Every request went over the one kept-alive connection.
    EXPECT_EQ(backend.connectionCount(), 1u);
}

// As a path segment, ".." would make api/users/../profile-summary mean api/profile-summary, "."
// would drop out and an empty id would leave a double slash. Each would address something other
// than the user asked for, so the client reports invalidRequest instead of escaping or
// normalising.
TEST_F(BackendClientTest, PathsThatWouldNameAnotherResourceAreRefusedBeforeSending) {
    signIn("ann@x.io");
    for (const char* id : {"", ".", ".."}) {
        SCOPED_TRACE(id);
        // The path is built inside the lambda, so the check holds whether the refusal comes while
        // building the path or while sending it.
        auto error = backendErrorOf([&] {
            client->send(BackendPath("api/users").withId(id).then("profile-summary"), "GET", {}, true);
        });
        EXPECT_EQ(error, BackendError::invalidRequest());
    }
    EXPECT_EQ(backendErrorOf([&] { client->send(BackendPath::route("api//x"), "GET", {}, false); }),
              BackendError::invalidRequest());
    EXPECT_EQ(backendErrorOf([&] { client->send(BackendPath::route("/api/x"), "GET", {}, false); }),
              BackendError::invalidRequest());
    // Signing in adds nothing to this count, so zero means that none of the refused paths reached
    // the server.
    EXPECT_EQ(backend.requestCount(), 0u);
    // "..." and ".x" are ordinary names.
    sendIgnoringFailures(*client, BackendPath("api/users").withId("..."), "GET", {}, false);
    EXPECT_EQ(backend.log().back().target, "/api/users/...");
}

// One row per kind of answer, for send and for sendRaw, each in a fresh setting.
struct Expected {
    // An empty error means the call must return normally, and only then are status and body
    // compared. For send the status is not looked at, since send returns just the body.
    std::optional<BackendError> error;
    int status = 0;  // sendRaw's status when no error
    std::string body;
};

// One scripted exchange and its outcome for both calls. The last two fields default to the plain
// case in which no refresh happens and the session stays, so rows without a 401 leave them out.
struct FailureCase {
    const char* name;
    std::vector<Answer> answers;    // the answers of the request, in order
    // Empty means the fake handles the refresh itself and issues new tokens. The test also derives
    // the expected number of requests from this field, as a refresh scripted in this table never
    // succeeds.
    std::optional<Answer> refresh;  // the refresh's answer, when it is not the fake's own
    Expected send;
    Expected raw;
    bool tokensCleared = false;
    std::size_t refreshes = 0;
};

// Expected outcome of a call that returns; the status may still be a failure such as 429, which
// sendRaw hands back as an answer.
Expected body(int status, std::string text) {
    return {std::nullopt, status, std::move(text)};
}
// Expected outcome of a call that throws; status and body stay at values that are not compared.
Expected fails(BackendError e) {
    return {std::move(e), 0, {}};
}

// The rows pin three rules. sendRaw returns 429 and 409 as answers, while the other failures throw
// from both calls. A 429 is rateLimited on the first attempt but server(429) after a refresh.
// Tokens are cleared only when the refresh is refused with 401 or 403, or when the second attempt
// gets one of these; a 500, a 429, an unreadable answer or a dropped connection keeps the session.
// The list is built once, on first use, and the reference stays valid.
const std::vector<FailureCase>& failureCases() {
    static const std::vector<FailureCase> cases = {
        {"200", {Answer::json(200, R"({"n":1})")}, {}, body(200, R"({"n":1})"), body(200, R"({"n":1})")},
        {"204 without body", {Answer::emptySuccess(204)}, {}, body(204, ""), body(204, "")},
        {"429 with text",
         {Answer::rateLimited("Slow down")},
         {},
         fails(BackendError::rateLimited("Slow down")),
         body(429, R"({"error":"Slow down"})")},
        {"429 without body",
         {Answer::rateLimited()},
         {},
         fails(BackendError::rateLimited("")),
         body(429, "")},
        {"409",
         {Answer::conflict("Taken")},
         {},
         fails(BackendError::server(409, "Taken")),
         body(409, R"({"error":"Taken"})")},
        {"404 with text",
         {Answer::error(404, "Not here")},
         {},
         fails(BackendError::server(404, "Not here")),
         fails(BackendError::server(404, "Not here"))},
        {"500 with an HTML page",
         {Answer::serverErrorPage()},
         {},
         fails(BackendError::server(500, "")),
         fails(BackendError::server(500, ""))},
        {"400 with a non-string error",
         {Answer::json(400, R"({"error":42})")},
         {},
         fails(BackendError::server(400, "")),
         fails(BackendError::server(400, ""))},
        {"401, refresh, 200",
         {Answer::expiredToken(), Answer::json(200, R"({"n":2})")},
         {},
         body(200, R"({"n":2})"),
         body(200, R"({"n":2})"),
         false,
         1},
        {"401, refresh, 401",
         {Answer::expiredToken(), Answer::expiredToken()},
         {},
         fails(BackendError::unauthenticated()),
         fails(BackendError::unauthenticated()),
         true,
         1},
        {"401, refresh, 403",
         {Answer::expiredToken(), Answer::forbidden()},
         {},
         fails(BackendError::unauthenticated()),
         fails(BackendError::unauthenticated()),
         true,
         1},
        {"401, refresh, 500 keeps the session",
         {Answer::expiredToken(), Answer::error(500, "Down")},
         {},
         fails(BackendError::server(500, "Down")),
         fails(BackendError::server(500, "Down")),
         false,
         1},
        {"401, refresh, 429 keeps the session",
         {Answer::expiredToken(), Answer::rateLimited("Wait")},
         {},
         fails(BackendError::server(429, "Wait")),
         body(429, R"({"error":"Wait"})"),
         false,
         1},
        {"401, refresh, 409",
         {Answer::expiredToken(), Answer::conflict("Taken")},
         {},
         fails(BackendError::server(409, "Taken")),
         body(409, R"({"error":"Taken"})"),
         false,
         1},
        {"401, refresh refused with 401",
         {Answer::expiredToken()},
         Answer::expiredToken(),
         fails(BackendError::unauthenticated()),
         fails(BackendError::unauthenticated()),
         true,
         1},
        {"401, refresh refused with 403",
         {Answer::expiredToken()},
         Answer::forbidden(),
         fails(BackendError::unauthenticated()),
         fails(BackendError::unauthenticated()),
         true,
         1},
        {"401, refresh fails with 500: session kept",
         {Answer::expiredToken()},
         Answer::error(500, "Down"),
         fails(BackendError::server(500, "Down")),
         fails(BackendError::server(500, "Down")),
         false,
         1},
        {"401, refresh answers 429: session kept",
         {Answer::expiredToken()},
         Answer::rateLimited("Slow"),
         fails(BackendError::server(429, "Slow")),
         fails(BackendError::server(429, "Slow")),
         false,
         1},
        {"401, refresh answer not JSON: session kept",
         {Answer::expiredToken()},
         Answer::notJson(),
         fails(BackendError::decoding()),
         fails(BackendError::decoding()),
         false,
         1},
        {"401, refresh connection dropped: session kept",
         {Answer::expiredToken()},
         Answer::closedMidBody(200, R"({"accessToken":"new"})", 3),
         fails(BackendError::network()),
         fails(BackendError::network()),
         false,
         1},
    };
    return cases;
}

TEST(BackendFailures, EveryKindOfAnswerForSendAndSendRaw) {
    for (const auto& c : failureCases()) {
        for (bool raw : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (raw ? " (sendRaw)" : " (send)"));
            // A new environment for every row and call, because some rows clear the tokens and
            // scripted answers and request counts would otherwise carry over.
            BackendEnv env;
            const TokenPair tokens = env.signIn("ann@x.io");
            // Scripted answers are used up in order, one per request: in "401, refresh, 200" the
            // first attempt takes the 401 and the second the 200.
            for (const auto& answer : c.answers) env.backend.script("GET", "/api/auth/me", answer);
            if (c.refresh) env.backend.script("POST", "/api/auth/refresh", *c.refresh);

            const Expected& want = raw ? c.raw : c.send;
            try {
                if (raw) {
                    BackendRawAnswer got = env.client->sendRaw("api/auth/me", "GET", {}, true);
                    // If the row wants an error but the call returned, this fails and prints what
                    // came back. It does not end the test, so the session checks below still run.
                    EXPECT_FALSE(want.error) << "answered " << got.status;
                    EXPECT_EQ(got.status, want.status);
                    EXPECT_EQ(got.data, want.body);
                } else {
                    std::string got = env.client->send("api/auth/me", "GET", {}, true);
                    EXPECT_FALSE(want.error) << "answered " << got;
                    EXPECT_EQ(got, want.body);
                }
            } catch (const BackendError& e) {
                // An error in a row that wants none is caught here as well, because a filled
                // optional never equals an empty one.
                EXPECT_EQ(std::optional<BackendError>(e), want.error);
            }
            EXPECT_EQ(env.backend.requests("POST", "/api/auth/refresh").size(), c.refreshes);
            // A refresh that succeeds leads to exactly one more attempt, hence two requests. Where
            // the refresh is scripted it fails, so the request is not repeated. A row whose
            // scripted refresh succeeds would need a different rule here.
            EXPECT_EQ(env.backend.requests("GET", "/api/auth/me").size(),
                      c.refreshes > 0 && !c.refresh ? 2u : 1u);
            const auto active = env.accountSlots();
            // Cleared means gone from the key store as well as from the client; checking only one
            // would miss a token that comes back at the next read.
            if (c.tokensCleared) {
                EXPECT_EQ(env.keys->stored(active.accessName), std::nullopt);
                EXPECT_EQ(env.keys->stored(active.refreshName), std::nullopt);
                EXPECT_FALSE(env.client->hasSession());
            } else {
                EXPECT_TRUE(env.keys->stored(active.refreshName).has_value());
                EXPECT_TRUE(env.client->readRefresh().has_value());
                // The access token is compared only where no refresh took place, since a refresh
                // may replace it.
                if (c.refreshes == 0) {
                    EXPECT_EQ(env.client->readAccess(), tokens.access);
                }
            }
        }
    }
}

// A request sent without a token gains nothing from a new one, so its 401 is reported with the
// server's text, even though a session exists that could be refreshed. Both calls behave alike,
// unlike with 429.
TEST_F(BackendClientTest, A401ToARequestWithoutTokenIsAServerErrorAndRefreshesNothing) {
    signIn("ann@x.io");
    backend.script("GET", "/api/auth/me", Answer::expiredToken());
    EXPECT_EQ(backendErrorOf([&] { client->send("api/auth/me", "GET", {}, false); }),
              BackendError::server(401, "Token expired"));
    backend.script("GET", "/api/auth/me", Answer::expiredToken());
    EXPECT_EQ(backendErrorOf([&] { client->sendRaw("api/auth/me", "GET", {}, false); }),
              BackendError::server(401, "Token expired"));
    EXPECT_TRUE(backend.requests("POST", "/api/auth/refresh").empty());
}

TEST_F(BackendClientTest, TheSecondAttemptHasTheDefaultTimeOut) {
    signIn("ann@x.io");
    backend.script("GET", "/api/auth/me", Answer::expiredToken());
    // The 300 seconds apply to the first attempt only. The refresh and the repeated request fall
    // back to 60 seconds, so a caller's long time-out is not spent twice.
    client->send("api/auth/me", "GET", {}, true, {}, std::chrono::seconds(300));
    const auto sent = transport->sent();
    // First attempt, refresh, second attempt. The check is fatal because the lines below index all
    // three.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].timeout, 300s);
    EXPECT_NE(sent[1].url.find("/api/auth/refresh"), std::string::npos);
    EXPECT_EQ(sent[1].timeout, 60s);
    EXPECT_EQ(sent[2].timeout, 60s);
    // The second attempt carries the refreshed token.
    EXPECT_EQ(backend.log().back().header("Authorization"), "Bearer " + *client->readAccess());
}

TEST_F(BackendClientTest, WithoutTokensNothingIsSent) {
    FakeAccount bo;
    bo.email = "bo@y.io";
    backend.addAccount(bo);
    // The account exists on the server but the client has no tokens for it, so the refusal is the
    // client's own decision, made before anything reaches the transport.
    client->setActiveAccount("bo@y.io");
    EXPECT_EQ(backendErrorOf([&] { client->send("api/auth/me", "GET", {}, true); }),
              BackendError::unauthenticated());
    EXPECT_EQ(backendErrorOf([&] { client->sendRaw("api/auth/me", "GET", {}, true); }),
              BackendError::unauthenticated());
    EXPECT_EQ(backendErrorOf([&] { client->deleteAccount(); }), BackendError::unauthenticated());
    EXPECT_TRUE(transport->sent().empty());

    // Only an access token: a 401 cannot be refreshed. The rejected token leaves memory but stays
    // in the key store.
    client->setActiveAccount("ann@x.io");
    // Written straight to the key store, past the client, so that the client has to load it and
    // holds no refresh token beside it. The fake never issued this token and answers 401 without a
    // script.
    keys->saveAPIKey("rejected", "sv.auth.ann@x.io.access");
    FakeAccount ann;
    ann.email = "ann@x.io";
    backend.addAccount(ann);
    EXPECT_EQ(backendErrorOf([&] { client->send("api/auth/me", "GET", {}, true); }),
              BackendError::unauthenticated());
    EXPECT_TRUE(backend.requests("POST", "/api/auth/refresh").empty());
    EXPECT_EQ(keys->stored("sv.auth.ann@x.io.access"), "rejected");
    // One more read of the store after this point shows that the client no longer had the token in
    // memory; a copy still held would have answered without a read.
    const int reads = keys->readsOf("sv.auth.ann@x.io.access");
    client->readAccess();
    EXPECT_EQ(keys->readsOf("sv.auth.ann@x.io.access"), reads + 1);
}

TEST_F(BackendClientTest, AnEmptyAccessTokenIsRefreshedBeforeTheRequest) {
    const TokenPair tokens = signIn("ann@x.io");
    // The refresh token is the valid one from signing in; only the access token is replaced by an
    // empty string, which counts as present but unusable.
    client->setTokens("", tokens.refresh);
    const std::string me = client->send("api/auth/me", "GET", {}, true);
    EXPECT_NE(me.find("ann@x.io"), std::string::npos);
    const auto log = backend.log();
    // Two requests, not three: the client refreshes first instead of sending an empty bearer token
    // and waiting for a 401.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/api/auth/refresh");
    EXPECT_EQ(log[1].header("Authorization"), "Bearer " + *client->readAccess());
    // Without this the header check above could pass with an empty token on both sides.
    EXPECT_NE(*client->readAccess(), "");
}

TEST_F(BackendClientTest, DeleteAccountPostsAnEmptyObjectAndIgnoresTheAnswer) {
    signIn("ann@x.io");
    client->deleteAccount();
    const auto sent = backend.requests("POST", "/api/delete");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    // The fake dropped the account, so the request was carried out and not merely logged.
    EXPECT_FALSE(backend.account("ann@x.io").has_value());
    backend.script("POST", "/api/delete", Answer::rateLimited("Later"));
    // A failure status still throws. That the second call gets as far as the scripted 429 also
    // shows that a successful deletion leaves the client's tokens in place; without them it would
    // end as unauthenticated before sending.
    EXPECT_EQ(backendErrorOf([&] { client->deleteAccount(); }), BackendError::rateLimited("Later"));
}

// ---- the transport underneath

TEST_F(BackendClientTest, TransferFailuresAreNetworkErrors) {
    signIn("ann@x.io");
    ClosedPort closed;
    // A new client starts without an active account, so it is set again each time. The result is
    // network and not unauthenticated, which means the tokens were found again through the key
    // store.
    makeClient(closed.baseUrl());
    client->setActiveAccount("ann@x.io");
    EXPECT_EQ(backendErrorOf([&] { client->send("api/auth/me", "GET", {}, true); }), BackendError::network());

    // No data for longer than the time-out (a second here).
    makeClient(backend.baseUrl());
    client->setActiveAccount("ann@x.io");
    backend.script("GET", "/api/auth/me", Answer::stalled());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(backendErrorOf([&] { client->send("api/auth/me", "GET", {}, true, {}, 1s); }),
              BackendError::network());
    // A loose bound for slow machines, yet far below the 60-second default, so it fails if the
    // one-second time-out is not passed on.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // A body cut off midway.
    backend.script("GET", "/api/auth/me", Answer::closedMidBody(200, R"({"email":"ann@x.io"})", 5));
    EXPECT_EQ(backendErrorOf([&] { client->sendRaw("api/auth/me", "GET", {}, true); }),
              BackendError::network());
    // The tokens are still there after all of it.
    EXPECT_TRUE(client->hasSession());
}

TEST(BackendTransport, AnAnswerThatIsNotHttpIsAGenerationError) {
    FakeHttpServer server;
    // The handler writes a line that is no HTTP status line and closes, so the transfer itself
    // works but yields no status to map.
    server.route("GET", "/api/x", [](HttpExchange& ex) {
        ex.write("SSH-2.0-OpenSSH_9.2\r\n");
        ex.closeConnection();
    });
    server.start();
    BackendAPIClient client(server.baseUrl(), std::make_shared<InMemoryKeyStore>(),
                            std::make_shared<CurlBackendTransport>());
    // This case ends in a GenerationError, not a BackendError, so it is caught by hand here rather
    // than through backendErrorOf.
    try {
        client.send("api/x", "GET", {}, false);
        FAIL() << "no error";
    } catch (const GenerationError& e) {
        EXPECT_EQ(e, GenerationError::unknown("Non-HTTP response"));
    }
}

// An answer that trickles a byte at a time never trips the idle time-out; the transfer's time
// limit ends it.
TEST(BackendTransport, AnAnswerThatNeverStopsTricklingEndsByTheTimeLimit) {
    FakeHttpServer server;
    server.route("GET", "/api/x", [](HttpExchange& ex) {
        ex.beginChunked(200, {{"Content-Type", "application/json"}});
        // One byte about every 20 ms until the client hangs up. The loop has no other end, so the
        // test finishes only because the client gives up.
        while (!ex.waitForClientGone(20ms))
            if (!ex.writeChunk(" ")) break;
    });
    server.start();
    BackendAPIClient client(server.baseUrl(), std::make_shared<InMemoryKeyStore>(),
                            std::make_shared<CurlBackendTransport>());
    BackendTransfer transfer;
    // Longer than the 200 ms idle time-out used below, since a shorter limit would be raised to
    // it. With 20 ms between bytes the idle time-out stays out of reach and only this limit can
    // end the transfer.
    transfer.timeLimit = 300ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(backendErrorOf([&] { client.send("api/x", "GET", {}, false, {}, 200ms, transfer); }),
              BackendError::network());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Every request carries a whole-request limit, never below its own idle time-out.
TEST_F(BackendClientTest, EveryRequestCarriesAWholeTimeLimit) {
    signIn("ann@x.io");
    BackendTransfer shortLimit;
    // Deliberately below the 60-second default idle time-out, to show that the larger value wins.
    shortLimit.timeLimit = 10s;
    client->send("api/auth/me", "GET", {}, true);
    client->send("api/auth/me", "GET", {}, true, {}, 400s);
    client->send("api/auth/me", "GET", {}, true, {}, std::nullopt, shortLimit);
    const auto sent = transport->sent();
    ASSERT_EQ(sent.size(), 3u);
    // The limit sent is the larger of the transfer's limit and the idle time-out: the default when
    // neither is given, 400 s when the time-out exceeds the default limit, and 60 s when a limit
    // of 10 s meets the default time-out.
    EXPECT_EQ(sent[0].timeLimit, BackendTransfer::kDefaultTimeLimit);
    EXPECT_EQ(sent[1].timeLimit, 400s);
    EXPECT_EQ(sent[2].timeLimit, 60s);
}

// The idle time-out counts from the last byte that arrived: an answer that stops midway fails
// about one time-out later, and one that keeps trickling is never cut off.
TEST(BackendTransport, TheIdleTimeOutCountsFromTheLastByte) {
    FakeHttpServer server;
    server.route("GET", "/api/stops", [](HttpExchange& ex) {
        // The head promises 64 bytes but only 7 follow, so the client has to keep waiting for the
        // rest and cannot take the answer as complete.
        ex.sendHead(200, {{"Content-Type", "application/json"}, {"Content-Length", "64"}});
        ex.write("[\"begun");
        ex.waitForClientGone(30s);
    });
    server.route("GET", "/api/trickles", [](HttpExchange& ex) {
        // The length matches the six one-byte pieces. Five pauses of 200 ms lie between the first
        // and the last, so the answer takes at least a second, while no single gap comes near the
        // time-out.
        ex.sendHead(200, {{"Content-Type", "application/json"}, {"Content-Length", "6"}});
        for (const char* piece : {"[", "\"", "a", "b", "\"", "]"}) {
            if (!ex.write(piece)) return;
            std::this_thread::sleep_for(200ms);  // the server's pace, well under the client's time-out
        }
    });
    server.start();
    // The transport is used directly, so its own HTTPClientError is visible, with a code that
    // tells a time-out from other failures; through the client it would appear as a plain network
    // error.
    CurlBackendTransport transport;
    HTTPRequest request;
    request.url = server.baseUrl() + "/api/stops";
    request.timeout = 1s;
    const auto start = std::chrono::steady_clock::now();
    try {
        transport.send(request, 1024, {});
        // Records the failure without leaving the test, so the timing checks and the trickling
        // case still run.
        ADD_FAILURE() << "no time-out";
    } catch (const HTTPClientError& e) {
        EXPECT_EQ(e.code(), HTTPClientError::Code::timedOut) << e.what();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // The clock starts before the request and the last byte arrives later, so a wait of under a
    // second would mean the time-out ran from too early a point.
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 2500ms) << "the time-out ended late";

    request.url = server.baseUrl() + "/api/trickles";
    request.timeout = 1s;  // shorter than the whole answer takes
    // Receiving the whole body shows that each byte restarts the idle count; a one-second limit on
    // the entire answer would have cut it off.
    EXPECT_EQ(transport.send(request, 1024, {}).body, "[\"ab\"]");
}

TEST_F(BackendClientTest, AStopDuringAStalledAnswerReturnsAtOnce) {
    signIn("ann@x.io");
    backend.script("GET", "/api/auth/me", Answer::stalled());
    std::stop_source stop;
    // Set on the calling thread and read on the test's thread, hence atomic.
    std::atomic<bool> cancelled{false};
    std::thread caller([&] {
        try {
            client->send("api/auth/me", "GET", {}, true, {}, std::nullopt, stoppedBy(stop));
        } catch (const CancellationError&) {
            // A stop surfaces as its own exception type and not as a network error, so callers can
            // tell a cancelled request from a failed one.
            cancelled = true;
        }
    });
    // The stop must come only once the server holds the request; requested earlier, it would test
    // a send that never started.
    ASSERT_TRUE(backend.waitForHeld(1));
    const auto start = std::chrono::steady_clock::now();
    stop.request_stop();
    caller.join();
    // The default time-out is 60 seconds, so returning this soon can only come from the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_TRUE(cancelled);
    // Cancelling says nothing about the tokens, so the session has to survive it.
    EXPECT_TRUE(client->hasSession());
}

TEST_F(BackendClientTest, AnswersOverTheCapFailAsDecodingWithoutBeingReadWhole) {
    signIn("ann@x.io");
    // An answer that never ends would never fit in memory: it is given up at the cap.
    backend.script("GET", "/api/auth/me", Answer::endless(200));
    EXPECT_EQ(backendErrorOf([&] { client->send("api/auth/me", "GET", {}, true); }),
              BackendError::decoding());
    // 20 MB, success or failure alike.
    const std::string big = "[\"" + std::string(20u << 20, 'x') + "\"]";
    // Both answers are queued now and taken in order by the two sends below: first the 200, then
    // the 500.
    backend.script("GET", "/api/auth/me", Answer::json(200, big));
    backend.script("GET", "/api/auth/me", Answer::raw(500, big, "text/html"));
    EXPECT_EQ(backendErrorOf([&] { client->send("api/auth/me", "GET", {}, true); }),
              BackendError::decoding());
    // Too large an error page is reported as decoding as well, not as server(500): the cap counts
    // before the status is looked at.
    EXPECT_EQ(backendErrorOf([&] { client->send("api/auth/me", "GET", {}, true); }),
              BackendError::decoding());
    // A caller that expects a large download raises the cap for its request.
    backend.script("GET", "/api/auth/me", Answer::json(200, big));
    BackendTransfer large;
    // 33,554,432 bytes, enough for the 20,971,524 of the answer. The cap belongs to this transfer
    // alone and leaves other requests as they were.
    large.maxAnswerBytes = 32u << 20;
    EXPECT_EQ(client->send("api/auth/me", "GET", {}, true, {}, std::nullopt, large).size(), big.size());
    EXPECT_TRUE(client->hasSession());
}

TEST_F(BackendClientTest, BodiesThatAreNotUtf8AreReturnedUnchangedOrReadAsNoText) {
    signIn("ann@x.io");
    // The bytes ff and fe never occur in UTF-8. A successful body is handed back byte for byte, so
    // the caller and not the client decides what to do with it.
    const std::string bytes = "{\"a\":\"\xff\xfe\"}";
    backend.script("GET", "/api/auth/me", Answer::json(200, bytes));
    EXPECT_EQ(client->send("api/auth/me", "GET", {}, true), bytes);
    // c3 opens a two-byte character, but 28 is no continuation byte, so the error text cannot be
    // read. The status is kept and the text becomes empty, as with an error field that is not a
    // string.
    backend.script("GET", "/api/auth/me", Answer::json(500, "{\"error\":\"\xc3\x28\"}"));
    EXPECT_EQ(backendErrorOf([&] { client->send("api/auth/me", "GET", {}, true); }),
              BackendError::server(500, ""));
}

TEST_F(BackendClientTest, PlainHttpGoesOnlyToThisComputer) {
    // Private network addresses count as other computers. The ftp entry points at this one and is
    // refused all the same, so the scheme is checked and not just the host.
    for (const char* base :
         {"http://example.com", "http://10.0.0.1:8080", "http://192.168.1.1", "ftp://127.0.0.1"}) {
        SCOPED_TRACE(base);
        makeClient(base);
        client->setActiveAccount("ann@x.io");
        // With tokens in place the refusal cannot be mistaken for a missing session, which would
        // give unauthenticated.
        client->setTokens("a", "r");
        EXPECT_EQ(backendErrorOf([&] { client->send("api/auth/me", "GET", {}, true); }),
                  BackendError::invalidRequest());
        // Requests without a token are refused too, since a login body is just as readable on an
        // unencrypted connection.
        EXPECT_EQ(backendErrorOf([&] { client->send("api/auth/login", "POST", std::string("{}"), false); }),
                  BackendError::invalidRequest());
    }
    EXPECT_TRUE(transport->sent().empty());
}

TEST_F(BackendClientTest, ARedirectIsNotFollowedSoNoTokenReachesAnotherHost) {
    signIn("ann@x.io");
    FakeHttpServer elsewhere;
    elsewhere.start();
    const std::string target = "http://localhost:" + std::to_string(elsewhere.port()) + "/api/auth/me";
    // The first redirect is for send and the second for sendRaw. Both statuses are covered because
    // HTTP clients that follow redirects may treat them differently.
    backend.script("GET", "/api/auth/me", Answer::redirect(target, 302));
    backend.script("GET", "/api/auth/me", Answer::redirect(target, 307));
    // The redirect is reported as a server error with its own status and no text, and sendRaw does
    // not return it as an answer either.
    EXPECT_EQ(backendErrorOf([&] { client->send("api/auth/me", "GET", {}, true); }),
              BackendError::server(302, ""));
    EXPECT_EQ(backendErrorOf([&] { client->sendRaw("api/auth/me", "GET", {}, true); }),
              BackendError::server(307, ""));
    // The error alone would not prove that the other server was left alone; its own request count
    // does.
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

}  // namespace
}  // namespace kelvra::test
