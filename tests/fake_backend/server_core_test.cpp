// The fake backend as a server: the log keeps requests as sent, connections and overlaps are
// visible, scripted answers come out byte for byte, and stopping leaves nothing behind.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "support/fake_backend_server.h"

namespace kelvra::test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Most tests script and request this route; it answers 200 without an Authorization header, so the
// requests here carry no token.
const std::string kCategories = "/api/courses/categories";

std::string getCategories(std::string_view extraHeaders = "") {
    return rawRequest("GET", kCategories, extraHeaders);
}

// Sends two requests over one connection and compares the log entries with the exact bytes
// written. The first is spelled out by hand because header case, header order and escapes are what
// the test looks at.
TEST(FakeBackendLog, KeepsTheRequestAsSent) {
    FakeBackendServer backend;
    // An extra route added for this test, open without a token. It answers with its own path
    // parameter, so the reply shows what value the handler was given.
    backend.addRoute(
        "GET", "/api/echo/{value}",
        [](const HttpRequest& r, const std::optional<std::string>&) {
            return Answer::raw(200, r.param("value"), "text/plain");
        },
        RouteAuth::none);
    RawClient client(backend.port());
    ASSERT_TRUE(
        client.send("GET /api/echo/a%2Fb%20c?text=x%20y&q=&limit=10&offset=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "X-Trace: One\r\naccept: */*\r\n\r\n"));
    auto answer = client.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "a/b c");  // one path segment, handed on decoded

    // Reuses the same connection, so this also depends on the first answer having been read to its
    // exact end.
    ASSERT_TRUE(client.send(rawRequest("POST", "/api/auth/forgot-password",
                                       "Content-Type: application/json\r\n", R"({"email":"a@b.io"})")));
    ASSERT_TRUE(client.readAnswer());

    auto log = backend.log();
    ASSERT_EQ(log.size(), 2u);
    const LoggedRequest& get = log[0];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.target, "/api/echo/a%2Fb%20c?text=x%20y&q=&limit=10&offset=0");
    // Target, path and raw query keep their escapes; only the parsed query is decoded.
    // "text=x%20y" gives {"text", "x y"}, and "q=" stays as a pair with an empty value instead of
    // being dropped.
    EXPECT_EQ(get.path, "/api/echo/a%2Fb%20c");
    EXPECT_EQ(get.rawQuery, "text=x%20y&q=&limit=10&offset=0");
    EXPECT_EQ(get.query, (Pairs{{"text", "x y"}, {"q", ""}, {"limit", "10"}, {"offset", "0"}}));
    // The stored headers keep the case and order of the wire, while headerNames() lowercases and
    // sorts them: Host, X-Trace, accept becomes accept, host, x-trace.
    EXPECT_EQ(get.headers, (HttpHeaders{{"Host", "127.0.0.1"}, {"X-Trace", "One"}, {"accept", "*/*"}}));
    EXPECT_EQ(get.headerNames(), (std::vector<std::string>{"accept", "host", "x-trace"}));
    // Lookup by name ignores case, and a header that was not sent gives nullopt, not an empty
    // string.
    EXPECT_EQ(get.header("ACCEPT"), "*/*");
    EXPECT_EQ(get.header("Authorization"), std::nullopt);
    EXPECT_EQ(get.body, "");
    EXPECT_EQ(get.status, 200);

    const LoggedRequest& post = log[1];
    // The test passed only Content-Type; Host and Content-Length were added by rawRequest.
    EXPECT_EQ(post.headerNames(), (std::vector<std::string>{"content-length", "content-type", "host"}));
    EXPECT_EQ(post.body, R"({"email":"a@b.io"})");
    EXPECT_TRUE(post.query.empty());
    // requests() filters by method as well as path, so the same path under GET finds nothing.
    EXPECT_EQ(backend.requests("POST", "/api/auth/forgot-password").size(), 1u);
    EXPECT_TRUE(backend.requests("GET", "/api/auth/forgot-password").empty());
}

// A held answer is in flight while other requests come and go on another connection; the log
// tells connections apart and shows which requests overlapped.
TEST(FakeBackendLog, ShowsConnectionsAndRequestsInFlightTogether) {
    FakeBackendServer backend;
    // One scripted answer serves one request: the first client takes the stalled one, and the two
    // requests of the second client get the route's own answer.
    backend.script("GET", kCategories, Answer::stalled());
    RawClient first(backend.port());
    ASSERT_TRUE(first.send(getCategories()));
    // Waiting here fixes the order. The stalled request is certain to be log entry 0 on connection
    // 1 before the second client connects.
    ASSERT_TRUE(backend.waitForHeld(1));

    RawClient second(backend.port());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(second.send(getCategories()));
        auto answer = second.readAnswer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    // A limit of zero only checks what has already come in, so it shows that the first answer is
    // still held without slowing the test down.
    EXPECT_FALSE(first.readAnswer(std::chrono::milliseconds(0)));

    // Releasing a stalled answer lets the route answer for itself, which is why the body below
    // holds the real categories.
    backend.release();
    auto released = first.readAnswer();
    ASSERT_TRUE(released);
    EXPECT_EQ(released->status, 200);
    EXPECT_NE(released->body.find("\"categories\""), std::string::npos);  // the route's own answer

    // The client may finish reading before the server has noted the end of the exchange, so the
    // test waits for entry 0 to end before it compares time spans.
    ASSERT_TRUE(backend.waitForEnd(0));
    auto log = backend.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].connectionId, 1u);
    EXPECT_EQ(log[1].connectionId, 2u);
    EXPECT_EQ(log[2].connectionId, 2u);
    EXPECT_EQ(backend.connectionCount(), 2u);
    EXPECT_TRUE(inFlightTogether(log[0], log[1]));
    EXPECT_TRUE(inFlightTogether(log[0], log[2]));
    // The second client read its first answer before sending its next request, so these two follow
    // each other and must not count as overlapping.
    EXPECT_FALSE(inFlightTogether(log[1], log[2]));
}

