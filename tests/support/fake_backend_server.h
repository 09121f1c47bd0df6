#pragma once

// The web backend for tests: HTTP/1.1 on 127.0.0.1 at a free port, one per test, with the
// routes below answering from a little state in memory, a queue of scripted answers per route
// and the request log of FakeHttpServer. It starts serving when constructed; hand its base
// address ("http://127.0.0.1:PORT", no trailing slash) to the client or to KELVRA_BACKEND_URL.
//
// Routes (B: needs "Authorization: Bearer <access token>", else 401 {"error": …}):
//   POST  /api/auth/login                      {email,password} → {accessToken,refreshToken,profile};
//                                              401 wrong password, 403 e-mail not confirmed
//   POST  /api/auth/refresh                    {refreshToken} → {accessToken[,refreshToken when rotating]}
//   GET   /api/auth/me                      B  → {firstName,surname,email,verified[,about]}
//   POST  /api/auth/logout                     {refreshToken}, bearer optional → revokes them
//   POST  /api/auth/forgot-password            {email} → {"ok":true}
//   POST  /api/delete                       B  the account and its tokens go
//   PATCH /api/me/profile                   B  {about} → {about,handle};  GET → {handle,about}
//   GET   /api/me/export                    B  the account's data
//   GET   /api/users/{id}/profile-summary   B  → {displayName,initials,isLecturer,stats,…}
//   GET   /api/users/{handleOrId}              → creator profile with courses and reviews
//   GET   /api/stripe/connect/status        B  → {onboardingStarted,chargesEnabled}
//   GET   /api/courses/categories              → {categories}
//   GET   /api/me/licenses                  B  → {licenses}
//   GET   /api/courses/{id}/payload         B  ?download=1 → the board document
//   POST  /api/courses/{id}/review          B  {rating[,comment]} (licence holders only)
//   POST  /api/course-media/chunk           B  ?upload=&idx=, the chunk's bytes
//   POST  /api/course-media/assemble        B  ?upload=&ext= → {url}
//   POST  /api/courses                      B  listing → {course:{id,status},updated}
//   POST  /api/courses/upload/chunk         B  ?uploadId=&index=, a piece of the board
//   POST  /api/courses/upload/assemble      B  {uploadId,total,…} → {course:{id,status},updated}
//   POST  /api/courses/{id}/poster-attach   B  {title,overview,style[,posterUrl]} → {url}
//   GET   /api/reviewers/suggest               ?text=&q=&limit=&offset= → {reviewers}
//   GET   /api/reviewers                    B  ?me=1 → {reviewer}
//   POST  /api/reviewers                    B  {displayName,bio,domains} (403 without payouts)
//   POST  /api/review-requests              B  {reviewerUserId,conceptTitle,conceptBody[,authorNote]}
//                                              → {requestId,checkoutUrl}
//   GET   /api/review-requests              B  ?limit=&offset=[&status=] → {requests,total}
//   GET   /api/review-requests/{id}/detail  B  → {request,review,reviewer,comments,viewer}
//   POST  /api/review-requests/{id}/respond B  {accept}; 409 unless pending
//   POST  /api/review-requests/{id}/review  B  {rating,body}; 409 unless accepted
//   POST  /api/concept-reviews/{id}/comments B {body}
//   POST  /api/books                        B  {title[,authorName,blurb,category]} → {book}
//   POST  /api/books/{id}/chunks            B  {start,chunks,fileName,isFinal} → {chunksUploaded,activated}
//   GET   /api/books/{id}                   B  → {book}
//   POST  /api/books/{id}/restore           B  → {ok}
//   GET   /api/me/books                     B  → {books}
//   POST  /api/books/{id}/query             B  {question,topK} → {passages}; 409 when archived
//   POST  /api/stripe/checkout/guest           {plan,email,firstName,surname} → {url};
//                                              409 when the e-mail already has an account
//   … and the community feed under /api/feed (see fake_backend_feed.h)
//   GET   /api/notifications                B  ?page=&limit= → {items,unreadCount,hasMore} (newest first)
//   POST  /api/notifications/read           B  every notification of the account read
//   POST  /api/notifications/{id}/read      B  that one read (id in any letter case); 404 when unknown
//   DELETE /api/notifications               B  every notification of the account gone
//
// Scripting: the next answers of one route are queued; each is used once, in order, and the
// route's own answer comes back when the queue is empty. Status 0 means "the route's own answer"
// (after the delay or hold of the scripted one):
//
//   FakeBackendServer backend;
//   FakeAccount ann;
//   ann.email = "ann@example.com";
//   ann.password = "pw-1";
//   backend.addAccount(ann);
//   backend.script("GET", "/api/auth/me", Answer::rateLimited("Slow down"));
//   backend.script("POST", "/api/auth/refresh", Answer::stalled());  // held until release()
//   ... start the client's requests ...
//   ASSERT_TRUE(backend.waitForHeld(1));
//   backend.release();
//
// Other failures are scripted the same way: a refused refresh is
// backend.script("POST", "/api/auth/refresh", Answer::forbidden()), a dropped answer
// Answer::closedMidBody(200, body, 10), a port that refuses connections a ClosedPort. A test's own
// route (addRoute) gets the same token check and scripting; it replaces a built-in route of the
// same method and pattern.
//
// Log assertions: backend.requests("GET", "/api/auth/me") gives the entries of one path as sent;
// entry.header("Authorization"), entry.headerNames() for an exact set, entry.query for the pairs
// in order, entry.body, entry.connectionId, inFlightTogether(a, b).
//
// Passwords and tokens stay in memory: nothing here writes them to a file or to the output, and
// a printed log entry hides the Authorization header's value and the body.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_backend_feed.h"
#include "support/fake_http_server.h"

