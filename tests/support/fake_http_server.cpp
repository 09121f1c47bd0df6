/*
 * Answers scripted HTTP/1.x requests over loopback sockets with blocking threads and poll(). One
 * accept thread hands new sockets to serveConnection(), which loops over a byte buffer: read a
 * head, read the body, append the request to the log, let dispatch() run a handler, stamp the log
 * entry, then reuse or close the connection. HttpExchange holds the answer state of one request,
 * and its flags decide whether the connection may be reused. Shutdown rests on an eventfd that the
 * poll() calls watch beside their sockets, followed by a shutdown() of the open connections.
 * Routes, connections and log have a mutex each, and handlers run with none of them held.
 */
#include "support/fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ostream>
#include <stdexcept>

#include "shared/strings.h"

namespace kelvra::test {

namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// What a refused request may still send before its connection is closed.
constexpr std::size_t kMaxDrainBytes = 4u << 20;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// %XX sequences decoded; anything else, malformed escapes included, kept as it is.
std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = strings::hexDigitValue(s[i + 1]), lo = strings::hexDigitValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// N separators give N + 1 parts with empty ones kept, so "/a/b" becomes "", "a", "b" and an empty
// input gives one empty part. Callers rely on this when they take element 0 unchecked. The parts
// are views into `s` and must not outlive its storage.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(separator, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// A code missing from the table still gets a word, so a handler can answer with an unusual status
// such as 418 and the status line keeps its three fields.
const char* reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Content Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Binds without listening: FakeHttpServer::start() adds the listen(), ClosedPort leaves it out on
// purpose. The caller owns the returned descriptor; on failure it is closed here and `port` is
// left untouched.
int bindLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("fake server: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never all interfaces
    // Port 0 lets the kernel choose a free port; getsockname() below reads back which one it was,
    // so parallel test runs do not collide.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("fake server could not bind 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

bool isSecretHeader(std::string_view name) {
    return strings::equalsIgnoringAsciiCase(name, "Authorization") ||
           strings::equalsIgnoringAsciiCase(name, "Proxy-Authorization") ||
           strings::equalsIgnoringAsciiCase(name, "Cookie") ||
           strings::equalsIgnoringAsciiCase(name, "Set-Cookie");
}

// The parts of a request head; false when it is not HTTP/1.x.
bool parseHead(std::string_view head, HttpRequest& request) {
    // The head comes without its closing blank line. Lines are cut at '\n' and lose one trailing
    // '\r'. They are views into the connection's buffer, so whatever is kept must be copied into
    // `request` before that buffer is erased.
    auto lines = split(head, '\n');
    for (auto& line : lines)
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto words = split(lines[0], ' ');
    // Exactly three words are required, so a doubled space in the request line yields an empty
    // fourth part and is refused. On a false return `request` may be partly filled;
    // serveConnection() logs it in that state.
    if (words.size() != 3 || words[0].empty() || words[1].empty() || words[2].substr(0, 7) != "HTTP/1.")
        return false;
    request.method = words[0];
    request.target = words[1];
    request.version = words[2];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        auto colon = lines[i].find(':');
        if (colon == std::string_view::npos || colon == 0) return false;
        request.headers.push_back(
            {std::string(lines[i].substr(0, colon)), std::string(trim(lines[i].substr(colon + 1)))});
    }
    // Without a "?" the position is npos and substr() takes the whole target as the path.
    auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) {
        request.rawQuery = request.target.substr(question + 1);
        if (!request.rawQuery.empty()) {
            // Splitting comes before decoding, so an encoded "&" or "=" stays inside its name or
            // value. Only the first "=" separates: "a=1&b&c=x=y" gives (a, 1), (b, empty) and (c,
            // "x=y").
            for (auto pair : split(request.rawQuery, '&')) {
                auto eq = pair.find('=');
                request.query.emplace_back(
                    percentDecode(pair.substr(0, eq)),
                    eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1)));
            }
        }
    }
    return true;
}

