#pragma once

// A local HTTP/1.1 server for tests that stand in for outside services. It listens on
// 127.0.0.1 only, at a free port, serves every connection on a thread of its own and keeps a
// log of every request exactly as it arrived:
//
//   kelvra::test::FakeHttpServer server;
//   server.route("POST", "/v1/chat/completions", [](kelvra::test::HttpExchange& ex) {
//       ex.respond(200, R"({"ok":true})", {{"Content-Type", "application/json"}});
//   });
//   server.start();
//   client.setBaseUrl(server.baseUrl() + "/v1");
//   ...
//   EXPECT_EQ(server.log().at(0).header("Authorization"), std::nullopt);
//
// A route pattern matches the path as sent, segment by segment; "{name}" matches one segment
// and hands it on percent-decoded (`request.param("name")`). Requests no route matches get 404.
//
// Handlers run on the connection's thread. Streamed answers use beginChunked / writeChunk /
// endChunked; a write that returns false has lost its client. A handler that waits must wake
// up when the server stops (`waitForClientGone`, or a wait that also checks `stopping()`):
// stop() shuts every connection down and joins every thread, held answers included.
//
// Request bodies are read up to a cap (64 MiB unless set otherwise); a longer body is answered
// 413 and the connection closed, so a runaway client fails its test instead of the machine.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kelvra::test {

using HttpClock = std::chrono::steady_clock;

struct HttpHeader {
    std::string name;  // as sent
    std::string value;
    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};
using HttpHeaders = std::vector<HttpHeader>;

// The first header of that name (compared without regard to case).
std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name);

// One request as it arrived on the wire.
struct HttpRequest {
    std::string method;
    std::string target;    // the request target as sent: "/api/users/a%2Fb?x=1"
    std::string path;      // the target up to "?", percent-encoding kept
    std::string rawQuery;  // the target after "?", empty when there is none
    // The query's name=value pairs in the order sent, percent-decoded ("+" stays "+").
    std::vector<std::pair<std::string, std::string>> query;
    std::string version;  // "HTTP/1.1"
    HttpHeaders headers;  // every header, in the order sent
    std::string body;
    std::uint64_t connectionId = 0;  // 1 for the server's first connection, then 2, ...
    std::size_t index = 0;           // position in the server's log
    HttpClock::time_point arrival;   // when the first byte of the request came in
    // Route parameters, percent-decoded.
    std::vector<std::pair<std::string, std::string>> params;

    // The first header of that name (compared without regard to case).
    std::optional<std::string> header(std::string_view name) const;
    // Every header name, lower-cased and sorted: for asserting an exact header set.
    std::vector<std::string> headerNames() const;
    std::optional<std::string> queryValue(std::string_view name) const;
    std::string param(std::string_view name) const;
};

// A request of the log together with what became of it.
struct LoggedRequest : HttpRequest {
    int status = 0;  // the status written; 0 when none was
    // When the answer was finished (or the connection given up); absent while it is open.
    std::optional<HttpClock::time_point> end;
};

// Whether the two requests were being answered at the same time.
bool inFlightTogether(const LoggedRequest& a, const LoggedRequest& b);

// Test output never shows a secret: a printed log entry leaves out its body, and a printed header
// hides the value of Authorization, Proxy-Authorization, Cookie and Set-Cookie.
void PrintTo(const LoggedRequest& request, std::ostream* os);
void PrintTo(const HttpHeader& header, std::ostream* os);

class FakeHttpServer;

// The answer side of one request, handed to a route's handler.
class HttpExchange {
public:
    const HttpRequest& request() const { return request_; }

    // A whole answer: status line, the headers, Content-Length and the body.
    bool respond(int status, std::string_view body, const HttpHeaders& headers = {});
    // The status line and the headers as given (nothing added), for an answer the handler
    // frames itself with write(); the connection is closed once the handler returns.
    bool sendHead(int status, const HttpHeaders& headers);
    bool write(std::string_view bytes);
    // A chunked answer: beginChunked adds "Transfer-Encoding: chunked".
    bool beginChunked(int status, const HttpHeaders& headers = {});
    bool writeChunk(std::string_view bytes);
    bool endChunked();
    // Close the connection once the handler returns, even after a complete answer.
    void closeConnection() { keepAlive_ = false; }

