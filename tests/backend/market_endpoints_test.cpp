// The course market's queries against the fake backend: what each sends, how each answer is read,
// and that every failure becomes an empty result or a text instead of an exception.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/backend/market_endpoints.h"
#include "domain/entities/backend_error.h"
#include "shared/text.h"
#include "support/backend_fixture.h"

namespace kelvra::test {
namespace {

// Runs each market query against the fake backend and checks what was sent and what the caller is
// left with when the answer is bad. The queries differ in how they report failure: categories come
// back empty, the connect status and the payload come back as nothing, a review returns a text to
// show, and the owned courses let the exception through. Tests therefore choose between checking
// the returned value and catching with outcomeOf. Sign-in state lives in the fixture's client and
// carries over from call to call, so the order of steps within a test matters.
class MarketEndpointsTest : public BackendClientTest {
protected:
    // Each call builds a new object around the fixture's client, which it does not own. Tokens
    // survive between calls because they are held by that client.
    MarketEndpoints market() {
        return MarketEndpoints(std::shared_ptr<BackendAPIClient>(client.get(), [](BackendAPIClient*) {}));
    }

    // A course by another author that `email` holds a licence for.
    std::string ownedCourse(const std::string& email, std::string payload = R"({"nodes":[]})") {
        FakeAccount author;
        author.email = "author@x.io";
        author.password = "pw";
        author.handle = "author";
        // Tests call this helper several times, so the author is added on the first call only.
        // Each call still creates a new course, told apart by its id since the titles are equal.
        if (!backend.account(author.email)) backend.addAccount(author);
        FakeCourse course;
        course.ownerEmail = author.email;
        course.title = "Tides";
        course.category = "Science";
        course.payload = std::move(payload);
        const std::string id = backend.addCourse(course);
        // The licence needs the id that addCourse returns, so it comes last. It is what makes the
        // course appear in the user's list and its payload readable.
        backend.grantLicense({email, id, "active"});
        return id;
    }
};

TEST_F(MarketEndpointsTest, CategoriesGoWithoutAnyHeaderAndFailuresGiveNone) {
    // The repeated name and the empty one are deliberate: the list must arrive as sent, without
    // removing duplicates or blanks.
    backend.setCategories({"Science", "Art", "Science", ""});
    // Nobody signed in: the list is still read.
    EXPECT_EQ(market().fetchCourseCategories(), (std::vector<std::string>{"Science", "Art", "Science", ""}));

    signIn("ann@x.io");
    EXPECT_EQ(market().fetchCourseCategories().size(), 4u);
    // Covers both reads above, the one before sign-in and the one after, so having a token must
    // not make the client attach it here.
    for (const LoggedRequest& r : backend.requests("GET", "/api/courses/categories")) {
        EXPECT_FALSE(r.header("Authorization"));
        EXPECT_FALSE(r.header("Content-Type"));
    }

    // One element of the wrong type empties the whole list, so the valid "Art" is dropped along
    // with the 3.
    const std::vector<std::pair<const char*, Answer>> failures = {
        {"500 with a text", Answer::error(500, "down")},
        {"401: no refresh is started", Answer::expiredToken()},
        {"null list", Answer::json(200, R"({"categories":null})")},
        {"no list", Answer::json(200, "{}")},
        {"a name of another type", Answer::json(200, R"({"categories":["Art",3]})")},
        {"not JSON", Answer::notJson()},
    };
    for (const auto& [name, answer] : failures) {
        SCOPED_TRACE(name);
        backend.script("GET", "/api/courses/categories", answer);
        EXPECT_TRUE(market().fetchCourseCategories().empty());
    }
    // The 401 row would normally lead to a token refresh. As this query is sent without a token, a
    // refresh could not help it and must not be tried.
    EXPECT_TRUE(backend.requests("POST", "/api/auth/refresh").empty());
}

TEST_F(MarketEndpointsTest, ConnectStatusTellsAnEmptyAnswerFromAFailure) {
    EXPECT_FALSE(market().fetchConnectStatus()) << "nobody signed in";
    // Counts requests to any route, which is possible because nothing else has happened in this
    // test yet.
    EXPECT_EQ(backend.requestCount(), 0u);

    signIn("ann@x.io");
    backend.setConnectStatus(true, false);
    auto own = market().fetchConnectStatus();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->onboardingStarted, true);
    EXPECT_EQ(own->chargesEnabled, false);
    EXPECT_TRUE(backend.requests("GET", "/api/stripe/connect/status").back().header("Authorization"));

    // An object without either key is a valid answer from an account that has not begun, so the
    // result must be present with both flags unset.
    backend.script("GET", "/api/stripe/connect/status", Answer::json(200, "{}"));
    auto empty = market().fetchConnectStatus();
    ASSERT_TRUE(empty) << "{} is a status, not a failure";
    EXPECT_FALSE(empty->onboardingStarted);
    EXPECT_FALSE(empty->chargesEnabled);

