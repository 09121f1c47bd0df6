// The fake backend's routes and state, driven through the real HTTP transport.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/networking/curl_transport.h"
#include "shared/json_read.h"
#include "support/fake_backend_server.h"

namespace kelvra::test {
namespace {

// Holds the raw body beside the parsed one, so a payload can be compared byte for byte. json is
// null when the body does not parse.
struct Reply {
    int status = 0;
    std::string body;
    Json json;
};

// Sends one request with a ten second timeout. target is the path with its query and is appended
// to the base URL as it stands, unescaped. Leaving token out sends no Authorization header, which
// is how the tests provoke a 401 or use a public route.
Reply call(const FakeBackendServer& backend, const std::string& method, const std::string& target,
           const std::string& body = {}, const std::optional<std::string>& token = {}) {
    HTTPRequest request;
    request.url = backend.baseUrl() + target;
    request.method = method;
    request.body = body;
    if (!body.empty()) request.headers.push_back({"Content-Type", "application/json"});
    if (token) request.headers.push_back({"Authorization", "Bearer " + *token});
    request.timeout = std::chrono::seconds(10);
    HTTPReply reply = CurlTransport().send(request);
    return {reply.response.statusCode, reply.body, json::parse(reply.body).value_or(Json())};
}

// A missing or mistyped field becomes an empty string and shows up as a failed comparison, where
// get on a non-string value would throw.
std::string text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Fields not set here keep the FakeAccount defaults, and the tests rely on verified being true
// among them. A test that needs more, such as a handle, changes a copy.
FakeAccount person(std::string email, std::string password, std::string firstName, std::string surname) {
    FakeAccount a;
    a.email = std::move(email);
    a.password = std::move(password);
    a.firstName = std::move(firstName);
    a.surname = std::move(surname);
    return a;
}

const FakeAccount kAnn = person("Ann@Example.com", "pw-ann-1", "Ann", "Lee");
const FakeAccount kBob = person("bob@example.com", "pw-bob-1", "Bob", "Ray");

// Log in, read the profile, let the access token expire, refresh, read again; with rotation the
// old refresh token is spent, without it the answer carries no new one and the old one still works.
TEST(FakeBackendAuth, SessionSurvivesAnExpiredTokenThroughARefresh) {
    for (bool rotation : {true, false}) {
        SCOPED_TRACE(rotation ? "rotating" : "not rotating");
        // A new server for each pass, so the spent token and the request log of the rotating pass
        // cannot reach the second one.
        FakeBackendServer backend;
        backend.setRefreshRotation(rotation);
        backend.addAccount(kAnn);

        Reply login =
            call(backend, "POST", "/api/auth/login", R"({"email":"ann@example.com","password":"pw-ann-1"})");
        ASSERT_EQ(login.status, 200) << login.body;
        const std::string access = text(login.json["accessToken"]);
        const std::string refresh = text(login.json["refreshToken"]);
        ASSERT_FALSE(access.empty());
        ASSERT_FALSE(refresh.empty());
        EXPECT_EQ(login.json["profile"],
                  Json::parse(R"({"firstName":"Ann","surname":"Lee","email":"Ann@Example.com",
                                                         "verified":true})"));

        EXPECT_EQ(call(backend, "GET", "/api/auth/me", "", access).json["firstName"], "Ann");
        // Ends the access token without waiting for a clock, and must leave the refresh token
        // usable for the call below.
        backend.expireAccessTokens("ANN@example.com");
        Reply expired = call(backend, "GET", "/api/auth/me", "", access);
        EXPECT_EQ(expired.status, 401);
        EXPECT_EQ(expired.json, Json::parse(R"({"error":"Token expired"})"));

        // The token is pasted into the JSON unescaped, which works as long as it holds no quote or
        // backslash. No access token is sent, since the refresh token alone has to be enough.
        Reply refreshed =
            call(backend, "POST", "/api/auth/refresh", R"({"refreshToken":")" + refresh + R"("})");
        ASSERT_EQ(refreshed.status, 200);
        const std::string newAccess = text(refreshed.json["accessToken"]);
        EXPECT_NE(newAccess, access);
        EXPECT_EQ(refreshed.json.contains("refreshToken"), rotation);
        EXPECT_EQ(call(backend, "GET", "/api/auth/me", "", newAccess).status, 200);

        // Repeats the request with the first refresh token, so one check covers both modes: spent
        // gives 401, reusable gives 200.
        Reply again = call(backend, "POST", "/api/auth/refresh", R"({"refreshToken":")" + refresh + R"("})");
        EXPECT_EQ(again.status, rotation ? 401 : 200);

        // Log-in and refresh are expected to reach the server without a bearer token. The profile
        // route is skipped because its calls are the ones that carry it.
        for (const auto& entry : backend.log()) {
            if (entry.path == "/api/auth/me") continue;
            EXPECT_EQ(entry.header("Authorization"), std::nullopt) << entry.path;
        }
    }
}

// Covers the ways a session fails to start or comes to an end. The deletion comes last because the
// log-out part still needs Ann's account to issue tokens for.
TEST(FakeBackendAuth, RefusedLogInsLogOutAndDeletion) {
    FakeBackendServer backend;
    backend.addAccount(kAnn);
    // kBob is shared and const, so the flag is changed on a copy. His password in the table below
    // is right, which leaves the missing confirmation as the reason for the 403.
    FakeAccount unverified = kBob;
    unverified.verified = false;
    backend.addAccount(unverified);
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string error;
    };
    // The first two rows expect the same status and text, so the answer does not tell whether the
    // address has an account. The last row omits the password altogether and gets 400 instead of
    // 401.
    const std::vector<Case> cases = {
        {"wrong password", R"({"email":"ann@example.com","password":"nope"})", 401,
         "Invalid email or password"},
        {"unknown e-mail", R"({"email":"who@example.com","password":"pw-ann-1"})", 401,
         "Invalid email or password"},
        {"not confirmed", R"({"email":"bob@example.com","password":"pw-bob-1"})", 403,
         "Please confirm your email before logging in."},
        {"no password", R"({"email":"ann@example.com"})", 400, "Email and password are required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = call(backend, "POST", "/api/auth/login", c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(text(r.json["error"]), c.error);
    }

    // Log-out revokes the refresh token it names and the access token it carries.
    TokenPair ann = backend.issueTokens("ann@example.com");
    EXPECT_EQ(
        call(backend, "POST", "/api/auth/logout", R"({"refreshToken":")" + ann.refresh + R"("})", ann.access)
            .status,
        200);
    EXPECT_EQ(backend.revokedRefreshTokens(), std::vector<std::string>{ann.refresh});
    EXPECT_FALSE(backend.tokenValid(ann.refresh));
    EXPECT_EQ(call(backend, "GET", "/api/auth/me", "", ann.access).status, 401);
    EXPECT_EQ(
        call(backend, "POST", "/api/auth/refresh", R"({"refreshToken":")" + ann.refresh + R"("})").status,
        401);

    // Deleting the account ends it and every token it had.
    TokenPair again = backend.issueTokens("ann@example.com");
    // Takes a fresh pair because the log-out above has ended the first. The log-in further down
    // has the right password, yet must fail like one for an unknown address.
    EXPECT_EQ(call(backend, "POST", "/api/delete", "{}", again.access).status, 200);
    EXPECT_FALSE(backend.account("ann@example.com"));
    EXPECT_EQ(call(backend, "GET", "/api/auth/me", "", again.access).status, 401);
    EXPECT_EQ(call(backend, "POST", "/api/auth/login", R"({"email":"ann@example.com","password":"pw-ann-1"})")
                  .status,
              401);
}

TEST(FakeBackendProfiles, OwnProfileSummaryAndPublicProfile) {
    FakeBackendServer backend;
    FakeAccount ann = kAnn;
    ann.handle = "annlee";
    const std::string id = backend.addAccount(ann);
    const std::string token = backend.issueTokens(ann.email).access;
    FakeCourse optics;
    // A course is tied to its owner by e-mail, not by the id that addAccount returned. The summary
    // below has to count this one as a lecture.
    optics.ownerEmail = ann.email;
    optics.title = "Optics";
    optics.priceCents = 900;
    optics.category = "Science";
    backend.addCourse(optics);

    // Sends about alone and expects the handle back unchanged, so a PATCH has to keep the fields
    // it is not given.
    Reply saved = call(backend, "PATCH", "/api/me/profile", R"({"about":"Light and lenses"})", token);
    EXPECT_EQ(saved.json, Json::parse(R"({"about":"Light and lenses","handle":"annlee"})"));
    EXPECT_EQ(call(backend, "GET", "/api/me/profile", "", token).json["handle"], "annlee");
    EXPECT_EQ(call(backend, "GET", "/api/auth/me", "", token).json["about"], "Light and lenses");

    Reply summary = call(backend, "GET", "/api/users/" + id + "/profile-summary", "", token);
    EXPECT_EQ(summary.json["displayName"], "Ann Lee");
    EXPECT_EQ(summary.json["initials"], "AL");
    EXPECT_EQ(summary.json["isLecturer"], true);
    EXPECT_EQ(summary.json["stats"], Json::parse(R"({"lectures":1,"posts":0,"comments":0})"));
    EXPECT_EQ(call(backend, "GET", "/api/users/" + id + "/profile-summary").status, 401);

    // The public profile needs no token and is found by id, handle or at-handle.
    for (const std::string& key : {id, std::string("annlee"), std::string("@annlee")}) {
        SCOPED_TRACE(key);
        Reply creator = call(backend, "GET", "/api/users/" + key);
        ASSERT_EQ(creator.status, 200);
        EXPECT_EQ(creator.json["id"], id);
        EXPECT_EQ(creator.json["courses"][0]["title"], "Optics");
    }
    EXPECT_EQ(call(backend, "GET", "/api/users/nobody").status, 404);
}

// Runs as one story on one server: Ann publishes and replaces a listing, then Bob reads and
// reviews it. Later steps use the courseId and payload left by earlier ones, so their order
// matters.
TEST(FakeBackendMarket, UploadsPublishingAndOwnedCourses) {
    FakeBackendServer backend;
    backend.addAccount(kAnn);
    backend.addAccount(kBob);
    const std::string ann = backend.issueTokens(kAnn.email).access;
    const std::string bob = backend.issueTokens(kBob.email).access;

    // Media: pieces in any order, joined by index at the assembly.
    EXPECT_EQ(call(backend, "POST", "/api/course-media/chunk?upload=U1&idx=1", "def", ann).status, 200);
    // Index 1 was sent first with def, and index 0 follows with abc. Joined by index they give
    // abcdef; joined by arrival they would give defabc.
    EXPECT_EQ(call(backend, "POST", "/api/course-media/chunk?upload=U1&idx=0", "abc", ann).status, 200);
    Reply media = call(backend, "POST", "/api/course-media/assemble?upload=U1&ext=mp4", "{}", ann);
    EXPECT_EQ(media.json["url"], backend.baseUrl() + "/media/U1.mp4");
    EXPECT_EQ(backend.mediaUpload("U1")->bytes, "abcdef");
    // U2 gets index 1 but no index 0, so its assembly has a gap at the start and must be refused.
    EXPECT_EQ(call(backend, "POST", "/api/course-media/chunk?upload=U2&idx=1", "x", ann).status, 200);
    EXPECT_EQ(call(backend, "POST", "/api/course-media/assemble?upload=U2&ext=png", "{}", ann).status, 400);

    // One-request publishing keeps the board as the payload.
    Reply published =
        call(backend, "POST", "/api/courses",
             R"({"title":"Optics","overview":"o","priceCents":900,"category":"Science","tags":[],
                               "sourceBoardUUID":"B-1","override":false,"payload":{"nodes":[1]}})",
             ann);
    ASSERT_EQ(published.status, 200);
    const std::string courseId = text(published.json["course"]["id"]);
    // Board B-1 has no listing yet, so this one counts as new. The assembly below names the same
    // board with override set and expects the same id with updated true.
    EXPECT_EQ(published.json["updated"], false);
    EXPECT_EQ(backend.course(courseId)->payload, R"({"nodes":[1]})");