// Compares segment by segment before decoding, so "/users/{id}" matches "/users/a%2Fb" with id
// "a/b". Literal segments must equal the path as sent. A trailing slash adds an empty segment:
// "/users/" does not match "/users", and "{id}" refuses an empty segment.
bool matchPattern(std::string_view pattern, std::string_view path,
                  std::vector<std::pair<std::string, std::string>>& params) {
    auto want = split(pattern, '/');
    auto have = split(path, '/');
    if (want.size() != have.size()) return false;
    std::vector<std::pair<std::string, std::string>> found;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto w = want[i];
        if (w.size() >= 2 && w.front() == '{' && w.back() == '}') {
            if (have[i].empty()) return false;
            found.emplace_back(std::string(w.substr(1, w.size() - 2)), percentDecode(have[i]));
        } else if (w != have[i]) {
            return false;
        }
    }
    // Written on a full match only, so a route that fails halfway leaves no parameters behind for
    // the next one dispatch() tries.
    params = std::move(found);
    return true;
}

}  // namespace

// ---- the request ----------------------------------------------------------------------------

std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name) {
    for (const auto& h : headers)
        if (strings::equalsIgnoringAsciiCase(h.name, name)) return h.value;
    return std::nullopt;
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    return headerValue(headers, name);
}

// Works on copies, so the stored headers keep their case. A header sent twice is listed twice,
// which lets an exact comparison notice duplicates.
std::vector<std::string> HttpRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& h : headers) {
        std::string n = h.name;
        std::transform(n.begin(), n.end(), n.begin(), strings::asciiLower);
        names.push_back(std::move(n));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Names are compared case-sensitively and the first occurrence wins. "?a" yields an empty string,
// whereas a missing name yields nullopt.
std::optional<std::string> HttpRequest::queryValue(std::string_view name) const {
    for (const auto& [k, v] : query)
        if (k == name) return v;
    return std::nullopt;
}

// Parameters are filled in by dispatch() on the handler's copy of the request, so entries read
// from the log have none. A matched segment is not empty, hence an empty result means the route
// has no such parameter.
std::string HttpRequest::param(std::string_view name) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return {};
}

// Treats each request as the span from arrival to end, with an open one lasting forever. Touching
// spans do not overlap: 0 to 5 and 5 to 9 give false because 5 < 5 fails, while 0 to 5 and 4 to 9
// give true.
bool inFlightTogether(const LoggedRequest& a, const LoggedRequest& b) {
    const auto never = HttpClock::time_point::max();
    return a.arrival < b.end.value_or(never) && b.arrival < a.end.value_or(never);
}

// GoogleTest finds PrintTo through argument-dependent lookup, so both overloads have to stay in
// the namespace of the types they print.
void PrintTo(const HttpHeader& header, std::ostream* os) {
    *os << header.name << '=' << (isSecretHeader(header.name) ? std::string("<hidden>") : header.value);
}

void PrintTo(const LoggedRequest& request, std::ostream* os) {
    *os << request.method << ' ' << request.target << " (connection " << request.connectionId << ", status "
        << request.status << ", headers:";
    for (const auto& h : request.headers) {
        *os << ' ';
        PrintTo(h, os);
        *os << ';';
    }
    *os << " body " << request.body.size() << " bytes)";
}

// ---- the answer -----------------------------------------------------------------------------

bool HttpExchange::head(int status, const HttpHeaders& headers, std::string_view extra) {
    // `extra` is raw header text that must bring its own "\r\n"; it goes in just before the blank
    // line that ends the head.
    std::string text = "HTTP/1.1 " + std::to_string(status) + ' ' + reason(status) + "\r\n";
    for (const auto& h : headers) text += h.name + ": " + h.value + "\r\n";
    text += extra;
    text += "\r\n";
    // Set before the write, so answered() holds even when the client is already gone and
    // dispatch() does not try a second status line.
    status_ = status;
    return write(text);
}

