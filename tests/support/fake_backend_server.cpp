/*
 * Runs a small HTTP backend for tests, answering each request from a queue of scripted answers or
 * from the route's own handler over state in memory. A request enters serve() on its route, takes
 * the next scripted answer, waits out its delay and hold, fills in the route's own answer when the
 * status is 0, and leaves through write(), which decides how the body ends. One mutex guards
 * accounts, tokens, scripts and counters, and one condition variable, `changed`, wakes both
 * waiting answers and waiting tests. The Impl helpers that look up or issue things take no lock,
 * so their callers must hold the mutex. Routes are registered before serving starts, and stop()
 * must wake the waiting answers before it stops the HTTP server.
 */
#include "support/fake_backend_server.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include "support/fake_backend_state.h"

namespace kelvra::test {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in the
// namespace of their types. Without them a failed assertion could print the object's raw bytes.
void PrintTo(const FakeAccount& account, std::ostream* os) {
    *os << "account " << account.email << " (id " << account.id << ", password <hidden>)";
}

void PrintTo(const TokenPair&, std::ostream* os) {
    *os << "tokens <hidden>";
}

// ---- answers --------------------------------------------------------------------------------

Answer Answer::json(int status, std::string body) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    a.headers.push_back({"Content-Type", "application/json"});
    return a;
}

// The text goes through the JSON writer, so quotes or backslashes in it are escaped.
Answer Answer::error(int status, std::string_view text) {
    return json(status, kelvra::json::dumpCompact(Json{{"error", std::string(text)}}));
}

// An empty contentType adds no Content-Type header at all, rather than an empty one. The bodiless
// answers below rely on this.
Answer Answer::raw(int status, std::string body, std::string contentType) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    if (!contentType.empty()) a.headers.push_back({"Content-Type", std::move(contentType)});
    return a;
}

Answer Answer::rateLimited() {
    return raw(429, "", "");
}

Answer Answer::serverErrorPage() {
    return raw(
        500,
        "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>\n"
        "<body><h1>Internal Server Error</h1><p>The server met an unexpected condition.</p></body></html>\n",
        "text/html; charset=utf-8");
}

Answer Answer::emptySuccess(int status) {
    return raw(status, "", "");
}

Answer Answer::notJson() {
    return raw(200, "<html><body>Welcome! This is not the API you are looking for.</body></html>",
               "text/html; charset=utf-8");
}

// Status stays 0, so serve() computes the route's own answer after the hold, from the state as it
// is then and not as it was when the request came in.
Answer Answer::stalled() {
    Answer a;
    a.hold = true;
    return a;
}

Answer Answer::redirect(std::string location, int status) {
    Answer a = raw(status, "", "");
    a.headers.push_back({"Location", std::move(location)});
    return a;
}

Answer Answer::endless(int status, std::string piece) {
    Answer a = raw(status, std::move(piece), "application/octet-stream");
    a.end = AnswerEnd::endless;
    return a;
}

// The body is framed as JSON by json(); `bytesSent` may exceed its size, since write() clamps it.
Answer Answer::closedMidBody(int status, std::string body, std::size_t bytesSent) {
    Answer a = json(status, std::move(body));
    a.end = AnswerEnd::closeMidBody;
    a.bytesBeforeEnd = bytesSent;
    return a;
}

// ---- serving --------------------------------------------------------------------------------

FakeBackendServer::Impl::Impl() : random(std::random_device{}()) {}

// Builds the key shared by routeKeys and scripts: ("GET", "api/auth/me") and ("GET",
// "/api/auth/me") both give "GET /api/auth/me". The method is used as given, so "get" would be a
// different key.
std::string FakeBackendServer::Impl::routeKey(std::string_view method, std::string_view pattern) {
    std::string key(method);
    key += ' ';
    if (!pattern.starts_with('/')) key += '/';
    key += pattern;
    return key;
}

// Registers the key for script() to check, then hands the route to the HTTP server. The pattern is
// passed on unchanged, so it must already start with a slash; only the key gets one added. The
// handler keeps a raw pointer to this Impl, which therefore has to outlive the server's threads.
void FakeBackendServer::Impl::addRoute(const std::string& method, const std::string& pattern, RouteAuth auth,
                                       Own own, bool builtIn) {
    const std::string key = routeKey(method, pattern);
    {
        std::lock_guard lock(mutex);
        routeKeys.insert(key);
    }
    http.route(method, pattern, [this, key, auth, own = std::move(own), builtIn](HttpExchange& exchange) {
        serve(exchange, key, auth, own, builtIn);
    });
}