    // The chunked route replaces the same board's listing when asked to.
    EXPECT_EQ(
        call(backend, "POST", "/api/courses/upload/chunk?uploadId=u-1&index=1", "world\"]}", ann).status,
        200);
    // The cut falls inside a string, so neither piece is valid JSON by itself. The server has to
    // keep the pieces as plain bytes and join them by index before the payload can be read.
    EXPECT_EQ(call(backend, "POST", "/api/courses/upload/chunk?uploadId=u-1&index=0", "{\"n\":[\"hello ", ann)
                  .status,
              200);
    Reply assembled = call(
        backend, "POST", "/api/courses/upload/assemble",
        R"({"uploadId":"u-1","total":2,"title":"Optics 2","sourceBoardUUID":"B-1","override":true})", ann);
    ASSERT_EQ(assembled.status, 200);
    EXPECT_EQ(assembled.json["course"]["id"], courseId);
    EXPECT_EQ(assembled.json["updated"], true);
    EXPECT_EQ(backend.course(courseId)->payload, R"({"n":["hello world"]})");
    EXPECT_EQ(backend.courses().size(), 1u);

    // Only licence holders download and review.
    FakeLicense licence;
    licence.email = kBob.email;
    licence.courseId = courseId;
    backend.grantLicense(licence);
    Reply payload = call(backend, "GET", "/api/courses/" + courseId + "/payload?download=1", "", bob);
    EXPECT_EQ(payload.status, 200);
    EXPECT_EQ(payload.body, R"({"n":["hello world"]})");
    EXPECT_EQ(call(backend, "POST", "/api/courses/" + courseId + "/review",
                   R"({"rating":5,"comment":"Bright"})", bob)
                  .status,
              200);
    // Ann owns the course but holds no licence for it, and ownership does not stand in for one.
    EXPECT_EQ(call(backend, "POST", "/api/courses/" + courseId + "/review", R"({"rating":5})", ann).status,
              403);
    Reply owned = call(backend, "GET", "/api/me/licenses", "", bob);
    ASSERT_EQ(owned.json["licenses"].size(), 1u);
    EXPECT_EQ(owned.json["licenses"][0]["course"]["id"], courseId);
    EXPECT_EQ(owned.json["licenses"][0]["reviewCount"], 1);