// Each scripted answer goes out exactly once, in order, as scripted; then the route answers
// for itself again.
TEST(FakeBackendScript, ReadyMadeAnswersGoOutAsScripted) {
    FakeBackendServer backend;
    // One scripted answer and what the client should see of it. An empty contentType means that no
    // Content-Type header may be present at all.
    struct Case {
        const char* name;
        Answer answer;
        int status;
        std::string body;  // the whole body, or its start when `prefix`
        bool prefix;
        std::string contentType;
    };
    const std::vector<Case> cases = {
        {"expired token", Answer::expiredToken(), 401, R"({"error":"Token expired"})", false,
         "application/json"},
        {"forbidden", Answer::forbidden("No entry"), 403, R"({"error":"No entry"})", false,
         "application/json"},
        {"conflict", Answer::conflict(), 409, R"({"error":"Conflict"})", false, "application/json"},
        {"rate limited, no text", Answer::rateLimited(), 429, "", false, ""},
        {"rate limited, text", Answer::rateLimited("Slow down"), 429, R"({"error":"Slow down"})", false,
         "application/json"},
        {"html error page", Answer::serverErrorPage(), 500, "<!DOCTYPE html>", true,
         "text/html; charset=utf-8"},
        {"empty 2xx", Answer::emptySuccess(204), 204, "", false, ""},
        {"2xx not json", Answer::notJson(), 200, "<html>", true, "text/html; charset=utf-8"},
        {"redirect", Answer::redirect("http://localhost:9/elsewhere"), 302, "", false, ""},
        {"custom", Answer::json(201, R"({"id":7})").withHeader("Retry-After", "3"), 201, R"({"id":7})", false,
         "application/json"},
    };
    // The whole queue is filled before the first request, so the loop below also proves that
    // answers leave in the order they were scripted.
    for (const auto& c : cases) backend.script("GET", kCategories, c.answer);
    // The path is given without its leading slash here and with it further down; both spellings
    // must reach the same queue.
    EXPECT_EQ(backend.scriptedLeft("GET", "api/courses/categories"), cases.size());

    RawClient client(backend.port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(client.send(getCategories()));
        auto answer = client.readAnswer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        // With `prefix` set, only as many characters as the expected text has are compared:
        // "<html>" is checked against the first 6 of the body.
        EXPECT_EQ(c.prefix ? answer->body.substr(0, c.body.size()) : answer->body, c.body);
        const bool hasType = answer->head.find("Content-Type: ") != std::string::npos;
        EXPECT_EQ(hasType, !c.contentType.empty());
        if (hasType) {
            // The closing line break is part of the search, so a longer value such as one with an
            // added charset would not match.
            EXPECT_NE(answer->head.find("Content-Type: " + c.contentType + "\r\n"), std::string::npos);
        }
    }
    // The queue is empty now, so this request after the ten scripted ones falls through to the
    // route.
    ASSERT_TRUE(client.send(getCategories()));
    auto own = client.readAnswer();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
    EXPECT_EQ(backend.scriptedLeft("GET", kCategories), 0u);
    EXPECT_EQ(backend.connectionCount(), 1u);  // every scripted answer kept the connection usable

    // The table checked a redirect's status and empty body; this checks its Location header. The
    // leading line break makes sure the name starts a header line.
    RawClient redirected(backend.port());
    backend.script("GET", kCategories, Answer::redirect("http://localhost:9/elsewhere", 307));
    ASSERT_TRUE(redirected.send(getCategories()));
    auto answer = redirected.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->head.find("\r\nLocation: http://localhost:9/elsewhere"), std::string::npos);

    // Scripting needs an existing route with that very method and path, so a mistyped path fails
    // at once instead of leaving an answer that is never served.
    EXPECT_THROW(backend.script("GET", "/api/no/such/route", Answer::conflict()), std::invalid_argument);
    EXPECT_THROW(backend.script("DELETE", kCategories, Answer::conflict()), std::invalid_argument);
}