namespace kelvra::test {

// How a scripted answer's body ends.
enum class AnswerEnd {
    whole,         // the whole body with its Content-Length
    closeMidBody,  // Content-Length of the whole body, `bytesBeforeEnd` bytes, then the connection closes
    stallMidBody,  // Content-Length of the whole body, `bytesBeforeEnd` bytes, then held until release()
    endless,       // a chunked body that repeats `body` until the client leaves or the server stops
};

struct Answer {
    int status = 0;  // 0: the route's own answer
    HttpHeaders headers;
    std::string body;
    std::chrono::milliseconds delay{0};  // waited on a condition variable, cut short by stop()
    bool hold = false;                   // wait until release() (or stop()) before answering
    AnswerEnd end = AnswerEnd::whole;
    std::size_t bytesBeforeEnd = 0;

    static Answer routeOwn() { return {}; }
    static Answer json(int status, std::string body);
    // {"error": text}
    static Answer error(int status, std::string_view text);
    static Answer raw(int status, std::string body, std::string contentType);

    // Ready-made failures.
    static Answer expiredToken() { return error(401, "Token expired"); }
    static Answer forbidden(std::string_view text = "Forbidden") { return error(403, text); }
    static Answer conflict(std::string_view text = "Conflict") { return error(409, text); }
    static Answer rateLimited();  // 429 with an empty body
    static Answer rateLimited(std::string_view text) { return error(429, text); }
    static Answer serverErrorPage();  // 500 with an HTML page
    static Answer emptySuccess(int status = 200);
    static Answer notJson();  // 200 whose body is an HTML page
    // Held until release(); then the route's own answer. Never released, it is an answer
    // that never comes (idle time-out, cancellation).
    static Answer stalled();
    static Answer redirect(std::string location, int status = 302);
    static Answer endless(int status = 200, std::string piece = std::string(4096, 'x'));
    static Answer closedMidBody(int status, std::string body, std::size_t bytesSent);