    // These give no status at all, in contrast to {} above. One flag of the wrong type is enough,
    // and so is valid JSON that is not an object.
    for (const Answer& a : {Answer::error(500, "down"), Answer::json(200, R"({"chargesEnabled":"yes"})"),
                            Answer::json(200, "[]"), Answer::notJson()}) {
        backend.script("GET", "/api/stripe/connect/status", a);
        EXPECT_FALSE(market().fetchConnectStatus()) << a.body;
    }
}

TEST_F(MarketEndpointsTest, OwnedCoursesKeepTheServersOrderAndOneBadElementEmptiesTheList) {
    signIn("ann@x.io");
    const std::string first = ownedCourse("ann@x.io");
    const std::string second = ownedCourse("ann@x.io");
    // Both courses have the same title, so the ids are what prove the order.
    const auto courses = market().listOwnedCourses();
    ASSERT_EQ(courses.size(), 2u);
    ASSERT_TRUE(courses[0].course);
    EXPECT_EQ(courses[0].course->id, first);
    EXPECT_EQ(courses[0].course->title, "Tides");
    EXPECT_EQ(courses[0].course->authorHandle, "author");
    EXPECT_EQ(courses[0].status, "active");
    EXPECT_EQ(courses[0].issuedAt, "2025-01-01T12:00:00.000Z");
    EXPECT_EQ(courses[0].reviewCount, 0);
    EXPECT_EQ(courses[1].course->id, second);

    // Entries without a course or without an id are kept, in place.
    backend.script("GET", "/api/me/licenses",
                   Answer::json(200, R"({"licenses":[{"status":"active"},{"course":{"title":"T"}},)"
                                     R"({"course":{"id":"c9"},"avgRating":4,"reviewCount":2}]})"));
    // The list keeps its length of 3 even though the first entry has no course and the second has
    // a course without an id. Callers must check both before use. The integer rating 4 is read as
    // 4.0.
    const auto partial = market().listOwnedCourses();
    ASSERT_EQ(partial.size(), 3u);
    EXPECT_FALSE(partial[0].course);
    EXPECT_FALSE(partial[1].course->id);
    EXPECT_EQ(partial[2].avgRating, 4.0);

    // None owned is an empty list; a failure is never one.
    const std::vector<std::pair<const char*, Answer>> empties = {
        {"empty list", Answer::json(200, R"({"licenses":[]})")},
        {"no list", Answer::json(200, "{}")},
    };
    // A missing licenses key counts as owning nothing, unlike a library answer without its books
    // key, which is a decoding error.
    for (const auto& [name, answer] : empties) {
        SCOPED_TRACE(name);
        backend.script("GET", "/api/me/licenses", answer);
        EXPECT_TRUE(market().listOwnedCourses().empty());
    }
    struct Failure {
        const char* name;
        Answer answer;
        Outcome expected;
    };
    // Where there are two elements the first is acceptable, so the failure comes from the second
    // and shows that no partial list is returned. Both fields are compared, which keeps an
    // unreadable answer distinct from a refusal by the backend.
    const std::vector<Failure> failures = {
        {"a string rating",
         Answer::json(200, R"({"licenses":[{"course":{"id":"a"}},{"avgRating":"4.5"}]})"),
         {.backend = std::nullopt, .decodeError = true}},
        {"a course id of another type",
         Answer::json(200, R"({"licenses":[{"course":{"id":7}}]})"),
         {.backend = std::nullopt, .decodeError = true}},
        {"an element that is no object",
         Answer::json(200, R"({"licenses":[{},"x"]})"),
         {.backend = std::nullopt, .decodeError = true}},
        {"not JSON", Answer::notJson(), {.backend = std::nullopt, .decodeError = true}},
        {"500", Answer::error(500, "down"), {.backend = BackendError::server(500, "down")}},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        backend.script("GET", "/api/me/licenses", f.answer);
        const Outcome got = outcomeOf([&] { market().listOwnedCourses(); });
        EXPECT_EQ(got.backend, f.expected.backend);
        EXPECT_EQ(got.decodeError, f.expected.decodeError);
    }
    // Nobody signed in: the backend is not asked.
    const std::size_t asked = backend.requests("GET", "/api/me/licenses").size();
    // The request count was taken just before this, so the check after it proves that the missing
    // token is noticed locally and reported as unauthenticated.
    client->clearTokens();
    EXPECT_EQ(outcomeOf([&] { market().listOwnedCourses(); }).backend, BackendError::unauthenticated());
    EXPECT_EQ(backend.requests("GET", "/api/me/licenses").size(), asked);
}

TEST_F(MarketEndpointsTest, PayloadComesBackByteForByte) {
    signIn("ann@x.io");
    // The second document holds an invalid UTF-8 byte and a NUL, and is built with an explicit
    // length so that it does not end at the NUL. The payload must be passed on as bytes, neither
    // parsed nor treated as a C string.
    const std::vector<std::string> documents = {R"({"nodes":[{"id":"n1","title":"Moon"}]})",
                                                std::string("not json \xff\x00 at all", 17), ""};
    for (const std::string& doc : documents) {
        // A new course for each document keeps the request count per path at one. For the empty
        // document the result must be a present, empty string, since nothing means failure.
        const std::string id = ownedCourse("ann@x.io", doc);
        EXPECT_EQ(market().fetchCoursePayload(id), doc);
        const auto sent = backend.requests("GET", "/api/courses/" + id + "/payload");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].rawQuery, "download=1");
    }

    // Somebody else's course, an unknown one, an id that tries to leave its segment: nothing.
    FakeCourse foreign;
    foreign.ownerEmail = "author@x.io";
    foreign.payload = "{}";
    // The course exists but no licence was granted for it, so the backend's refusal has to reach
    // the caller as nothing.
    EXPECT_FALSE(market().fetchCoursePayload(backend.addCourse(foreign)));
    for (const char* id : {"nope", "../../me/export", "..", ""})
        EXPECT_FALSE(market().fetchCoursePayload(id)) << id;
    EXPECT_TRUE(backend.requests("GET", "/api/me/export").empty());
    // The id was sent, but with its slashes escaped, so it stayed one segment of the payload route
    // and did not reach the export route.
    EXPECT_EQ(backend.requests("GET", "/api/courses/..%2F..%2Fme%2Fexport/payload").size(), 1u);
}