    Reply poster = call(backend, "POST", "/api/courses/" + courseId + "/poster-attach",
                        R"({"title":"Optics","overview":"o","style":"cinematic"})", ann);
    EXPECT_EQ(poster.json["url"], backend.baseUrl() + "/posters/" + courseId + ".png");
    EXPECT_EQ(call(backend, "GET", "/api/courses/categories").json["categories"].size(), 5u);
}

// Ann submits and Rita reviews, while the request moves from pending through accepted to
// completed. Some calls are made too early or too late on purpose; each refusal must leave the
// state as it was for the next step.
TEST(FakeBackendReviews, RequestGoesFromPendingToCompletedWithComments) {
    FakeBackendServer backend;
    const std::string ritaId = backend.addAccount(person("rita@example.com", "pw-rita-1", "Rita", "Hall"));
    backend.addAccount(kAnn);
    const std::string rita = backend.issueTokens("rita@example.com").access;
    const std::string ann = backend.issueTokens(kAnn.email).access;

    EXPECT_EQ(
        call(backend, "POST", "/api/reviewers", R"({"displayName":"Physicist","domains":["optics"]})", rita)
            .status,
        200);
    EXPECT_EQ(call(backend, "GET", "/api/reviewers?me=1", "", rita).json["reviewer"]["status"], "active");
    EXPECT_EQ(call(backend, "GET", "/api/reviewers?me=1", "", ann).json["reviewer"], Json(nullptr));
    // q is OPT while Rita's domain is optics, so the search has to accept part of a word and
    // ignore case. It also has to work without a token.
    Reply suggested = call(backend, "GET", "/api/reviewers/suggest?text=Lenses&q=OPT&limit=10&offset=0");
    ASSERT_EQ(suggested.json["reviewers"].size(), 1u);
    EXPECT_EQ(suggested.json["reviewers"][0]["userId"], ritaId);

    Reply submitted =
        call(backend, "POST", "/api/review-requests",
             R"({"reviewerUserId":")" + ritaId + R"(","conceptTitle":"Lenses","conceptBody":"b"})", ann);
    const std::string requestId = text(submitted.json["requestId"]);
    EXPECT_EQ(submitted.json["checkoutUrl"], backend.baseUrl() + "/checkout/review/" + requestId);

    Reply inbox = call(backend, "GET", "/api/review-requests?limit=20&offset=0&status=pending", "", rita);
    EXPECT_EQ(inbox.json["total"], 1);
    EXPECT_EQ(inbox.json["requests"][0]["id"], requestId);
    EXPECT_EQ(call(backend, "GET", "/api/review-requests?limit=20&offset=0&status=accepted", "", rita)
                  .json["total"],
              0);

    const std::string path = "/api/review-requests/" + requestId;
    // Rita is the right reviewer, so the 409 is about the state: a review needs an accepted
    // request. The same route succeeds below once she has accepted.
    EXPECT_EQ(call(backend, "POST", path + "/review", R"({"rating":4,"body":"Too early"})", rita).status,
              409);
    // Ann wrote the request and may not answer it for the reviewer. Had this call changed the
    // state, Rita's own answer on the next line would be refused.
    EXPECT_EQ(call(backend, "POST", path + "/respond", R"({"accept":true})", ann).status, 403);
    EXPECT_EQ(call(backend, "POST", path + "/respond", R"({"accept":true})", rita).status, 200);
    EXPECT_EQ(call(backend, "POST", path + "/respond", R"({"accept":false})", rita).status, 409);
    EXPECT_EQ(
        call(backend, "POST", path + "/review", R"({"rating":4,"body":"Clear and right"})", rita).status,
        200);
    EXPECT_EQ(backend.reviewRequest(requestId)->status, "completed");

    const std::string reviewId = backend.reviewRequest(requestId)->review->id;
    EXPECT_EQ(
        call(backend, "POST", "/api/concept-reviews/" + reviewId + "/comments", R"({"body":"Thanks"})", ann)
            .status,
        200);
    Reply detail = call(backend, "GET", path + "/detail", "", ann);
    EXPECT_EQ(detail.json["request"]["status"], "completed");
    EXPECT_EQ(detail.json["review"]["rating"], 4);
    EXPECT_EQ(detail.json["comments"][0]["body"], "Thanks");
    // Both flags depend on whose token was used: Ann wrote the comment and the request, so
    // byReviewer is false and isAuthor is true.
    EXPECT_EQ(detail.json["comments"][0]["byReviewer"], false);
    EXPECT_EQ(detail.json["viewer"], Json::parse(R"({"isReviewer":false,"isAuthor":true})"));

    // Without payouts nobody enrols.
    backend.setConnectStatus(true, false);
    // The flags set above come back in the same order, onboarding first and charges second. Rita
    // enrolled before the change, so Ann is the one it has to stop.
    EXPECT_EQ(call(backend, "GET", "/api/stripe/connect/status", "", ann).json,
              Json::parse(R"({"onboardingStarted":true,"chargesEnabled":false})"));
    EXPECT_EQ(call(backend, "POST", "/api/reviewers", "{}", ann).status, 403);
}