// Each of the three answers gets its own client, and so its own connection, since the first and
// last end with the connection closed. Their requests are log entries 0, 1 and 2.
TEST(FakeBackendScript, BodiesThatBreakOffStallOrNeverEnd) {
    FakeBackendServer backend;
    const std::string body(100, 'b');

    backend.script("GET", kCategories, Answer::closedMidBody(200, body, 10));
    RawClient cut(backend.port());
    ASSERT_TRUE(cut.send(getCategories()));
    // readAnswer would give nothing for a body cut short, so the raw bytes are collected until the
    // close. The head still promises 100 bytes although only 10 follow.
    std::string got = cut.readUntilClosed();
    EXPECT_NE(got.find("Content-Length: 100\r\n"), std::string::npos);
    // The 4 skips the blank line that ends the head, leaving just the body bytes that were sent.
    EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), std::string(10, 'b'));

    // There is no ready-made answer for this case, so a normal one is changed to send 30 bytes,
    // hold, and send the other 70 after release().
    Answer stalling = Answer::json(200, body);
    stalling.end = AnswerEnd::stallMidBody;
    stalling.bytesBeforeEnd = 30;
    backend.script("GET", kCategories, stalling);
    RawClient stalled(backend.port());
    ASSERT_TRUE(stalled.send(getCategories()));
    ASSERT_TRUE(backend.waitForHeld(1));
    EXPECT_FALSE(stalled.readAnswer(std::chrono::milliseconds(0)));  // 30 of 100 bytes so far
    backend.release();
    // The earlier attempt gave up part-way, yet this one returns all 100 bytes. Bytes that were
    // already taken in must therefore stay in the client for the next call.
    auto whole = stalled.readAnswer();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body, body);

    backend.script("GET", kCategories, Answer::endless(200, "tick\n"));
    RawClient endless(backend.port());
    ASSERT_TRUE(endless.send(getCategories()));
    // The reader stops once 1048576 bytes have come. Without that bound it would go on reading
    // until the time limit, as the answer has no end of its own.
    const std::size_t megabyte = 1 << 20;
    EXPECT_GE(endless.readUntilClosed(std::chrono::seconds(10), megabyte).size(), megabyte);
    endless.close();
    // The client leaving ends the answer on the server too.
    EXPECT_TRUE(backend.waitForEnd(2));
}