    Answer& after(std::chrono::milliseconds d) {
        delay = d;
        return *this;
    }
    Answer& held() {
        hold = true;
        return *this;
    }
    Answer& withHeader(std::string name, std::string value) {
        headers.push_back({std::move(name), std::move(value)});
        return *this;
    }
};

struct FakeAccount {
    std::string email;
    std::string password;
    std::string firstName = "Ada";
    std::string surname = "Lovelace";
    bool verified = true;
    std::optional<std::string> about;
    std::string handle;  // the shop handle; empty: none
    bool lecturer = false;
    std::string id;  // given by addAccount when empty
};

struct TokenPair {
    std::string access;
    std::string refresh;
};

// Printed without the password, and tokens not at all.
void PrintTo(const FakeAccount& account, std::ostream* os);
void PrintTo(const TokenPair& tokens, std::ostream* os);

struct FakeCourseReview {
    std::string id;
    std::string email;  // the reviewer's
    std::int64_t rating = 0;
    std::optional<std::string> comment;
};

struct FakeCourse {
    std::string id;  // given by addCourse when empty
    std::string ownerEmail;
    std::string title;
    std::string overview;
    std::int64_t priceCents = 0;
    std::string category;
    std::vector<std::string> tags;
    std::string sourceBoardUUID;
    std::string authorHandle;
    std::string status = "pending_review";
    std::optional<std::string> posterUrl;
    std::string payload;  // the board document as the payload route sends it
    std::string listing;  // the last listing or assemble document received, as sent
    std::vector<FakeCourseReview> reviews;
};

struct FakeLicense {
    std::string email;
    std::string courseId;
    std::string status = "active";
};

struct FakeUpload {
    std::map<std::int64_t, std::string> pieces;  // by index
    bool assembled = false;
    std::string bytes;  // the pieces joined, once assembled
    std::string ext;
    std::string url;
};

struct FakeReviewer {
    std::string userId;
    std::optional<std::string> displayName;
    std::optional<std::string> bio;
    std::string status = "active";
    std::optional<std::string> rankingTier;
    std::optional<std::int64_t> rankingScore;
    std::optional<std::int64_t> reviewsCount;
    std::optional<double> avgReviewRating;
    std::optional<std::int64_t> feeCents;
    std::vector<std::string> domains;
    std::optional<std::int64_t> matchScore;
};

struct FakeReviewComment {
    std::string id;
    std::string body;
    std::string authorName;
    bool byReviewer = false;
};

struct FakeConceptReview {
    std::string id;
    std::int64_t rating = 0;
    std::string body;
};

struct FakeReviewRequest {
    std::string id;  // given by addReviewRequest when empty
    std::string authorEmail;
    std::string reviewerUserId;
    std::string conceptTitle;
    std::string conceptBody;
    std::optional<std::string> authorNote;
    std::string status = "pending";  // pending, accepted, completed, declined
    std::optional<std::string> resolution;
    std::int64_t priceCents = 0;
    std::optional<FakeConceptReview> review;
    std::vector<FakeReviewComment> comments;
};

struct FakePassage {
    std::string text;
    double score = 0;
    std::int64_t index = 0;
};

struct FakeBook {
    std::string id;  // given by addBook when empty
    std::string ownerEmail;
    std::string title;
    std::optional<std::string> authorName;
    std::optional<std::string> blurb;
    std::optional<std::string> category;
    std::string status = "draft";  // draft, active, archived, hidden, revoked
    std::vector<std::string> chunks;
    std::string fileName;
    std::optional<std::string> lastUse;
    std::optional<std::int64_t> daysToArchive;
    // What a query answers; when empty, the first topK chunks with falling scores.
    std::vector<FakePassage> passages;
};

struct FakeCheckout {
    std::string plan;
    std::string email;
    std::string firstName;
    std::string surname;
};

// One notification as the backend keeps it for an account; sent with these texts as they are.
struct FakeNotification {
    std::string id;  // given by addNotification when empty (a lower-case UUID)
    std::string type = "comment_post";
    std::string actorName = "Ben Okafor";
    std::string actorInitials = "BO";
    std::string postId;  // given by addNotification when empty
    std::string postTitle = "Why does ice float?";
    std::optional<std::string> commentId;
    bool read = false;
    std::string createdAt = "2025-01-01T12:00:00.000Z";
};

enum class RouteAuth { none, bearer };

class FakeBackendServer {
public:
    // A route of a test's own: answers from the request and the signed-in account's e-mail
    // (present when the route takes a bearer token, which the server has then checked).
    using RouteHandler = std::function<Answer(const HttpRequest&, const std::optional<std::string>& email)>;

    FakeBackendServer();  // serving when constructed
    ~FakeBackendServer();
    FakeBackendServer(const FakeBackendServer&) = delete;
    FakeBackendServer& operator=(const FakeBackendServer&) = delete;

    std::string baseUrl() const;
    int port() const;
    // Ends every held, delayed or endless answer, closes every connection, joins every thread
    // and releases the port. Also done by the destructor.
    void stop();

