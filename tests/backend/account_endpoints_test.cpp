// The account and profile operations against the fake backend: how each answer is read, how each
// failure reaches the caller, and which requests carry a token.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "data/backend/account_endpoints.h"
#include "shared/json.h"
#include "support/backend_fixture.h"

namespace kelvra::test {
namespace {

// Drives AccountEndpoints through the fixture's client against the fake backend, so the request
// building, the reading of answers and the error mapping run together. A test either scripts an
// answer for a method and route, which the next matching request uses up, or lets the route answer
// by itself. It then checks the returned value, the failure that outcomeOf collected, or the
// requests in the backend's log. The backend, its accounts and the client are shared within a
// test, so a script must be placed before its call, and request counts include what earlier steps
// sent.
class AccountEndpointsTest : public BackendClientTest {
protected:
    // The endpoints over the fixture's current client (which makeClient may replace).
    AccountEndpoints endpoints() {
        // The fixture owns the client, so the shared pointer gets a deleter that does nothing.
        // With the default deleter, the temporary endpoints would delete the client at the end of
        // the first call and leave the fixture with a dangling pointer. The result must therefore
        // not outlive the client it was built over.
        return AccountEndpoints(std::shared_ptr<BackendAPIClient>(client.get(), [](BackendAPIClient*) {}));
    }