// Bodies are read in both framings and up to the cap; a longer body is refused before any
// route sees it.
TEST(FakeBackendRequests, BodiesAreReadUpToTheCap) {
    FakeBackendServer backend;
    backend.setMaxBodyBytes(1024);
    const std::string route = "/api/auth/forgot-password";
    // `loggedBody` is what the log should hold, which is empty for a refused request. `closes`
    // says whether the server must hang up after answering.
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string loggedBody;
        bool closes;
    };
    const std::string json = R"({"email":"a@b.io"})";
    // Frames one chunk as its size in hexadecimal, a line break, the data and another line break:
    // 13 bytes are announced as "d", 600 as "258".
    auto chunk = [](const std::string& s) {
        std::ostringstream out;
        out << std::hex << s.size() << "\r\n" << s << "\r\n";
        return out.str();
    };
    // The cap is tested from both sides of the framing: a declared length of 1025 is one byte too
    // many, while two chunks of 600 each fit alone and pass 1024 only when added up to 1200.
    const std::vector<Case> cases = {
        {"length", rawRequest("POST", route, "", json), 200, json, false},
        {"chunked",
         "POST " + route + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunk(json.substr(0, 5)) + chunk(json.substr(5)) + "0\r\n\r\n",
         200, json, false},
        {"length over the cap", rawRequest("POST", route, "", std::string(1025, ' ')), 413, "", true},
        {"chunks over the cap",
         "POST " + route + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunk(std::string(600, ' ')) + chunk(std::string(600, ' ')) + "0\r\n\r\n",
         413, "", true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // A new connection for each case, because the server closes the one on which it refused a
        // body.
        RawClient client(backend.port());
        ASSERT_TRUE(client.send(c.request));
        auto answer = client.readAnswer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        // Where a close is expected the client waits up to 10 seconds for it; where the connection
        // should stay open, a zero limit just looks whether it is closed now.
        EXPECT_EQ(client.closedByServer(std::chrono::milliseconds(c.closes ? 10000 : 0)), c.closes);
        // Each case adds one log entry, refused ones included, so the case index is also the log
        // index. The wait comes first so that the entry is finished when it is read.
        ASSERT_TRUE(backend.waitForEnd(i));
        EXPECT_EQ(backend.log().at(i).body, c.loggedBody);
        EXPECT_EQ(backend.log().at(i).status, c.status);
    }

    // A client that waits for "100 Continue" gets it before it sends the body.
    RawClient client(backend.port());
    // Only the head goes out at first. The body is sent after the interim answer, so a server that
    // waited silently for the body would fail the next read.
    ASSERT_TRUE(client.send("POST " + route +
                            " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
                            std::to_string(json.size()) + "\r\n\r\n"));
    // readAnswer hands back the 100 as an answer of its own, so the final status needs a second
    // call.
    auto interim = client.readAnswer();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    ASSERT_TRUE(client.send(json));
    auto final = client.readAnswer();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->status, 200);
}