    // ---- scripting
    // Queues `answer` `times` times for the route of that method and pattern ("/api/users/{handleOrId}";
    // the leading slash may be left out). Throws std::invalid_argument for an unknown route.
    void script(std::string_view method, std::string_view pattern, const Answer& answer,
                std::size_t times = 1);
    std::size_t scriptedLeft(std::string_view method, std::string_view pattern) const;
    // Lets every answer that is held right now go on.
    void release();
    std::size_t heldCount() const;
    bool waitForHeld(std::size_t count, HttpClock::duration limit = std::chrono::seconds(10)) const;
    // Until every released answer has gone on (a release lets them go; they leave a moment later).
    bool waitForNoneHeld(HttpClock::duration limit = std::chrono::seconds(10)) const;
    // A route of the test's own, with the same scripting.
    void addRoute(std::string method, std::string pattern, RouteHandler handler,
                  RouteAuth auth = RouteAuth::bearer);

    // ---- the request log
    std::vector<LoggedRequest> log() const;
    // The entries whose method and path (as sent, without the query) are these.
    std::vector<LoggedRequest> requests(std::string_view method, std::string_view path) const;
    std::size_t requestCount() const;
    bool waitForRequests(std::size_t count, HttpClock::duration limit = std::chrono::seconds(10)) const;
    bool waitForEnd(std::size_t index, HttpClock::duration limit = std::chrono::seconds(10)) const;
    std::uint64_t connectionCount() const;
    void setMaxBodyBytes(std::size_t bytes);

    // ---- accounts and tokens
    // Returns the account's id. An e-mail is matched without regard to ASCII case.
    std::string addAccount(FakeAccount account);
    std::optional<FakeAccount> account(std::string_view email) const;
    // Tokens as a log-in would issue them, without a request.
    TokenPair issueTokens(std::string_view email);
    // Every access (or refresh) token of the account issued so far is refused from now on.
    void expireAccessTokens(std::string_view email);
    void expireRefreshTokens(std::string_view email);
    void expireToken(std::string_view token);
    // On (the default): a refresh answers a new refresh token and the old one stops working.
    // Off: the answer has no "refreshToken" and the old one keeps working.
    void setRefreshRotation(bool on);
    bool tokenValid(std::string_view token) const;
    // Refresh tokens revoked by a log-out, in order.
    std::vector<std::string> revokedRefreshTokens() const;
    // The account whose valid access token the request carries.
    std::optional<std::string> accountOf(const HttpRequest& request) const;

    // ---- market and publishing
    void setCategories(std::vector<std::string> categories);
    // Absent values are left out of the answer. Without charges enabled, enrolling as a
    // reviewer is refused with 403.
    void setConnectStatus(std::optional<bool> onboardingStarted, std::optional<bool> chargesEnabled);
    std::string addCourse(FakeCourse course);
    std::optional<FakeCourse> course(std::string_view id) const;
    std::vector<FakeCourse> courses() const;
    void grantLicense(FakeLicense license);
    std::optional<FakeUpload> mediaUpload(std::string_view uploadId) const;
    std::optional<FakeUpload> courseUpload(std::string_view uploadId) const;

    // ---- expert reviews
    void addReviewer(FakeReviewer reviewer);
    std::optional<FakeReviewer> reviewer(std::string_view userId) const;
    std::string addReviewRequest(FakeReviewRequest request);
    std::optional<FakeReviewRequest> reviewRequest(std::string_view id) const;

    // ---- hosted books
    std::string addBook(FakeBook book);
    std::optional<FakeBook> book(std::string_view id) const;
    void setBookStatus(std::string_view id, std::string status);

    // ---- guest checkout
    std::vector<FakeCheckout> checkouts() const;

    // ---- community feed (fake_backend_feed.h): returns the post's id
    std::string addPost(FakeFeedPost post);
    std::optional<FakeFeedPost> post(std::string_view id) const;

    // ---- notifications (fake_backend_notification_routes.cpp)
    // Adds a notification for the account, newest first; returns its id.
    std::string addNotification(std::string_view email, FakeNotification notification);
    std::vector<FakeNotification> notifications(std::string_view email) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvra::test