    // Creates the account without signing it in. The tests lean on these values: "right" is the
    // password that logs in, "ann" is the handle the creator profile is looked up by, and the
    // about text is expected back in the log-in answer.
    void addAnn(bool verified = true) {
        FakeAccount ann;
        ann.email = "ann@x.io";
        ann.password = "right";
        ann.verified = verified;
        ann.about = "Teaches sums";
        ann.handle = "ann";
        backend.addAccount(ann);
    }
};

// Log-in has its own reading of refusals. A 401 always becomes the same text, a 403 is searched
// for a request to confirm the email, and a success still has to decode completely before it
// counts as a session.
TEST_F(AccountEndpointsTest, LogInMapsEachRefusal) {
    addAnn();
    const std::string html = "<html><body>Internal error</body></html>";
    struct Row {
        const char* name;
        std::optional<Answer> scripted;  // none: the route's own answer for a wrong password
        std::optional<BackendError> error;
        // Set for rows where the server said 200 but the body could not be read. Such a row has no
        // BackendError, so the two kinds of failure stay apart.
        bool decodeError = false;
    };
    // The fallback text depends on the status. A 403 with an empty body reads "Invalid email or
    // password", while a 500 or 503 keeps an empty message, so an outage is not shown as a
    // mistyped password. An HTML page is dropped rather than used as the message.
    const std::vector<Row> rows = {
        {"401 says the fixed text whatever the server wrote", Answer::error(401, "Token garbage"),
         BackendError::server(401, "Invalid email or password")},
        {"wrong password on the real route", std::nullopt,
         BackendError::server(401, "Invalid email or password")},
        {"403 asking to confirm, in any case",
         Answer::forbidden("Account locked. Please CONFIRM YOUR EMAIL first."), BackendError::notVerified()},
        {"403 with other text", Answer::forbidden("Banned"), BackendError::server(403, "Banned")},
        {"403 without a body", Answer::raw(403, "", "text/plain"),
         BackendError::server(403, "Invalid email or password")},
        {"500 with an HTML page: a server failure, not a wrong password", Answer::raw(500, html, "text/html"),
         BackendError::server(500, "")},
        {"503 without a body", Answer::raw(503, "", "text/plain"), BackendError::server(503, "")},
        {"429 with text", Answer::rateLimited("Slow down"), BackendError::rateLimited("Slow down")},
        {"429 without text", Answer::rateLimited(), BackendError::rateLimited("")},
        {"200 without a refresh token",
         Answer::json(200,
                      R"({"accessToken":"a","profile":{"firstName":"A","surname":"L","email":"ann@x.io"}})"),
         std::nullopt, true},
        {"200 whose profile has a wrong type",
         Answer::json(
             200,
             R"({"accessToken":"a","refreshToken":"r","profile":{"firstName":1,"surname":"L","email":"e"}})"),
         std::nullopt, true},
        {"200 that is not JSON", Answer::notJson(), std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.scripted) backend.script("POST", "/api/auth/login", *row.scripted);
        // Scripted rows send the correct password, so a refusal there can come only from the
        // script. The unscripted row sends "wrong" to make the route itself refuse.
        const Outcome got =
            outcomeOf([&] { endpoints().login("ann@x.io", row.scripted ? "right" : "wrong"); });
        // Both fields are compared in every row. A decode row thus also proves that no
        // BackendError was raised, and a refusal row that nothing was reported as undecodable.
        EXPECT_EQ(got.backend, row.error);
        EXPECT_EQ(got.decodeError, row.decodeError);
    }
}

TEST_F(AccountEndpointsTest, LogInReadsTheSessionAndSendsThePasswordOnlyInTheBody) {
    addAnn();
    const LoginResult result = endpoints().login("ann@x.io", "right");
    EXPECT_TRUE(backend.tokenValid(result.accessToken));
    EXPECT_TRUE(backend.tokenValid(result.refreshToken));
    EXPECT_EQ(result.profile.email, "ann@x.io");
    EXPECT_EQ(result.profile.about, "Teaches sums");
    const auto sent = backend.requests("POST", "/api/auth/login");
    ASSERT_EQ(sent.size(), 1u);
    // The comparison is with the exact text, so the order of the members and the absence of spaces
    // count as well. An added member would fail here.
    EXPECT_EQ(sent[0].body, R"({"email":"ann@x.io","password":"right"})");
    // The target is what goes into the request line, where a password could end up in server logs.
    EXPECT_EQ(sent[0].target.find("right"), std::string::npos);

    // A profile without "verified" and "about" still signs in; both stay absent.
    backend.script("POST", "/api/auth/login",
                   Answer::json(200, R"({"accessToken":"a","refreshToken":"r",)"
                                     R"("profile":{"firstName":"A","surname":"L","email":"ann@x.io"}})"));
    const LoginResult bare = endpoints().login("ann@x.io", "right");
    EXPECT_EQ(bare.profile.verified, std::nullopt);
    EXPECT_EQ(bare.profile.about, std::nullopt);

    // A password that is not UTF-8 is refused before anything goes out.
    const Outcome bad = outcomeOf([&] { endpoints().login("ann@x.io", std::string("pw\xff", 3)); });
    EXPECT_EQ(bad.backend, BackendError::invalidRequest());
    // The two requests are the real log-in and the scripted one. The byte 0xFF cannot occur in
    // UTF-8, so the third call fails while its body is being built and adds nothing to the log.
    EXPECT_EQ(backend.requests("POST", "/api/auth/login").size(), 2u);
}

TEST_F(AccountEndpointsTest, UnauthenticatedRoutesNeverCarryATokenNorRefresh) {
    signIn("bob@x.io");  // somebody is signed in the whole time
    addAnn();
    // An expired-token answer is what would make an authenticated call refresh and try again.
    // Scripting it on each of the three routes shows that they pass the 401 on instead.
    backend.script("POST", "/api/auth/login", Answer::expiredToken());
    backend.script("POST", "/api/auth/forgot-password", Answer::expiredToken());
    backend.script("GET", "/api/users/{handleOrId}", Answer::expiredToken());

    // Log-in replaces the server's text with its own even for an expired token. The other two
    // calls below keep "Token expired" as the server wrote it.
    EXPECT_EQ(outcomeOf([&] { endpoints().login("ann@x.io", "right"); }).backend,
              BackendError::server(401, "Invalid email or password"));
    EXPECT_EQ(outcomeOf([&] { endpoints().forgotPassword("ann@x.io"); }).backend,
              BackendError::server(401, "Token expired"));
    EXPECT_EQ(outcomeOf([&] { endpoints().fetchCreatorProfile("ann"); }).backend,
              BackendError::server(401, "Token expired"));

    // The whole log is read, not one route's share, so a refresh or a retry on whatever path would
    // raise the count above three. It also relies on signIn and addAnn leaving no entries.
    const std::vector<LoggedRequest> sent = backend.log();
    ASSERT_EQ(sent.size(), 3u) << "a 401 on these routes must not start a refresh";
    for (const LoggedRequest& r : sent) EXPECT_FALSE(r.header("Authorization")) << r.path;
}

// The body of a success is not read, so an empty 200 or 204 is as good as the route's own answer.
// Failures keep the status and the server's text.
TEST_F(AccountEndpointsTest, PasswordResetSucceedsOnAny2xx) {
    struct Row {
        const char* name;
        Answer answer;
        std::optional<BackendError> error;
    };
    const std::vector<Row> rows = {
        {"route's own answer", Answer::routeOwn(), std::nullopt},
        {"200 with an empty body", Answer::emptySuccess(200), std::nullopt},
        {"204 with an empty body", Answer::emptySuccess(204), std::nullopt},
        {"404 with text", Answer::error(404, "No such user"), BackendError::server(404, "No such user")},
        {"429", Answer::rateLimited("Later"), BackendError::rateLimited("Later")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("POST", "/api/auth/forgot-password", row.answer);
        EXPECT_EQ(outcomeOf([&] { endpoints().forgotPassword("ann@x.io"); }).backend, row.error);
    }
    EXPECT_EQ(backend.requests("POST", "/api/auth/forgot-password").back().body, R"({"email":"ann@x.io"})");
}

// Log-out must not be held up by the network, so revoke swallows its failures. The calls are made
// without outcomeOf: an exception that escaped would fail the test.
TEST_F(AccountEndpointsTest, RevokeSendsTheBearerOnlyWhenGivenAndNeverFails) {
    const TokenPair tokens = signIn("ann@x.io");
    endpoints().revoke(tokens.refresh, std::nullopt);
    // An empty access token counts as none. Otherwise the request would carry a "Bearer " header
    // with nothing after it.
    endpoints().revoke(tokens.refresh, std::string());
    endpoints().revoke(tokens.refresh, tokens.access);
    const auto sent = backend.requests("POST", "/api/auth/logout");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_FALSE(sent[0].header("Authorization"));
    EXPECT_FALSE(sent[1].header("Authorization"));
    ASSERT_TRUE(sent[2].header("Authorization"));
    EXPECT_EQ(*sent[2].header("Authorization"), "Bearer " + tokens.access);
    // The pieces join to {"refreshToken":"<token>"}: the raw string ends with the opening quote of
    // the value and the last piece closes it.
    EXPECT_EQ(sent[0].body, R"({"refreshToken":")" + tokens.refresh + "\"}");
    EXPECT_FALSE(backend.tokenValid(tokens.refresh));

    // A refresh token that cannot be encoded still sends the log-out, with an empty body.
    endpoints().revoke(std::string("r\xfe", 2), std::nullopt);
    EXPECT_EQ(backend.requests("POST", "/api/auth/logout").back().body, "");

    // A failing server and a closed port both return, and promptly.
    backend.script("POST", "/api/auth/logout", Answer::serverErrorPage());
    const auto start = std::chrono::steady_clock::now();
    endpoints().revoke("r", std::string("a"));
    // Nothing listens on this port, so the connection itself fails. makeClient replaces the
    // fixture's client, and the next endpoints() call picks up the new one. From here on requests
    // no longer reach the fake backend, which is why this step comes last.
    ClosedPort closed;
    makeClient(closed.baseUrl());
    endpoints().revoke("r", std::string("a"));
    // One limit covers both calls, the server error and the failed connection, so neither may wait
    // out a long timeout or a series of retries.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The handle is optional information, so a failed fetch and a missing handle look the same to the
// caller. An empty string is kept apart from none because the server did send a value.
TEST_F(AccountEndpointsTest, HandleIsNoneOnEveryFailureButKeepsAnEmptyOne) {
    signIn("ann@x.io");
    struct Row {
        const char* name;
        Answer answer;
        std::optional<std::string> handle;
    };
    const std::vector<Row> rows = {
        {"a handle", Answer::json(200, R"({"handle":"ann"})"), "ann"},
        {"null", Answer::json(200, R"({"handle":null})"), std::nullopt},
        {"missing", Answer::json(200, R"({"about":"x"})"), std::nullopt},
        {"empty", Answer::json(200, R"({"handle":""})"), ""},
        {"wrong type", Answer::json(200, R"({"handle":7})"), std::nullopt},
        {"not JSON", Answer::notJson(), std::nullopt},
        {"500", Answer::serverErrorPage(), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("GET", "/api/me/profile", row.answer);
        EXPECT_EQ(endpoints().fetchProfileHandle(), row.handle);
    }

    // A 401 whose refresh is refused: no handle, no exception.
    backend.expireAccessTokens("ann@x.io");
    // With the access token expired, the profile request gets a 401 and the client tries to
    // refresh. The scripted 403 refuses that, and the count of one below shows that the refresh is
    // not repeated.
    backend.script("POST", "/api/auth/refresh", Answer::forbidden());
    EXPECT_EQ(endpoints().fetchProfileHandle(), std::nullopt);
    EXPECT_EQ(backend.requests("POST", "/api/auth/refresh").size(), 1u);
}

// The caller gets back the text to display. If the answer has an about member, that is the text,
// since the server may have changed it. If the member or the whole body is missing, the text that
// was sent is returned.
TEST_F(AccountEndpointsTest, AboutTextTheServerStoredWins) {
    signIn("ann@x.io");
    EXPECT_EQ(endpoints().updateAbout("Hello"), "Hello");
    EXPECT_EQ(backend.account("ann@x.io")->about, "Hello");
    EXPECT_EQ(backend.requests("PATCH", "/api/me/profile").back().body, R"({"about":"Hello"})");

    struct Row {
        const char* name;
        Answer answer;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"server's text wins", Answer::json(200, R"({"about":"Hello, trimmed"})"), "Hello, trimmed"},
        {"no about", Answer::json(200, R"({"handle":"ann"})"), "Sent"},
        {"empty 200", Answer::emptySuccess(200), "Sent"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("PATCH", "/api/me/profile", row.answer);
        EXPECT_EQ(endpoints().updateAbout("Sent"), row.expected);
    }
    // Unlike the handle lookup, a refused update reaches the caller. Returning the sent text here
    // would look as if it had been stored.
    backend.script("PATCH", "/api/me/profile", Answer::error(400, "Too long"));
    EXPECT_EQ(outcomeOf([&] { endpoints().updateAbout("Sent"); }).backend,
              BackendError::server(400, "Too long"));
}

TEST_F(AccountEndpointsTest, FetchMeReadsTheProfileStrictly) {
    signIn("ann@x.io");
    const RemoteProfile me = endpoints().fetchMe();
    EXPECT_EQ(me.email, "ann@x.io");
    EXPECT_EQ(me.verified, true);
    // The string "yes" is not converted to a boolean: a present member of the wrong type fails the
    // whole profile. Log-in, by contrast, accepts a profile where the member is absent.
    backend.script("GET", "/api/auth/me",
                   Answer::json(200, R"({"firstName":"A","surname":"L","email":"e","verified":"yes"})"));
    EXPECT_TRUE(outcomeOf([&] { endpoints().fetchMe(); }).decodeError);
}

TEST_F(AccountEndpointsTest, SummaryNeedsItsRequiredMembers) {
    signIn("ann@x.io");
    // A fragment without outer braces, so that a row can place it between other members. The rows
    // with damaged stats write their own instead.
    const std::string stats = R"("stats":{"lectures":2,"posts":3,"comments":4})";
    struct Row {
        const char* name;
        std::string body;
        bool decodes;
    };
    const std::vector<Row> rows = {
        {"whole",
         R"({"displayName":"Ann","initials":"A","isLecturer":true,)" + stats + R"(,"avgRating":4.5})", true},
        {"null avgRating",
         R"({"displayName":"Ann","initials":"A","isLecturer":false,)" + stats + R"(,"avgRating":null})",
         true},
        {"no isLecturer", R"({"displayName":"Ann","initials":"A",)" + stats + "}", false},
        {"no stats.posts",
         R"({"displayName":"Ann","initials":"A","isLecturer":true,"stats":{"lectures":2,"comments":4}})",
         false},
        {"string count",
         R"({"displayName":"Ann","initials":"A","isLecturer":true,"stats":{"lectures":"2","posts":3,"comments":4}})",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("GET", "/api/users/{id}/profile-summary", Answer::json(200, row.body));
        // Filled only if the call returns. An empty value after a decode error therefore shows
        // that the caller got no partly read summary.
        std::optional<RemoteProfileSummary> got;
        const Outcome outcome = outcomeOf([&] { got = endpoints().profileSummary("u1"); });
        EXPECT_EQ(outcome.decodeError, !row.decodes);
        EXPECT_EQ(got.has_value(), row.decodes);
    }
    backend.script("GET", "/api/users/{id}/profile-summary",
                   Answer::json(200, R"({"displayName":"Ann","initials":"A","isLecturer":false,)" + stats +
                                         R"(,"avgRating":null})"));
    const RemoteProfileSummary summary = endpoints().profileSummary("u1");
    // A null rating stays absent rather than turning into 0, which would read as a very bad
    // rating.
    EXPECT_EQ(summary.avgRating, std::nullopt);
    EXPECT_EQ(summary.stats.posts, 3);
}

TEST_F(AccountEndpointsTest, CreatorProfileListsAndItsBadElements) {
    addAnn();
    // The closing brace is left out on purpose: each row appends its members and closes the object
    // itself.
    const std::string head = R"({"id":"u1","displayName":"Ann")";
    struct Row {
        const char* name;
        std::string body;
        bool decodes;
        std::optional<std::size_t> courses;  // none: absent
    };
    // A single bad element fails the whole profile instead of being skipped. With reviews r1 and
    // r2, where r2 has no rating, r1 is not returned either. An absent list and an empty one stay
    // different: none against a size of 0.
    const std::vector<Row> rows = {
        {"no courses", head + "}", true, std::nullopt},
        {"empty courses", head + R"(,"courses":[]})", true, 0},
        {"one course", head + R"(,"courses":[{"id":"c","title":"T","priceCents":900}]})", true, 1},
        {"a review without rating", head + R"(,"recentReviews":[{"id":"r1","rating":5},{"id":"r2"}]})", false,
         std::nullopt},
        {"a course that is not an object", head + R"(,"courses":[{"id":"c","title":"T"},3]})", false,
         std::nullopt},
        {"courses not a list", head + R"(,"courses":{}})", false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("GET", "/api/users/{handleOrId}", Answer::json(200, row.body));
        std::optional<CreatorProfile> got;
        const Outcome outcome = outcomeOf([&] { got = endpoints().fetchCreatorProfile("ann"); });
        EXPECT_EQ(outcome.decodeError, !row.decodes);
        if (got) {
            EXPECT_EQ(got->courses.has_value(), row.courses.has_value());
            // The check above does not stop the test when it fails, so both sides are tested again
            // before they are dereferenced.
            if (got->courses && row.courses) {
                EXPECT_EQ(got->courses->size(), *row.courses);
            }
        }
    }
    // This script serves the one request for "nobody". The lookup of "ann" after it then reaches
    // the route itself.
    backend.script("GET", "/api/users/{handleOrId}", Answer::error(404, "User not found"));
    EXPECT_EQ(outcomeOf([&] { endpoints().fetchCreatorProfile("nobody"); }).backend,
              BackendError::server(404, "User not found"));

    // The real route, by handle.
    EXPECT_EQ(endpoints().fetchCreatorProfile("ann").handle, "ann");
}

// An identifier from outside must not change which route is called. A slash inside it is escaped,
// so "x/../../me/export" stays one segment under /api/users/ and does not climb to the export
// route.
TEST_F(AccountEndpointsTest, OutsideIdentifiersStayOneSegment) {
    signIn("ann@x.io");
    struct Row {
        std::string id;
        std::string path;  // as sent; empty: refused before sending
    };
    // The percent sign is escaped too, so "%2F" goes out as "%252F" and decodes back to the same
    // three characters, not to a slash. Dots need no escaping, so "." and ".." would remain path
    // steps; they are refused, as is the empty string, which would leave no segment at all.
    const std::vector<Row> rows = {
        {"@name", "/api/users/@name"},
        {"a b", "/api/users/a%20b"},
        {"a/b", "/api/users/a%2Fb"},
        {"x/../../me/export", "/api/users/x%2F..%2F..%2Fme%2Fexport"},
        {"%2F", "/api/users/%252F"},
        {"#x", "/api/users/%23x"},
        {"", ""},
        {".", ""},
        {"..", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const std::size_t before = backend.requestCount();
        // The outcomes matter only for the refused rows. For the others the server may answer as
        // it likes, since outcomeOf holds the failure and the test looks at the paths in the log.
        const Outcome creator = outcomeOf([&] { endpoints().fetchCreatorProfile(row.id); });
        const Outcome summary = outcomeOf([&] { endpoints().profileSummary(row.id); });
        if (row.path.empty()) {
            EXPECT_EQ(creator.backend, BackendError::invalidRequest());
            EXPECT_EQ(summary.backend, BackendError::invalidRequest());
            EXPECT_EQ(backend.requestCount(), before);
            continue;
        }
        // Stops the test if a request is missing, because the two log entries after the earlier
        // ones are indexed below. They are in call order: the profile first, then the summary.
        ASSERT_EQ(backend.requestCount(), before + 2);
        const std::vector<LoggedRequest> log = backend.log();
        EXPECT_EQ(log[before].path, row.path);
        EXPECT_EQ(log[before + 1].path, row.path + "/profile-summary");
    }
}

TEST_F(AccountEndpointsTest, ExportReturnsBytesUnchangedAndReportsAFailureOnce) {
    signIn("ann@x.io");
    const std::string own = endpoints().exportMyData();
    EXPECT_NE(own.find("\"profile\""), std::string::npos);

    // The odd spacing of the first body would be lost if the export were parsed and written again.
    // The second is not JSON at all and holds a control byte and an invalid UTF-8 byte; its length
    // is given as 11, nine characters of text and two bytes.
    for (const std::string& body :
         {std::string(R"({ "b" : 1,  "a":[ ] })"), std::string("not json \x01\xff", 11)}) {
        backend.script("GET", "/api/me/export", Answer::raw(200, body, "application/octet-stream"));
        EXPECT_EQ(endpoints().exportMyData(), body);
    }

    backend.script("GET", "/api/me/export", Answer::error(500, "Disk\nfull"));
    // The capture ends before the expectations run, so a failure message of the test framework is
    // not swallowed with it. outcomeOf keeps the exception from skipping that end. The failure is
    // to be reported by the exception alone, with nothing printed.
    testing::internal::CaptureStdout();
    const Outcome failed = outcomeOf([&] { endpoints().exportMyData(); });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failed.backend, BackendError::server(500, "Disk\nfull"));
    EXPECT_EQ(printed, "");
}

// A server that writes the whole request, headers and body, back into its error text.
FakeBackendServer::RouteHandler echoing(int status) {
    // The status is captured by value because the handler runs long after this function has
    // returned. The echoed text contains the Authorization header as well as the body, so tokens
    // and passwords both come back in the error.
    return [status](const HttpRequest& r, const std::optional<std::string>&) {
        std::string all = r.method + " " + r.target + "\n";
        for (const HttpHeader& h : r.headers) all += h.name + ": " + h.value + "\n";
        return Answer::error(status, all + r.body);
    };
}

TEST_F(AccountEndpointsTest, AnEchoedRequestLeavesNoSecretInTheErrorOrOnStandardOutput) {
    // Quote and backslash: the body's JSON text writes them escaped.
    const std::string password = "pa\"ss\\word-7Q";
    struct Row {
        const char* name;
        const char* method;
        const char* path;
        int status;
        // The scripted 401 on the profile makes the client send its refresh token, and that
        // request is the one the added route echoes.
        bool refreshFirst;  // the access token is refused first, so the refresh is the one echoed
        enum class Call { me, exportData, login } call;
    };
    const std::vector<Row> rows = {
        {"profile, server error", "GET", "/api/auth/me", 500, false, Row::Call::me},
        {"profile, rate limited", "GET", "/api/auth/me", 429, false, Row::Call::me},
        {"profile, forbidden", "GET", "/api/auth/me", 403, false, Row::Call::me},
        {"export, server error", "GET", "/api/me/export", 500, false, Row::Call::exportData},
        {"export, rate limited", "GET", "/api/me/export", 429, false, Row::Call::exportData},
        {"refresh, server error", "POST", "/api/auth/refresh", 500, true, Row::Call::me},
        {"log-in, forbidden", "POST", "/api/auth/login", 403, false, Row::Call::login},
        {"log-in, server error", "POST", "/api/auth/login", 500, false, Row::Call::login},
        {"log-in, rate limited", "POST", "/api/auth/login", 429, false, Row::Call::login},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string email = "echo" + std::to_string(++n) + "@x.io";
        const TokenPair tokens = signIn(email);
        // The echoing route stands in for the normal one and needs no authentication, so the
        // handler sees the request whatever token it carries. An added route outlasts its row, but
        // a scripted answer still goes first, as the refresh row needs.
        backend.addRoute(row.method, row.path, echoing(row.status), RouteAuth::none);
        if (row.refreshFirst) backend.script("GET", "/api/auth/me", Answer::expiredToken());

        testing::internal::CaptureStdout();
        const Outcome got = outcomeOf([&] {
            switch (row.call) {
                case Row::Call::me:
                    endpoints().fetchMe();
                    break;
                case Row::Call::exportData:
                    endpoints().exportMyData();
                    break;
                case Row::Call::login:
                    endpoints().login(email, password);
                    break;
            }
        });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_TRUE(got.backend);
        const BackendError& e = *got.backend;
        // Without this check the search for secrets would also pass on an empty message. The
        // marker proves that the echoed text arrived and that something in it was replaced.
        EXPECT_NE(e.message().find("[REDACTED]"), std::string::npos) << "the request was echoed";
        // The last entry is the start of the password as JSON writes it, with a backslash before
        // the quote. Searching for the plain password alone would miss it, since the echoed body
        // contains just the escaped form.
        for (const std::string& secret : {tokens.access, tokens.refresh, password, std::string("pa\\\"ss")}) {
            for (const std::string& text : {e.message(), e.userMessage(), e.description()})
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
        }
    }
}

TEST_F(AccountEndpointsTest, HugeAndDeepAnswers) {
    addAnn();
    // A 5 MB error text is kept whole in the error.
    const std::string huge(5 * 1000 * 1000, 'e');
    backend.script("POST", "/api/auth/forgot-password", Answer::error(400, huge));
    const Outcome big = outcomeOf([&] { endpoints().forgotPassword("ann@x.io"); });
    ASSERT_TRUE(big.backend);
    EXPECT_EQ(big.backend->message().size(), huge.size());
    // The message keeps all 5,000,000 bytes, while what() stays under 2,000, so code that logs the
    // exception through what() does not write the whole body.
    EXPECT_LT(std::string(big.backend->what()).size(), 2000u);

    // 75,000 nested arrays fail as a decoder error, not a crash.
    const std::string deep = std::string(75000, '[') + std::string(75000, ']');
    // A parser that calls itself for each level could run out of stack at this depth, and that
    // cannot be caught as an exception. The answer must therefore be refused by a depth limit or
    // read without such recursion.
    backend.script("GET", "/api/users/{handleOrId}", Answer::json(200, deep));
    EXPECT_TRUE(outcomeOf([&] { endpoints().fetchCreatorProfile("ann"); }).decodeError);
}

}  // namespace
}  // namespace kelvra::test
