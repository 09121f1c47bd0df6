#pragma once

// The inside of FakeBackendServer, shared by its two source files only.

#include <charconv>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "shared/json_read.h"
#include "shared/strings.h"
#include "support/fake_backend_server.h"

namespace kelvra::test {

struct FakeBackendServer::Impl {
    // A route's own answer. Built-in routes run with `mutex` held, a test's own routes without.
    using Own = std::function<Answer(const HttpRequest&, const std::optional<std::string>& email)>;

    struct Token {
        std::string email;  // key of `accounts`
        bool refresh = false;
        bool expired = false;
        bool revoked = false;
    };

    Impl();

    // ---- serving (fake_backend_server.cpp)
    void addRoute(const std::string& method, const std::string& pattern, RouteAuth auth, Own own,
                  bool builtIn);
    void serve(HttpExchange& exchange, const std::string& key, RouteAuth auth, const Own& own, bool builtIn);
    std::optional<Answer> popScript(const std::string& key);
    // Stop-aware waits: false when the server stops first.
    bool waitFor(std::chrono::milliseconds delay);
    bool waitForRelease();
    void write(HttpExchange& exchange, const Answer& answer);
    static std::string routeKey(std::string_view method, std::string_view pattern);

    // ---- state helpers, called with `mutex` held
    std::string nextId(std::string_view prefix);
    std::string newToken(std::string_view prefix);
    TokenPair issue(const std::string& email);
    // The account key of a valid bearer access token, else the 401 answer.
    std::optional<std::string> bearerAccount(const HttpRequest& request) const;
    FakeAccount* findAccount(std::string_view emailOrId);
    FakeAccount* findAccountByHandleOrId(std::string_view handleOrId);
    FakeCourse* findCourse(std::string_view id);
    FakeBook* findBook(std::string_view id);
    FakeReviewRequest* findReviewRequest(std::string_view id);
    FakeReviewer* findReviewer(std::string_view userId);
    bool holdsLicense(const std::string& email, const std::string& courseId) const;

    // ---- the built-in routes (fake_backend_routes.cpp)
    void registerRoutes();
    // ---- the notification routes (fake_backend_notification_routes.cpp)
    void registerNotificationRoutes();

    // ---- the community feed (fake_backend_feed_routes.cpp), with `mutex` held
    void registerFeedRoutes();
    FakeFeedPost* findPost(std::string_view id);
    std::string newFeedId();
    TimePoint nextFeedDate();
    void putAuthor(Json& out, const std::string& email);
    Json feedPostJson(const FakeFeedPost& post, const std::string& viewer);
    Json feedCommentJson(const FakeFeedComment& comment, const std::string& viewer);

    FakeHttpServer http;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::uint64_t releaseGeneration = 0;
    std::size_t held = 0;
    std::map<std::string, std::deque<Answer>> scripts;
    std::set<std::string> routeKeys;

    std::map<std::string, FakeAccount> accounts;  // by lower-case e-mail
    std::map<std::string, Token> tokens;
    bool rotation = true;
    std::vector<std::string> revoked;
    std::vector<std::string> categories{"Science", "Languages", "Mathematics", "History", "Technology"};
    std::optional<bool> onboardingStarted = true;
    std::optional<bool> chargesEnabled = true;
    std::vector<FakeCourse> courses;
    std::vector<FakeLicense> licenses;
    std::map<std::string, FakeUpload> mediaUploads;
    std::map<std::string, FakeUpload> courseUploads;
    std::vector<FakeReviewer> reviewers;
    std::vector<FakeReviewRequest> reviewRequests;
    std::vector<FakeBook> books;
    std::vector<FakeCheckout> checkouts;
    std::map<std::string, std::vector<FakeNotification>> notifications;  // by account key, newest first
    std::uint64_t counter = 0;
    std::vector<FakeFeedPost> feedPosts;
    std::uint64_t feedDates = 0;
    std::mt19937_64 random;
};

// What the route files share: error answers, the request body as an object and query numbers.
namespace route {

inline Answer ok(int status, const Json& body) {
    return Answer::json(status, json::dumpCompact(body));
}
inline Answer ok(const Json& body) {
    return ok(200, body);
}
inline Answer bad(std::string_view text) {
    return Answer::error(400, text);
}
inline Answer notFound(std::string_view text) {
    return Answer::error(404, text);
}

inline std::optional<Json> objectBody(const HttpRequest& request) {
    auto body = json::parse(request.body);
    if (!body || !body->is_object()) return std::nullopt;
    return body;
}

// A query value that is a whole decimal number, and nothing else.
inline std::optional<std::int64_t> integer(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// The same, at least 1.
inline std::optional<std::int64_t> positive(const std::optional<std::string>& text) {
    const auto value = integer(text);
    return value && *value >= 1 ? value : std::nullopt;
}

}  // namespace route

}  // namespace kelvra::test