TEST(FakeBackendBooks, DraftGoesLiveOnTheFinalBatchAndArchivedBooksAnswer409) {
    FakeBackendServer backend;
    backend.addAccount(kAnn);
    const std::string ann = backend.issueTokens(kAnn.email).access;

    Reply created = call(backend, "POST", "/api/books", R"({"title":"Optics"})", ann);
    EXPECT_EQ(created.json["book"]["status"], "draft");
    EXPECT_EQ(created.json["book"]["chunksUploaded"], 0);
    const std::string path = "/api/books/" + text(created.json["book"]["id"]);

    struct Batch {
        std::string body;
        int status;
        std::string answer;
    };
    // The rows share one book, so each depends on the count left by the one before. Two chunks
    // from 0 give 2. A batch starting at 5 would leave 2 to 4 unfilled and is refused. One chunk
    // from 2 then gives 3, which shows that the refused batch added nothing.
    const std::vector<Batch> batches = {
        {R"({"start":0,"chunks":["a","b"],"fileName":"o.pdf","isFinal":false})", 200,
         R"({"chunksUploaded":2,"activated":false})"},
        {R"({"start":5,"chunks":["x"],"fileName":"o.pdf","isFinal":false})", 409,
         R"({"error":"Chunks missing before start"})"},
        {R"({"start":2,"chunks":["c"],"fileName":"o.pdf","isFinal":true})", 200,
         R"({"chunksUploaded":3,"activated":true})"},
    };
    for (const auto& b : batches) {
        SCOPED_TRACE(b.body);
        Reply r = call(backend, "POST", path + "/chunks", b.body, ann);
        EXPECT_EQ(r.status, b.status);
        EXPECT_EQ(r.json, Json::parse(b.answer));
    }
    EXPECT_EQ(call(backend, "GET", path, "", ann).json["book"]["status"], "active");

    const std::string question = R"({"question":"What bends light?","topK":2})";
    Reply passages = call(backend, "POST", path + "/query", question, ann);
    // Three chunks are stored and topK is 2, so the result is cut to two, expected here as chunks
    // 0 and 1.
    ASSERT_EQ(passages.json["passages"].size(), 2u);
    EXPECT_EQ(passages.json["passages"][0]["text"], "a");
    EXPECT_EQ(passages.json["passages"][1]["index"], 1);

    // The prefix /api/books/ is 11 characters long, so substr(11) leaves the bare book id.
    backend.setBookStatus(path.substr(11), "archived");
    EXPECT_EQ(call(backend, "POST", path + "/query", question, ann).status, 409);
    EXPECT_EQ(call(backend, "POST", path + "/restore", "{}", ann).json, Json::parse(R"({"ok":true})"));
    EXPECT_EQ(call(backend, "POST", path + "/query", question, ann).status, 200);
    Reply mine = call(backend, "GET", "/api/me/books", "", ann);
    EXPECT_EQ(mine.json["books"][0]["role"], "owner");
}