// Looking and popping happen under one lock, so two requests at the same time can't take the same
// answer. A used-up queue stays in the map, which is why an empty one counts as no script.
std::optional<Answer> FakeBackendServer::Impl::popScript(const std::string& key) {
    std::lock_guard lock(mutex);
    auto it = scripts.find(key);
    if (it == scripts.end() || it->second.empty()) return std::nullopt;
    Answer a = std::move(it->second.front());
    it->second.pop_front();
    return a;
}

// Sleeps for the delay and returns false when stop() cut it short. The predicate looks only at
// `stopping`, so a release() or a change of the held count wakes it without ending the delay.
bool FakeBackendServer::Impl::waitFor(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, delay, [&] { return stopping; });
    return !stopping;
}

// Blocks until the next release() or stop(), and returns false once the server is stopping. The
// generation is noted on entry: if it is 3, only a release() that raises it to 4 or more lets this
// answer go. A release() made earlier has no effect on it, and there is no flag to reset between
// releases.
bool FakeBackendServer::Impl::waitForRelease() {
    std::unique_lock lock(mutex);
    const auto generation = releaseGeneration;
    ++held;
    // Wakes waitForHeld(), which waits on the same condition variable for `held` to grow.
    changed.notify_all();
    changed.wait(lock, [&] { return stopping || releaseGeneration != generation; });
    --held;
    // Wakes waitForNoneHeld(); without it that call could sleep until its limit after the last
    // answer has left.
    changed.notify_all();
    return !stopping;
}

// Takes one request from script to answer. The delay comes before the hold, so a delayed answer
// isn't counted as held until the delay is over. When the server stops during either, it returns
// without writing anything.
void FakeBackendServer::Impl::serve(HttpExchange& exchange, const std::string& key, RouteAuth auth,
                                    const Own& own, bool builtIn) {
    Answer answer = popScript(key).value_or(Answer::routeOwn());
    if (answer.delay.count() > 0 && !waitFor(answer.delay)) return;
    if (answer.hold && !waitForRelease()) return;
    // Status 0 covers both an empty queue and a scripted answer that only adds a delay, a hold or
    // another ending.
    if (answer.status == 0) {
        // The route's own answer, worked out now (after any hold), in the scripted answer's framing.
        const HttpRequest& request = exchange.request();
        Answer mine;
        {
            std::unique_lock lock(mutex);
            std::optional<std::string> email;
            if (auth == RouteAuth::bearer) {
                email = bearerAccount(request);
                // A request with no Authorization header gets "Unauthorized"; one whose header is
                // refused for whatever reason, malformed or unknown token included, gets "Token
                // expired".
                if (!email)
                    mine = request.header("Authorization") ? Answer::expiredToken()
                                                           : Answer::error(401, "Unauthorized");
            }
            // Still 0 means the token check refused nothing, so the handler may run.
            if (mine.status == 0) {
                // Built-in handlers run with the mutex held and so see and change the state in one
                // step. A test's own handler runs unlocked, because it may call public methods
                // such as accountOf(), which lock the same mutex.
                if (!builtIn) lock.unlock();
                mine = own(request, email);
            }
        }
        // Status, headers and body come from the route; the ending and `bytesBeforeEnd` stay those
        // of the scripted answer. Headers scripted on a status 0 answer are replaced, and a delay,
        // hold or ending set by the handler itself is not used.
        answer.status = mine.status;
        answer.headers = std::move(mine.headers);
        answer.body = std::move(mine.body);
    }
    write(exchange, answer);
}