bool HttpExchange::respond(int status, std::string_view body, const HttpHeaders& headers) {
    bool ownLength = false;
    for (const auto& h : headers)
        ownLength = ownLength || strings::equalsIgnoringAsciiCase(h.name, "Content-Length");
    // A handler that sets its own length may be lying on purpose: the connection is not reused.
    const std::string length = ownLength ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!head(status, headers, length)) return false;
    // A HEAD answer carries the Content-Length of the body it would have had, but not the body
    // itself; sending it would be read as the start of the next answer.
    if (request_.method != "HEAD" && !write(body)) return false;
    complete_ = !ownLength;
    return true;
}

// Leaves complete_ false, so the connection closes after the handler. That close is what ends a
// body sent without a length.
bool HttpExchange::sendHead(int status, const HttpHeaders& headers) {
    return head(status, headers, "");
}

bool HttpExchange::write(std::string_view bytes) {
    // A failure sticks: after one failed send, later writes return false without touching the
    // socket, so a streaming handler can simply stop at the first false.
    if (failed_) return false;
    failed_ = !server_.sendAll(fd_, bytes);
    return !failed_;
}

bool HttpExchange::beginChunked(int status, const HttpHeaders& headers) {
    return head(status, headers, "Transfer-Encoding: chunked\r\n");
}

bool HttpExchange::writeChunk(std::string_view bytes) {
    if (bytes.empty()) return !failed_;  // an empty chunk would end the body
    // Lengths are sent in hexadecimal, so 26 bytes are framed as "1a", CRLF, the data, CRLF. A
    // 64-bit size needs at most 16 digits, which fits the array and is why the conversion result
    // is ignored.
    char size[32];
    auto [end, ec] = std::to_chars(size, size + sizeof size, bytes.size(), 16);
    (void)ec;
    std::string framed(size, end);
    framed += "\r\n";
    framed += bytes;
    framed += "\r\n";
    return write(framed);
}

bool HttpExchange::endChunked() {
    if (!write("0\r\n\r\n")) return false;
    // Marks the answer as finished, which allows connection reuse. A handler that returns without
    // endChunked() gets its connection closed, so the client sees a truncated body.
    complete_ = true;
    return true;
}

bool HttpExchange::stopping() const {
    return server_.stopping();
}

bool HttpExchange::waitForClientGone(std::optional<HttpClock::duration> limit) {
    const auto deadline = limit ? HttpClock::now() + *limit : HttpClock::time_point::max();
    for (;;) {
        int timeout = -1;
        if (limit) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HttpClock::now()).count();
            // The cast drops fractions, so less than a millisecond left counts as time up, and a
            // zero limit returns false without polling. Longer waits are capped at 2^30 ms per
            // poll() and the loop works out the rest anew.
            if (left <= 0) return false;
            timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        // POLLIN is left out for the client, since further request bytes would wake the loop at
        // once, again and again. A client that shuts down only its sending side raises POLLRDHUP
        // and counts as gone.
        pollfd fds[2] = {{fd_, POLLRDHUP, 0}, {server_.wakeFd_, POLLIN, 0}};
        int r = ::poll(fds, 2, timeout);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        // Tested before the wake descriptor: if the client leaves and the server stops together,
        // the result is true.
        if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
        if (fds[1].revents) return false;
    }
}

// ---- the server -----------------------------------------------------------------------------

struct FakeHttpServer::Route {
    std::string method;
    std::string pattern;
    Handler handler;
};

FakeHttpServer::FakeHttpServer() = default;

FakeHttpServer::~FakeHttpServer() {
    stop();
}