TEST(FakeBackendCheckout, AnAlreadyRegisteredEmailIsRefusedWith409) {
    FakeBackendServer backend;
    backend.addAccount(kAnn);
    const std::string body = R"({"plan":"free","email":"new@example.com","firstName":"Neo","surname":"Ng"})";
    Reply first = call(backend, "POST", "/api/stripe/checkout/guest", body);
    ASSERT_EQ(first.status, 200);
    // rfind with position 0 can match at the very start alone, which makes this a prefix test; the
    // rest of the address is left open.
    EXPECT_EQ(text(first.json["url"]).rfind(backend.baseUrl() + "/checkout/guest/", 0), 0u);
    ASSERT_EQ(backend.checkouts().size(), 1u);
    EXPECT_EQ(backend.checkouts()[0].plan, "free");

    const std::string conflict = R"({"error":"An account with this email already exists."})";
    for (const std::string& again :
         {body, std::string(R"({"plan":"free","email":"ANN@example.com","firstName":"A","surname":"L"})")}) {
        Reply refused = call(backend, "POST", "/api/stripe/checkout/guest", again);
        EXPECT_EQ(refused.status, 409);
        EXPECT_EQ(refused.json, Json::parse(conflict));
    }
}

TEST(FakeBackendCustomRoutes, ShareTheTokenCheckAndTheScripting) {
    FakeBackendServer backend;
    backend.addAccount(kAnn);
    const std::string ann = backend.issueTokens(kAnn.email).access;
    // Registered without a leading slash but called with one, so the two spellings have to match.
    // The handler checks no token itself: the 401 below has to come from the server, which also
    // passes in the e-mail, in lower case.
    backend.addRoute("GET", "api/feed", [](const HttpRequest& r, const std::optional<std::string>& email) {
        return Answer::json(200, R"({"who":")" + email.value_or("") + R"(","page":")" +
                                     r.queryValue("page").value_or("") + R"("})");
    });
    EXPECT_EQ(call(backend, "GET", "/api/feed?page=2").status, 401);
    EXPECT_EQ(call(backend, "GET", "/api/feed?page=2", "", ann).json,
              Json::parse(R"({"who":"ann@example.com","page":"2"})"));
    // A scripted answer goes ahead of the route for one request and is then used up, so the 429 is
    // followed by the handler's own 200.
    backend.script("GET", "/api/feed", Answer::rateLimited());
    EXPECT_EQ(call(backend, "GET", "/api/feed?page=2", "", ann).status, 429);
    EXPECT_EQ(call(backend, "GET", "/api/feed?page=2", "", ann).status, 200);
}