// Sends the answer with the ending it asks for. A failed write ends the work early, since there is
// no one left to send to.
void FakeBackendServer::Impl::write(HttpExchange& exchange, const Answer& answer) {
    const std::string_view body = answer.body;
    switch (answer.end) {
        case AnswerEnd::whole:
            exchange.respond(answer.status, body, answer.headers);
            return;
        case AnswerEnd::closeMidBody:
        case AnswerEnd::stallMidBody: {
            HttpHeaders headers = answer.headers;
            // Announces the full size although less may follow, so the client can tell that the
            // body was cut. With a 200-byte body and `bytesBeforeEnd` 10, the head says 200 and 10
            // bytes are sent.
            headers.push_back({"Content-Length", std::to_string(body.size())});
            // Clamped to the body: asking for 10 bytes of a 4-byte body sends all 4, and substr()
            // below never starts past the end.
            const std::size_t first = std::min(answer.bytesBeforeEnd, body.size());
            if (!exchange.sendHead(answer.status, headers) || !exchange.write(body.substr(0, first))) return;
            // After release() the rest of the body is sent; after stop() it is left out. The
            // connection closes in both cases.
            if (answer.end == AnswerEnd::stallMidBody && waitForRelease()) exchange.write(body.substr(first));
            exchange.closeConnection();
            return;
        }
        // Besides the client leaving and stop(), a release() ends this stream too. It doesn't
        // raise the held count, so waitForHeld() can't be used to wait for it.
        case AnswerEnd::endless: {
            std::uint64_t generation;
            {
                std::lock_guard lock(mutex);
                // Read before the head is sent, so a release() made as soon as the client sees the
                // answer is noticed.
                generation = releaseGeneration;
            }
            // The piece repeated into chunks of some size, so the stream is not one syscall per byte.
            const std::string one = answer.body.empty() ? std::string(4096, 'x') : answer.body;
            // Whole copies are added until the chunk has at least 16384 bytes: a 4096-byte piece
            // is sent four times per chunk, a 10-byte piece 1639 times (16390 bytes). An empty
            // body was replaced above because repeating it would never reach that size.
            std::string piece = one;
            while (piece.size() < 16 * 1024) piece += one;
            if (!exchange.beginChunked(answer.status, answer.headers)) return;
            for (;;) {
                {
                    // The lock covers only this check, not the write, so a slow client doesn't
                    // block other requests or the test.
                    std::lock_guard lock(mutex);
                    if (stopping || releaseGeneration != generation) break;
                }
                if (!exchange.writeChunk(piece)) return;
            }
            exchange.endChunked();
            return;
        }
    }
}

// ---- the public face ------------------------------------------------------------------------

FakeBackendServer::FakeBackendServer() : impl_(std::make_unique<Impl>()) {
    impl_->registerRoutes();
    impl_->registerFeedRoutes();
    impl_->registerNotificationRoutes();
    impl_->http.start();
}

// Stops before impl_ is destroyed, because the route handlers use the Impl through a plain
// pointer.
FakeBackendServer::~FakeBackendServer() {
    stop();
}

std::string FakeBackendServer::baseUrl() const {
    return impl_->http.baseUrl();
}

int FakeBackendServer::port() const {
    return impl_->http.port();
}

// The flag is set and the waiters woken before the HTTP server stops. The other way round, joining
// its threads would wait for handlers still blocked in a hold.
void FakeBackendServer::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->http.stop();
}

// An unknown key throws, so a misspelled pattern fails at once instead of leaving a script that no
// request uses. `pattern` is the route's pattern with its braces, not a path with a real id. The
// key is checked even when `times` is 0.
void FakeBackendServer::script(std::string_view method, std::string_view pattern, const Answer& answer,
                               std::size_t times) {
    const std::string key = Impl::routeKey(method, pattern);
    std::lock_guard lock(impl_->mutex);
    if (!impl_->routeKeys.contains(key)) throw std::invalid_argument("fake backend has no route " + key);
    for (std::size_t i = 0; i < times; ++i) impl_->scripts[key].push_back(answer);
}

// Unlike script(), an unknown route isn't an error here and gives 0.
std::size_t FakeBackendServer::scriptedLeft(std::string_view method, std::string_view pattern) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->scripts.find(Impl::routeKey(method, pattern));
    return it == impl_->scripts.end() ? 0 : it->second.size();
}

// Raises the generation that held and stalled answers compare against; endless bodies end on it as
// well. It isn't remembered for later holds, so a test should call waitForHeld() first.
void FakeBackendServer::release() {
    {
        std::lock_guard lock(impl_->mutex);
        ++impl_->releaseGeneration;
    }
    impl_->changed.notify_all();
}

// Counts answers waiting in waitForRelease(): those held before the head and those stalled in
// mid-body. Delayed and endless ones aren't included.
std::size_t FakeBackendServer::heldCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->held;
}

// True as soon as at least `count` answers are held, false when the limit passes first.
bool FakeBackendServer::waitForHeld(std::size_t count, HttpClock::duration limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->held >= count; });
}

// An answer leaves the count before its remaining bytes are written, so true doesn't mean that the
// client has received it.
bool FakeBackendServer::waitForNoneHeld(HttpClock::duration limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->held == 0; });
}