    bool stopping() const;
    // Waits until the client closes its side (true), the server stops or the time is up (false).
    bool waitForClientGone(std::optional<HttpClock::duration> limit = std::nullopt);

    bool answered() const { return status_ != 0; }
    int status() const { return status_; }

private:
    friend class FakeHttpServer;
    HttpExchange(FakeHttpServer& server, int fd, HttpRequest& request)
        : server_(server), fd_(fd), request_(request) {}
    bool head(int status, const HttpHeaders& headers, std::string_view extra);

    FakeHttpServer& server_;
    int fd_;
    HttpRequest& request_;
    int status_ = 0;
    bool complete_ = false;  // the answer is framed and finished: the connection may be reused
    bool keepAlive_ = true;
    bool failed_ = false;
};

class FakeHttpServer {
public:
    using Handler = std::function<void(HttpExchange&)>;
    static constexpr std::size_t kDefaultMaxBodyBytes = 64u << 20;

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // Adds a route, or replaces the one with the same method and pattern. May be called while
    // the server runs. The method "*" matches every method.
    void route(std::string method, std::string pattern, Handler handler);
    // Answers requests that no route matches (404 with a JSON error unless set).
    void setFallback(Handler handler);
    void setMaxBodyBytes(std::size_t bytes);

    // Binds a free port on 127.0.0.1 and starts serving; returns once connections are accepted.
    // A server starts once.
    void start();
    // Stops accepting, shuts every open connection down and joins every thread. The port is
    // released: connecting to it afterwards is refused.
    void stop();
    bool running() const { return running_; }
    bool stopping() const { return stopping_.load(); }

    int port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string baseUrl() const;

    // Every request so far, in arrival order.
    std::vector<LoggedRequest> log() const;
    LoggedRequest logEntry(std::size_t index) const;
    std::size_t requestCount() const;
    // Waits until at least `count` requests have arrived (their heads and bodies read).
    bool waitForRequests(std::size_t count, HttpClock::duration limit = std::chrono::seconds(10)) const;
    // Waits until the answer to request `index` is finished or given up (its client gone).
    bool waitForEnd(std::size_t index, HttpClock::duration limit = std::chrono::seconds(10)) const;
    // Connections accepted so far.
    std::uint64_t connectionCount() const { return nextConnectionId_.load() - 1; }

private:
    friend class HttpExchange;
    struct Route;
    struct Connection {
        int fd = -1;
        std::uint64_t id = 0;
        std::thread thread;
        bool finished = false;
    };

    void acceptLoop();
    void serveConnection(Connection* connection);
    void reapFinished();
    // Reads more bytes into `buffer`; false when the client left or the server stops.
    bool readMore(int fd, std::string& buffer);
    bool sendAll(int fd, std::string_view bytes);
    void dispatch(HttpExchange& exchange);
    std::size_t appendLog(HttpRequest&& request);
    void finishLogEntry(std::size_t index, int status);

    int listenFd_ = -1;
    int wakeFd_ = -1;  // becomes readable, and stays so, when the server stops
    int port_ = -1;
    bool running_ = false;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::atomic<std::uint64_t> nextConnectionId_{1};
    std::atomic<std::size_t> maxBodyBytes_{kDefaultMaxBodyBytes};

    mutable std::mutex routesMutex_;
    std::vector<std::shared_ptr<Route>> routes_;
    std::shared_ptr<Handler> fallback_;

    std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_;

    mutable std::mutex logMutex_;
    mutable std::condition_variable logChanged_;
    std::vector<LoggedRequest> log_;
};

// A loopback port that refuses connections for as long as the object lives: it is bound but
// never listens, so no other server can take it in the meantime.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const;

private:
    int fd_ = -1;
    int port_ = -1;
};

}  // namespace kelvra::test