// Each test gets a server of its own: nothing carries over from the test before.
class FakeBackendPerTest : public ::testing::Test {
protected:
    // Both tests below run this same body. With shared state, the second to run would find counts
    // above zero or Ann already present. The counts are read first because the request further
    // down would raise them.
    void useIt() {
        EXPECT_EQ(backend_.requestCount(), 0u);
        EXPECT_EQ(backend_.connectionCount(), 0u);
        EXPECT_FALSE(backend_.account(kAnn.email));
        EXPECT_EQ(backend_.addAccount(kAnn), "user-1");
        // One counter numbers accounts, tokens and books alike: the account takes 1, the tokens 2
        // and 3, the book 4. The tokens are issued while the arguments are evaluated, so before
        // the book exists.
        EXPECT_EQ(
            call(backend_, "POST", "/api/books", R"({"title":"T"})", backend_.issueTokens(kAnn.email).access)
                .json["book"]["id"],
            "book-4");  // after the account and its two tokens
    }
    // GoogleTest builds a new fixture object for each TEST_F, so a plain member lives for one
    // test; a static one would be shared.
    FakeBackendServer backend_;
};

TEST_F(FakeBackendPerTest, FirstTestStartsFresh) {
    useIt();
}
TEST_F(FakeBackendPerTest, SecondTestStartsFreshToo) {
    useIt();
}

}  // namespace
}  // namespace kelvra::test