void FakeBackendServer::addRoute(std::string method, std::string pattern, RouteHandler handler,
                                 RouteAuth auth) {
    // routeKey() would add the slash to the key only, while the HTTP server gets the pattern as it
    // stands, so it is added here for both.
    if (!pattern.starts_with('/')) pattern.insert(0, 1, '/');
    impl_->addRoute(method, pattern, auth, std::move(handler), false);
}

std::vector<LoggedRequest> FakeBackendServer::log() const {
    return impl_->http.log();
}

// The path is compared exactly: "/api/books/{id}" doesn't find a request for "/api/books/book-3".
std::vector<LoggedRequest> FakeBackendServer::requests(std::string_view method, std::string_view path) const {
    std::vector<LoggedRequest> out;
    for (auto& entry : impl_->http.log())
        if (entry.method == method && entry.path == path) out.push_back(std::move(entry));
    return out;
}

std::size_t FakeBackendServer::requestCount() const {
    return impl_->http.requestCount();
}

bool FakeBackendServer::waitForRequests(std::size_t count, HttpClock::duration limit) const {
    return impl_->http.waitForRequests(count, limit);
}

bool FakeBackendServer::waitForEnd(std::size_t index, HttpClock::duration limit) const {
    return impl_->http.waitForEnd(index, limit);
}

std::uint64_t FakeBackendServer::connectionCount() const {
    return impl_->http.connectionCount();
}

void FakeBackendServer::setMaxBodyBytes(std::size_t bytes) {
    impl_->http.setMaxBodyBytes(bytes);
}

// ---- state ----------------------------------------------------------------------------------

std::string FakeBackendServer::Impl::nextId(std::string_view prefix) {
    return std::string(prefix) + "-" + std::to_string(++counter);
}

// Gives the prefix, the counter and 32 hex digits, as in "access-3-" followed by the digits. The
// counter keeps tokens of one server distinct even if the random parts were equal.
std::string FakeBackendServer::Impl::newToken(std::string_view prefix) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token = nextId(prefix) + "-";
    for (int i = 0; i < 2; ++i) {
        std::uint64_t bits = random();
        // Each 64-bit number gives 16 digits, lowest four bits first.
        for (int j = 0; j < 16; ++j, bits >>= 4) token += kHex[bits & 0xF];
    }
    return token;
}

// `email` must be the lower-cased account key: bearerAccount() looks it up in `accounts`
// unchanged, and the expire methods compare it with a lower-cased address. The flag in each Token
// marks the refresh token.
TokenPair FakeBackendServer::Impl::issue(const std::string& email) {
    TokenPair pair{newToken("access"), newToken("refresh")};
    tokens[pair.access] = Token{email, false};
    tokens[pair.refresh] = Token{email, true};
    return pair;
}

// Returns the account key for a usable access token. A refresh token is refused here even while
// valid, and so is a token whose account is gone. The scheme must be spelled "Bearer " exactly;
// its 7 characters are cut off before the lookup.
std::optional<std::string> FakeBackendServer::Impl::bearerAccount(const HttpRequest& request) const {
    const auto header = request.header("Authorization");
    if (!header || !header->starts_with("Bearer ")) return std::nullopt;
    auto it = tokens.find(header->substr(7));
    if (it == tokens.end() || it->second.refresh || it->second.expired || it->second.revoked)
        return std::nullopt;
    if (!accounts.contains(it->second.email)) return std::nullopt;
    return it->second.email;
}

// Tries the e-mail in any ASCII case first, then the exact id by walking the accounts. The pointer
// leads into the map, so it may be used only while the mutex is held.
FakeAccount* FakeBackendServer::Impl::findAccount(std::string_view emailOrId) {
    auto it = accounts.find(strings::asciiLowercased(emailOrId));
    if (it != accounts.end()) return &it->second;
    for (auto& [key, account] : accounts)
        if (account.id == emailOrId) return &account;
    return nullptr;
}

// "@ann" and "ann" both find the handle "ann", while an id is compared with the text as given.
// Accounts without a handle are skipped; otherwise "" or "@" would match the first of them.
FakeAccount* FakeBackendServer::Impl::findAccountByHandleOrId(std::string_view handleOrId) {
    std::string_view handle = handleOrId;
    if (handle.starts_with('@')) handle.remove_prefix(1);
    for (auto& [key, account] : accounts)
        if (account.id == handleOrId || (!account.handle.empty() && account.handle == handle))
            return &account;
    return nullptr;
}