// A replaced route keeps its position, which matters because dispatch() takes the first match in
// order of registration. "*" and "GET" on one pattern are separate routes, and the one added first
// wins for a GET.
void FakeHttpServer::route(std::string method, std::string pattern, Handler handler) {
    auto r = std::make_shared<Route>(Route{std::move(method), std::move(pattern), std::move(handler)});
    std::lock_guard lock(routesMutex_);
    for (auto& existing : routes_) {
        if (existing->method == r->method && existing->pattern == r->pattern) {
            // A request already running the old handler holds its own shared_ptr to the old Route,
            // so replacing the entry does not destroy it underneath that request.
            existing = std::move(r);
            return;
        }
    }
    routes_.push_back(std::move(r));
}

void FakeHttpServer::setFallback(Handler handler) {
    std::lock_guard lock(routesMutex_);
    fallback_ = std::make_shared<Handler>(std::move(handler));
}

// Read once per request when its body is due, so a change during a body applies to later requests.
// A body of exactly this size is accepted.
void FakeHttpServer::setMaxBodyBytes(std::size_t bytes) {
    maxBodyBytes_ = bytes;
}

void FakeHttpServer::start() {
    // stopping_ is not reset by stop(), so a stopped server cannot be started again. After a
    // failed start both flags are still false and another attempt is possible.
    if (running_ || stopping_) throw std::logic_error("fake server: start() is called once");
    listenFd_ = bindLoopback(port_);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0 || ::listen(listenFd_, 128) != 0) {
        ::close(listenFd_);
        if (wakeFd_ >= 0) ::close(wakeFd_);
        listenFd_ = wakeFd_ = -1;
        throw std::runtime_error("fake server could not listen");
    }
    running_ = true;
    // Connections queue up in the kernel from here on; the thread takes them from the queue.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// Does nothing unless the server runs, so the destructor may follow an explicit stop(). Must not
// be called from a handler: it joins the connection threads and would wait for its own.
void FakeHttpServer::stop() {
    if (!running_) return;
    stopping_ = true;
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
        // An eventfd write fails only on overflow, which a single write cannot cause.
    }
    // The accept thread goes first, so no connection can be added after the list is taken below.
    acceptThread_.join();
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard lock(connectionsMutex_);
        // The descriptors are shut down here but closed by their own threads. This also ends a
        // send() blocked on a client that does not read, because sendAll() does not watch wakeFd_.
        for (auto& c : connections_)
            if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
        all.swap(connections_);
    }
    // Joined without connectionsMutex_, since each thread needs that lock on its way out and would
    // deadlock otherwise. `all` keeps the Connection objects alive until their threads have ended.
    for (auto& c : all) c->thread.join();
    ::close(listenFd_);
    ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
    running_ = false;
    {
        // Answers given up by the stop end now.
        std::lock_guard lock(logMutex_);
        for (auto& entry : log_)
            if (!entry.end) entry.end = HttpClock::now();
    }
    logChanged_.notify_all();
}

std::string FakeHttpServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeHttpServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        // The wake descriptor is checked before accepting, so a stop wins over clients still
        // waiting in the queue.
        if (r < 0 || fds[1].revents) return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The client may have given up between poll() and accept4(); that does not end the loop.
        if (fd < 0) continue;
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Must come before the lock below, because it takes the same non-recursive mutex. Finished
        // connections are cleaned up here, on the next accept, or else by stop().
        reapFinished();
        std::lock_guard lock(connectionsMutex_);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->id = nextConnectionId_++;
        Connection* raw = c.get();
        connections_.push_back(std::move(c));
        raw->thread = std::thread([this, raw] { serveConnection(raw); });
    }
}

void FakeHttpServer::reapFinished() {
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished) {
                done.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // `finished` is set under connectionsMutex_ as a thread's last step, so these joins are short.
    // They run outside the lock to leave other connections free to finish meanwhile.
    for (auto& c : done) c->thread.join();
}