TEST_F(MarketEndpointsTest, ReviewSendsOnlyWhatIsGivenAndMapsEachFailureToItsText) {
    signIn("ann@x.io");
    const std::string id = ownedCourse("ann@x.io");
    const std::string path = "/api/courses/" + id + "/review";

    // An empty result means the review was accepted; a text is the message to show. The second
    // call shows that neither value is adjusted on the way: 9 is not clamped and the spaces around
    // the comment stay.
    EXPECT_EQ(market().submitCourseReview(id, 4, std::nullopt), std::nullopt);
    EXPECT_EQ(market().submitCourseReview(id, 9, "  Clear  "), std::nullopt);
    const auto sent = backend.requests("POST", path);
    ASSERT_EQ(sent.size(), 2u);
    // Compared as raw text, so a null comment key or a different key order would fail here.
    EXPECT_EQ(sent[0].body, R"({"rating":4})");
    EXPECT_EQ(sent[1].body, R"({"rating":9,"comment":"  Clear  "})");
    EXPECT_EQ(backend.course(id)->reviews.size(), 2u);

    struct Row {
        const char* name;
        Answer answer;
        std::string text;
        std::size_t times = 1;  // how often the route answers so
    };
    // Each piece is 20 bytes with its line break, so the loop stops after 419431 pieces, just past
    // 8388608 bytes. The text is both far too long and split over many lines.
    std::string huge;
    while (huge.size() < (8u << 20)) huge += "Reviews are closed.\n";
    // A 403 or 500 shows the backend's own text, or a fallback naming the status when the body is
    // empty or a web page. For 429 the text is dropped in favour of the general network message.
    // The 401 row must stay last: its failed refresh clears the tokens, and later rows would never
    // be sent.
    const std::vector<Row> rows = {
        {"500 with an 8 MiB text: one line of the bounded length", Answer::error(500, huge),
         text::boundedLine(huge, BackendError::kUserTextLimit)},
        {"403 with a text", Answer::forbidden("Only owners of the course can review it"),
         "Only owners of the course can review it"},
        {"403 without a text", Answer::raw(403, "", "text/plain"), "Review not allowed (HTTP 403)."},
        {"500 with an HTML page", Answer::serverErrorPage(), "Review not allowed (HTTP 500)."},
        {"429 with a text", Answer::rateLimited("Slow down"), "Network error — try again."},
        {"401 again after the refresh", Answer::expiredToken(), "Network error — try again.", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The 401 needs two scripted answers, one for the first try and one for the retry after
        // the refresh. With a single one the retry would reach the route itself.
        backend.script("POST", "/api/courses/{id}/review", row.answer, row.times);
        const auto shown = market().submitCourseReview(id, 3, std::nullopt);
        EXPECT_EQ(shown, row.text);
        // Length is counted in graphemes, the characters a user sees, and not in bytes. The check
        // runs for each row, so the fallback texts are held to the limit too.
        EXPECT_LE(text::graphemeCount(shown.value_or("")), BackendError::kUserTextLimit);
        EXPECT_EQ(shown.value_or("").find('\n'), std::string::npos);
    }

    // Signed out now (the refused refresh cleared the tokens): nothing goes out.
    const std::size_t before = backend.requests("POST", path).size();
    EXPECT_EQ(market().submitCourseReview(id, 3, std::nullopt), "Network error — try again.");
    // A comment that is not UTF-8 is never altered on its way out.
    signIn("bob@x.io");
    // The byte 0xc3 opens a two-byte UTF-8 sequence, and the string ends before the second byte.
    // The message differs from the network one because trying again cannot help.
    EXPECT_EQ(market().submitCourseReview(id, 3, std::string("ok\xc3", 3)), "Couldn't encode the review.");
    // The count was taken before the signed-out attempt, so this one check covers both that call
    // and the refused comment.
    EXPECT_EQ(backend.requests("POST", path).size(), before);
}

}  // namespace
}  // namespace kelvra::test