// Returns the first course with the id, or null. The pointer leads into the list and may dangle
// once another course is added, so it is used under the same lock and not kept.
FakeCourse* FakeBackendServer::Impl::findCourse(std::string_view id) {
    for (auto& c : courses)
        if (c.id == id) return &c;
    return nullptr;
}

FakeBook* FakeBackendServer::Impl::findBook(std::string_view id) {
    for (auto& b : books)
        if (b.id == id) return &b;
    return nullptr;
}

FakeReviewRequest* FakeBackendServer::Impl::findReviewRequest(std::string_view id) {
    for (auto& r : reviewRequests)
        if (r.id == id) return &r;
    return nullptr;
}

FakeReviewer* FakeBackendServer::Impl::findReviewer(std::string_view userId) {
    for (auto& r : reviewers)
        if (r.userId == userId) return &r;
    return nullptr;
}

// `email` must already be lower-cased, since only the licence's side is folded here;
// grantLicense() stores the address as it was given.
bool FakeBackendServer::Impl::holdsLicense(const std::string& email, const std::string& courseId) const {
    return std::any_of(licenses.begin(), licenses.end(), [&](const FakeLicense& l) {
        return strings::asciiLowercased(l.email) == email && l.courseId == courseId && l.status == "active";
    });
}

// An account whose e-mail differs only in ASCII case is replaced, and with an empty id the new one
// gets a fresh id. Tokens issued before still work, as they refer to the e-mail and not to the id.
std::string FakeBackendServer::addAccount(FakeAccount account) {
    std::lock_guard lock(impl_->mutex);
    if (account.id.empty()) account.id = impl_->nextId("user");
    // Copied first, because the account is moved into the map before the id is returned.
    std::string id = account.id;
    impl_->accounts[strings::asciiLowercased(account.email)] = std::move(account);
    return id;
}

std::optional<FakeAccount> FakeBackendServer::account(std::string_view email) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->accounts.find(strings::asciiLowercased(email));
    if (it == impl_->accounts.end()) return std::nullopt;
    return it->second;
}

// Passes the lower-cased key to issue(), which stores it in both tokens. An unknown account
// throws, because its tokens would be refused by every check.
TokenPair FakeBackendServer::issueTokens(std::string_view email) {
    std::lock_guard lock(impl_->mutex);
    const std::string key = strings::asciiLowercased(email);
    if (!impl_->accounts.contains(key)) throw std::invalid_argument("fake backend has no such account");
    return impl_->issue(key);
}

// Tokens are marked and not erased, and those issued later start out unexpired. An unknown e-mail
// changes nothing.
void FakeBackendServer::expireAccessTokens(std::string_view email) {
    std::lock_guard lock(impl_->mutex);
    for (auto& [value, token] : impl_->tokens)
        if (token.email == strings::asciiLowercased(email) && !token.refresh) token.expired = true;
}

void FakeBackendServer::expireRefreshTokens(std::string_view email) {
    std::lock_guard lock(impl_->mutex);
    for (auto& [value, token] : impl_->tokens)
        if (token.email == strings::asciiLowercased(email) && token.refresh) token.expired = true;
}

void FakeBackendServer::expireToken(std::string_view token) {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->tokens.find(std::string(token));
    if (it != impl_->tokens.end()) it->second.expired = true;
}

void FakeBackendServer::setRefreshRotation(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->rotation = on;
}

// Accepts access and refresh tokens alike, unlike bearerAccount(), so true for a refresh token
// doesn't mean that a route would take it as bearer.
bool FakeBackendServer::tokenValid(std::string_view token) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->tokens.find(std::string(token));
    return it != impl_->tokens.end() && !it->second.expired && !it->second.revoked &&
           impl_->accounts.contains(it->second.email);
}

std::vector<std::string> FakeBackendServer::revokedRefreshTokens() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->revoked;
}

std::optional<std::string> FakeBackendServer::accountOf(const HttpRequest& request) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bearerAccount(request);
}

void FakeBackendServer::setCategories(std::vector<std::string> categories) {
    std::lock_guard lock(impl_->mutex);
    impl_->categories = std::move(categories);
}