// Appends one read's worth of bytes and keeps what the buffer already holds; callers loop until
// they have enough. There is no timeout: a silent client holds its thread until it leaves or the
// server stops.
bool FakeHttpServer::readMore(int fd, std::string& buffer) {
    char chunk[64 * 1024];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        // A stop takes priority even when bytes are waiting. wakeFd_ is not read, so one write
        // wakes every thread that polls it.
        if (r < 0 || fds[1].revents) return false;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

bool FakeHttpServer::sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and end the test process. send() may take part of the data, so the loop carries on with
        // the rest.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The returned index stays valid for the server's lifetime, as entries are added but not removed.
// The entry starts with status 0 and no end; finishLogEntry() fills both in.
std::size_t FakeHttpServer::appendLog(HttpRequest&& request) {
    std::size_t index;
    {
        std::lock_guard lock(logMutex_);
        index = log_.size();
        request.index = index;
        log_.push_back(LoggedRequest{std::move(request), 0, std::nullopt});
    }
    logChanged_.notify_all();
    return index;
}

void FakeHttpServer::finishLogEntry(std::size_t index, int status) {
    {
        std::lock_guard lock(logMutex_);
        log_[index].status = status;
        log_[index].end = HttpClock::now();
    }
    logChanged_.notify_all();
}

void FakeHttpServer::dispatch(HttpExchange& exchange) {
    std::shared_ptr<Route> match;
    std::shared_ptr<Handler> fallback;
    {
        std::lock_guard lock(routesMutex_);
        for (const auto& r : routes_) {
            if ((r->method == "*" || r->method == exchange.request_.method) &&
                matchPattern(r->pattern, exchange.request_.path, exchange.request_.params)) {
                // Copying the shared_ptr lets the lock go before the handler runs. A long handler
                // thus does not block other requests, and a handler may call route() itself.
                match = r;
                break;
            }
        }
        fallback = fallback_;
    }
    try {
        if (match) {
            match->handler(exchange);
        } else if (fallback) {
            (*fallback)(exchange);
        } else {
            exchange.respond(404, R"({"error":"Not found"})", {{"Content-Type", "application/json"}});
        }
    } catch (const std::exception& e) {
        // A failing handler is a fault of the test's own script: answer 500 so the test sees it.
        if (!exchange.answered()) exchange.respond(500, e.what(), {{"Content-Type", "text/plain"}});
        // Part of an answer may already be on the wire, so the connection cannot carry another
        // one.
        exchange.closeConnection();
    }
    // Reached with no status when a handler returned silently; otherwise the connection would
    // close without a status line.
    if (!exchange.answered())
        exchange.respond(500, "the handler gave no answer", {{"Content-Type", "text/plain"}});
}

// Runs on the connection's own thread and owns its descriptor until `done`. `buffer` outlives
// single requests: bytes read past the end of one are the start of the next, so each step erases
// exactly what it consumed. A client that leaves before its request is complete produces no log
// entry.
void FakeHttpServer::serveConnection(Connection* connection) {
    const int fd = connection->fd;
    std::string buffer;
    // Answers a request that does not reach a handler. It is logged all the same, with an empty
    // body, so tests can assert on the refusal. Callers must go to `done` afterwards, because the
    // rest of the input can no longer be split into requests.
    auto reject = [&](HttpRequest&& request, int status, std::string_view text) {
        const std::size_t index = appendLog(std::move(request));
        std::string head = "HTTP/1.1 " + std::to_string(status) + ' ' + reason(status) +
                           "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(text.size()) + "\r\n\r\n" + std::string(text);
        sendAll(fd, head);
        finishLogEntry(index, status);
        // Close gently: a client still sending would otherwise get a reset instead of the answer.
        ::shutdown(fd, SHUT_WR);
        std::string scratch;
        std::size_t drained = 0;
        // Input is thrown away until the client closes, the server stops or the drain limit is
        // reached, which keeps an endless sender from holding the thread.
        while (drained < kMaxDrainBytes && readMore(fd, scratch)) {
            drained += scratch.size();
            scratch.clear();
        }
    };

    while (!stopping_) {
        // Blank lines before a request are allowed and skipped.
        while (buffer.starts_with("\r\n")) buffer.erase(0, 2);
        std::optional<HttpClock::time_point> arrival;
        // Leftover bytes belong to a request sent before the previous answer was finished; it is
        // stamped when its turn comes. With an empty buffer the stamp is taken after the first
        // read that brings more than blank lines.
        if (!buffer.empty()) arrival = HttpClock::now();
        std::size_t headEnd;
        bool tooLarge = false;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > kMaxHeadBytes) {
                tooLarge = true;
                break;
            }
            if (!readMore(fd, buffer)) goto done;
            while (buffer.starts_with("\r\n")) buffer.erase(0, 2);
            if (!arrival && !buffer.empty()) arrival = HttpClock::now();
        }
        HttpRequest request;
        request.connectionId = connection->id;
        request.arrival = arrival.value_or(HttpClock::now());
        if (tooLarge) {
            reject(std::move(request), 431, "request head too large");
            goto done;
        }
        if (!parseHead(std::string_view(buffer).substr(0, headEnd), request)) {
            reject(std::move(request), 400, "not an HTTP/1.x request");
            goto done;
        }
        buffer.erase(0, headEnd + 4);

        // The body: chunked or of a given length, read up to the cap.
        const std::size_t cap = maxBodyBytes_;
        const auto encoding = request.header("Transfer-Encoding");
        const bool chunked = encoding && encoding->find("chunked") != std::string::npos;
        if (request.header("Expect") &&
            strings::equalsIgnoringAsciiCase(*request.header("Expect"), "100-continue")) {
            const auto length = request.header("Content-Length");
            // Asks for the body only if it will be accepted. A length that is unreadable or over
            // the cap gets no 100 and runs into the 400 or 413 below, sparing the client the
            // upload.
            bool withinCap = true;
            if (length) {
                std::size_t n = 0;
                auto [p, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
                withinCap = ec == std::errc() && n <= cap;
            }
            // If body bytes are already here, the client did not wait and needs no interim answer.
            if (withinCap && buffer.empty() && !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) goto done;
        }
        if (chunked) {
            // Trace for "4\r\nWiki\r\n0\r\n\r\n": the size line ends at 1, so data starts at 3 and
            // 3 + 4 + 2 = 9 bytes are needed. "Wiki" is copied and 9 bytes erased. The size 0 then
            // ends the body, and the empty line at 3 leaves pos at 5, the start of the next
            // request.
            std::string body;
            std::size_t pos = 0;
            for (;;) {
                std::size_t lineEnd;
                while ((lineEnd = buffer.find("\r\n", pos)) == std::string::npos) {
                    if (buffer.size() - pos > 1024) {
                        reject(std::move(request), 400, "bad chunk size line");
                        goto done;
                    }
                    if (!readMore(fd, buffer)) goto done;
                }
                std::string_view line(buffer.data() + pos, lineEnd - pos);
                // Drops chunk extensions, so "5;name=x" is read as size 5. The view points into
                // `buffer` and must not be used after the next readMore(), which may move the
                // storage.
                line = line.substr(0, line.find(';'));
                std::size_t size = 0;
                auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
                if (ec != std::errc() || line.empty()) {
                    reject(std::move(request), 400, "bad chunk size");
                    goto done;
                }
                pos = lineEnd + 2;
                if (size == 0) {
                    // Trailers, if any, up to the empty line.
                    for (;;) {
                        // Trailer lines are skipped and do not appear in the request's headers.
                        while ((lineEnd = buffer.find("\r\n", pos)) == std::string::npos)
                            if (!readMore(fd, buffer)) goto done;
                        const bool last = lineEnd == pos;
                        pos = lineEnd + 2;
                        if (last) break;
                    }
                    break;
                }
                // Checked before the chunk's data is read, so an oversized chunk is refused on its
                // size line alone.
                if (body.size() + size > cap) {
                    reject(std::move(request), 413, "request body too large");
                    goto done;
                }
                while (buffer.size() < pos + size + 2)
                    if (!readMore(fd, buffer)) goto done;
                body.append(buffer, pos, size);
                pos += size + 2;
                buffer.erase(0, pos);
                pos = 0;
            }
            buffer.erase(0, pos);
            request.body = std::move(body);
        } else if (const auto length = request.header("Content-Length")) {
            std::size_t n = 0;
            auto [p, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
            // The whole value must be a number: "12abc" stops early, "-1" does not parse as
            // unsigned, and a value too big for size_t reports an error. Each gets a 400.
            if (ec != std::errc() || p != length->data() + length->size()) {
                reject(std::move(request), 400, "bad Content-Length");
                goto done;
            }
            if (n > cap) {
                reject(std::move(request), 413, "request body too large");
                goto done;
            }
            while (buffer.size() < n)
                if (!readMore(fd, buffer)) goto done;
            request.body = buffer.substr(0, n);
            buffer.erase(0, n);
        }

        {
            const auto connectionHeader = request.header("Connection");
            // An HTTP/1.0 client gets its connection closed after one answer, whatever its
            // Connection header says.
            const bool clientKeepsAlive =
                request.version == "HTTP/1.1" &&
                !(connectionHeader && strings::equalsIgnoringAsciiCase(*connectionHeader, "close"));
            const std::size_t index = appendLog(std::move(request));
            // The handler works on its own copy; the log entry stays as it arrived.
            HttpRequest own = logEntry(index);
            HttpExchange exchange(*this, fd, own);
            dispatch(exchange);
            // Recorded before the socket is closed, so waitForEnd() can return slightly before the
            // client sees the close.
            finishLogEntry(index, exchange.status());
            if (!(exchange.complete_ && exchange.keepAlive_ && !exchange.failed_ && clientKeepsAlive))
                goto done;
        }
    }
// Closing under the lock keeps stop() from shutting down a descriptor number that has been closed
// and handed out again; it sees either the open socket or -1. Nothing may touch `connection` after
// the lock is released, as reapFinished() may then take it.
done:
    std::lock_guard lock(connectionsMutex_);
    ::close(connection->fd);
    connection->fd = -1;
    connection->finished = true;
}

std::vector<LoggedRequest> FakeHttpServer::log() const {
    std::lock_guard lock(logMutex_);
    return log_;
}

// Returns a snapshot, so a status or end recorded later does not show up in it. An index beyond
// the log throws std::out_of_range.
LoggedRequest FakeHttpServer::logEntry(std::size_t index) const {
    std::lock_guard lock(logMutex_);
    return log_.at(index);
}

std::size_t FakeHttpServer::requestCount() const {
    std::lock_guard lock(logMutex_);
    return log_.size();
}

// Refused requests count too, since they are logged before their 4xx answer is sent. Returns false
// when the limit passes first.
bool FakeHttpServer::waitForRequests(std::size_t count, HttpClock::duration limit) const {
    std::unique_lock lock(logMutex_);
    return logChanged_.wait_for(lock, limit, [&] { return log_.size() >= count; });
}

// An index not logged yet simply keeps waiting, so a test may call this before the request has
// arrived.
bool FakeHttpServer::waitForEnd(std::size_t index, HttpClock::duration limit) const {
    std::unique_lock lock(logMutex_);
    return logChanged_.wait_for(lock, limit,
                                [&] { return index < log_.size() && log_[index].end.has_value(); });
}

// ---- a refusing port ------------------------------------------------------------------------

ClosedPort::ClosedPort() {
    // The socket is held but not listened on, so the kernel refuses connection attempts while the
    // port stays taken.
    fd_ = bindLoopback(port_);
}

ClosedPort::~ClosedPort() {
    ::close(fd_);
}

std::string ClosedPort::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace kelvra::test