// Stopping ends a held answer, a long delay, an endless answer, an idle kept-alive connection and
// a request whose body stopped half-way, and gives the port back.
TEST(FakeBackendLifecycle, StopEndsEveryOpenExchangeAndFreesThePort) {
    auto backend = std::make_unique<FakeBackendServer>();
    // Kept in a variable because the port is dialled again after the server has stopped.
    const int port = backend->port();
    backend->script("GET", "/api/auth/me", Answer::stalled());
    // The delay of an hour cannot run out during the test, so only stop() can end this exchange.
    backend->script("POST", "/api/auth/refresh", Answer::routeOwn().after(std::chrono::hours(1)));
    backend->script("GET", kCategories, Answer::endless());

    RawClient held(port), delayed(port), endless(port), idle(port), halfBody(port);
    ASSERT_TRUE(held.send(rawRequest("GET", "/api/auth/me")));
    // Each wait makes sure that the exchange has really begun before the next step. The delayed
    // request is awaited by request count, as it is not a held answer.
    ASSERT_TRUE(backend->waitForHeld(1));
    ASSERT_TRUE(delayed.send(rawRequest("POST", "/api/auth/refresh", "", "{}")));
    ASSERT_TRUE(backend->waitForRequests(2));
    ASSERT_TRUE(endless.send(getCategories()));
    // Reading 100000 bytes proves that the endless answer is under way when stop() is called.
    EXPECT_GE(endless.readUntilClosed(std::chrono::seconds(10), 100000).size(), 100000u);
    // The endless answer used up the only script for this route, so this request is answered
    // normally and its connection then sits idle.
    ASSERT_TRUE(idle.send(getCategories()));
    ASSERT_TRUE(idle.readAnswer());
    // Announces 100 body bytes but sends 4, which leaves the server waiting for the rest.
    ASSERT_TRUE(
        halfBody.send("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"em"));

    backend->stop();
    for (RawClient* c : {&held, &delayed, &endless, &idle, &halfBody}) EXPECT_TRUE(c->closedByServer());
    auto log = backend->log();
    ASSERT_EQ(log.size(), 4u);  // the half-sent request never became one
    for (const auto& entry : log) EXPECT_TRUE(entry.end.has_value());

    // A refused connection shows that nothing listens on the port any more; a listener left behind
    // would have accepted it.
    RawClient late(port);
    EXPECT_FALSE(late.connected());
    EXPECT_EQ(late.connectError(), ECONNREFUSED);
    backend.reset();

    ClosedPort closed;
    RawClient refused(closed.port());
    EXPECT_EQ(refused.connectError(), ECONNREFUSED);
}

// Counts the entries of a folder. For /proc/self/fd the descriptor opened for the listing is
// counted too, but it is there before and after, so comparisons still hold.
std::size_t entries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// Compares this process's open descriptors and threads before and after 200 servers, each of which
// has answered a request. A leak of even one per round would show as 200.
TEST(FakeBackendLifecycle, TwoHundredStartsAndStopsLeaveNoSocketOrThread) {
    const std::size_t fdsBefore = entries("/proc/self/fd");
    const std::size_t threadsBefore = entries("/proc/self/task");
    for (int i = 0; i < 200; ++i) {
        FakeBackendServer backend;
        RawClient client(backend.port());
        ASSERT_TRUE(client.send(getCategories()));
        ASSERT_TRUE(client.readAnswer());
        if (i % 2 == 0) backend.stop();  // stopped explicitly or by the destructor, client still open
    }
    // Checked without any waiting: the sockets must already be closed when stop() or the
    // destructor returns.
    EXPECT_EQ(entries("/proc/self/fd"), fdsBefore);
    // A thread just joined can stay listed for a moment while the kernel finishes its exit: the
    // count has a few seconds to come back down, and only a thread still running fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Leaves as soon as the count is back, so the 5 seconds are spent only when a thread is still
    // listed.
    while (entries("/proc/self/task") > threadsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(entries("/proc/self/task"), threadsBefore);
}

// Test output never shows a token: a printed log entry hides the Authorization value and the body.
TEST(FakeBackendLog, PrintedEntriesHideSecrets) {
    LoggedRequest entry;
    entry.method = "POST";
    entry.target = "/api/auth/login";
    entry.headers = {{"Authorization", "Bearer access-1-secret"}, {"Content-Type", "application/json"}};
    entry.body = R"({"email":"a@b.io","password":"hunter2"})";
    FakeAccount account;
    account.email = "a@b.io";
    account.password = "hunter2";
    std::ostringstream out;
    // Goes through each way a secret could be printed: the whole entry, its headers alone, an
    // account and a token pair.
    PrintTo(entry, &out);
    out << '\n'
        << ::testing::PrintToString(entry.headers) << '\n'
        << ::testing::PrintToString(account) << '\n'
        << ::testing::PrintToString(TokenPair{"access-1-secret", "refresh-2-secret"});
    // Both tokens and the Authorization value contain "secret", so a single search covers them
    // all; "hunter2" does the same for the body and the account.
    EXPECT_EQ(out.str().find("secret"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("hunter2"), std::string::npos) << out.str();
    // Hiding must not go too far: other headers and the account's email stay readable in failure
    // messages.
    EXPECT_NE(out.str().find("Content-Type=application/json"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("a@b.io"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace kelvra::test