// Both values are overwritten together, so passing nullopt for one clears what was set before.
void FakeBackendServer::setConnectStatus(std::optional<bool> onboardingStarted,
                                         std::optional<bool> chargesEnabled) {
    std::lock_guard lock(impl_->mutex);
    impl_->onboardingStarted = onboardingStarted;
    impl_->chargesEnabled = chargesEnabled;
}

// The owner's e-mail is lower-cased to match the account keys that bearerAccount() returns. Ids
// aren't checked for duplicates; findCourse() would return the earlier course.
std::string FakeBackendServer::addCourse(FakeCourse course) {
    std::lock_guard lock(impl_->mutex);
    if (course.id.empty()) course.id = impl_->nextId("course");
    course.ownerEmail = strings::asciiLowercased(course.ownerEmail);
    impl_->courses.push_back(std::move(course));
    // `course` has been moved from, so the id is read from the stored copy.
    return impl_->courses.back().id;
}

// Returns a copy made under the lock, so the caller may keep it while requests go on changing the
// course. The other lookups by id do the same.
std::optional<FakeCourse> FakeBackendServer::course(std::string_view id) const {
    std::lock_guard lock(impl_->mutex);
    if (auto* c = impl_->findCourse(id)) return *c;
    return std::nullopt;
}

std::vector<FakeCourse> FakeBackendServer::courses() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->courses;
}

void FakeBackendServer::grantLicense(FakeLicense license) {
    std::lock_guard lock(impl_->mutex);
    impl_->licenses.push_back(std::move(license));
}

namespace {

// Called with the mutex held; the copy it returns stays valid after the caller unlocks. The map
// needs a std::string key, hence the conversion.
std::optional<FakeUpload> findUpload(const std::map<std::string, FakeUpload>& uploads, std::string_view id) {
    auto it = uploads.find(std::string(id));
    if (it == uploads.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::optional<FakeUpload> FakeBackendServer::mediaUpload(std::string_view uploadId) const {
    std::lock_guard lock(impl_->mutex);
    return findUpload(impl_->mediaUploads, uploadId);
}

std::optional<FakeUpload> FakeBackendServer::courseUpload(std::string_view uploadId) const {
    std::lock_guard lock(impl_->mutex);
    return findUpload(impl_->courseUploads, uploadId);
}

// Keeps one entry per userId: a second call replaces the whole reviewer in place, so optional
// fields left unset in it are cleared.
void FakeBackendServer::addReviewer(FakeReviewer reviewer) {
    std::lock_guard lock(impl_->mutex);
    if (auto* existing = impl_->findReviewer(reviewer.userId)) {
        *existing = std::move(reviewer);
        return;
    }
    impl_->reviewers.push_back(std::move(reviewer));
}

std::optional<FakeReviewer> FakeBackendServer::reviewer(std::string_view userId) const {
    std::lock_guard lock(impl_->mutex);
    if (auto* r = impl_->findReviewer(userId)) return *r;
    return std::nullopt;
}

std::string FakeBackendServer::addReviewRequest(FakeReviewRequest request) {
    std::lock_guard lock(impl_->mutex);
    if (request.id.empty()) request.id = impl_->nextId("request");
    request.authorEmail = strings::asciiLowercased(request.authorEmail);
    impl_->reviewRequests.push_back(std::move(request));
    return impl_->reviewRequests.back().id;
}

std::optional<FakeReviewRequest> FakeBackendServer::reviewRequest(std::string_view id) const {
    std::lock_guard lock(impl_->mutex);
    if (auto* r = impl_->findReviewRequest(id)) return *r;
    return std::nullopt;
}

std::string FakeBackendServer::addBook(FakeBook book) {
    std::lock_guard lock(impl_->mutex);
    if (book.id.empty()) book.id = impl_->nextId("book");
    book.ownerEmail = strings::asciiLowercased(book.ownerEmail);
    impl_->books.push_back(std::move(book));
    return impl_->books.back().id;
}

std::optional<FakeBook> FakeBackendServer::book(std::string_view id) const {
    std::lock_guard lock(impl_->mutex);
    if (auto* b = impl_->findBook(id)) return *b;
    return std::nullopt;
}

// An unknown id is ignored, and the status is stored without being checked against the known ones.
void FakeBackendServer::setBookStatus(std::string_view id, std::string status) {
    std::lock_guard lock(impl_->mutex);
    if (auto* b = impl_->findBook(id)) b->status = std::move(status);
}

std::vector<FakeCheckout> FakeBackendServer::checkouts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->checkouts;
}

}  // namespace kelvra::test
