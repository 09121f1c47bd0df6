// The market's uploads against the fake backend: media chunks and their assembly, publishing a
// board in one request or in pieces with its progress and failure texts, and the poster.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/backend/publish_endpoints.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "support/backend_fixture.h"

namespace kelvra::test {
namespace {

// Drives PublishEndpoints against the fake backend and checks both sides of each call: the
// requests the backend logged and the result, text or exception the caller gets. The fixture signs
// in, a test may queue scripted answers for a route, then it makes the call and reads the log.
// Media and poster uploads throw on failure, while publishing folds failures into the result's
// serverMessage. Boards take one of two routes by size, and several tests run the same case
// through both. The log grows for the whole test, so looped cases take their own requests from its
// end.
constexpr const char* kNetworkText = "Network error — check your connection and try again.";
// Expected when the server answers with success but the body can't be read as a publish result, in
// contrast to a refusal, which has a status and perhaps a text of its own.
constexpr const char* kUnexpectedText = "The server returned an unexpected response. Try again.";

// A JSON object of exactly `bytes` bytes.
std::string boardOfSize(std::size_t bytes) {
    // The fixed text around the padding is 8 + 2 = 10 bytes, so boardOfSize(4'000'000) holds
    // 3,999,990 times 'x'. The size must be at least 10: a smaller one would wrap around in the
    // unsigned subtraction.
    return R"({"pad":")" + std::string(bytes - 10, 'x') + R"("})";
}

// Data of `bytes` bytes and how an upload cuts it: the sizes of its parts and the progress reported.
struct SplitCase {
    std::size_t bytes;
    // One entry per request in sending order; an empty list means that no part goes out at all.
    std::vector<std::size_t> parts;
    std::vector<double> progress;
};

struct Report {
    double fraction;
    std::string text;
};

// Every progress report of one call, in order.
struct Progress {
    // The returned function writes through this object's address, so the Progress has to stay in
    // place and alive until the call under test has returned.
    PublishEndpoints::PublishProgress callback() {
        return [this](double f, const std::string& t) { reports.push_back({f, t}); };
    }
    std::vector<double> fractions() const {
        std::vector<double> out;
        for (const Report& r : reports) out.push_back(r.fraction);
        return out;
    }
    std::vector<Report> reports;
};

void expectFractions(const std::vector<double>& got, const std::vector<double>& want) {
    // The size check is fatal so that the loop never indexes past the shorter list. It ends only
    // this helper; the calling test goes on. The fractions are compared with a tolerance of a few
    // units in the last place, since some are computed by division.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << "report " << i;
}

Json bodyOf(const LoggedRequest& r) {
    auto parsed = json::parse(r.body);
    // A body that doesn't parse is recorded as a failure with its path, and the test then
    // continues with a null value instead of dereferencing a missing one.
    EXPECT_TRUE(parsed) << r.path;
    return parsed.value_or(Json());
}

std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    // Sorted so that a test can compare the whole set of member names without depending on their
    // order; a member too many fails as well as one too few.
    std::sort(out.begin(), out.end());
    return out;
}

// The common listing for the publish tests. It leaves posterUrl and override at their defaults,
// which the tests that care about them set themselves. The board UUID is the same on each call, so
// publishing twice in one test concerns the same board.
CourseListing tidesListing() {
    CourseListing l;
    l.title = "Tides";
    l.overview = "Why the sea moves";
    l.priceCents = 799;
    l.category = "Science";
    l.tags = {"sea", "moon"};
    l.sourceBoardUUID = "0A8F3C2E-0000-4000-8000-000000000001";
    l.authorHandle = "ann";
    return l;
}

class PublishEndpointsTest : public BackendClientTest {
protected:
    // Every test here starts signed in; the one about a signed-out user has to clear the tokens
    // first.
    void SetUp() override { signIn("ann@x.io"); }

    PublishEndpoints uploads() {
        // The shared pointer gets a deleter that does nothing, because the fixture keeps the
        // client and the endpoints only borrow it. Each call builds a fresh object, so nothing
        // held by the endpoints themselves carries over from one upload to the next.
        return PublishEndpoints(std::shared_ptr<BackendAPIClient>(client.get(), [](BackendAPIClient*) {}));
    }
};

// ---- course media

TEST_F(PublishEndpointsTest, MediaGoUpInChunksOfFourMillionBytesThenAssemble) {
    // Empty data sends no chunk and reports no progress but is still assembled. Exactly 4,000,000
    // bytes make one chunk; one byte more makes a second chunk of a single byte, with the first
    // report at 4,000,000 / 4,000,001 and the last at 1.0.
    const std::vector<SplitCase> rows = {
        {0, {}, {}},
        {4'000'000, {4'000'000}, {1.0}},
        {4'000'001, {4'000'000, 1}, {4'000'000.0 / 4'000'001.0, 1.0}},
    };
    for (const SplitCase& row : rows) {
        SCOPED_TRACE(row.bytes);
        // The log still holds the chunks of earlier rows, so this count marks where the current
        // row's chunks begin.
        const std::size_t chunksBefore = backend.requests("POST", "/api/course-media/chunk").size();
        std::string data(row.bytes, '\0');
        // Scatters differing values over the data: position 0 gets 0, 4093 gets 77, 8186 gets 154.
        // With zeros alone, chunks joined in the wrong order could still compare equal.
        for (std::size_t i = 0; i < data.size(); i += 4093) data[i] = static_cast<char>(i % 251);
        std::vector<double> progress;
        const std::string url =
            uploads().uploadCourseMediaData(data, "mp4", [&](double f) { progress.push_back(f); });

        expectFractions(progress, row.progress);
        const auto assembles = backend.requests("POST", "/api/course-media/assemble");
        ASSERT_FALSE(assembles.empty());
        // The upload id is chosen by the client, so the test learns it from the assembly request
        // and then demands the same id on each chunk.
        const std::string id = assembles.back().queryValue("upload").value_or("");
        EXPECT_EQ(assembles.back().body, "{}");
        EXPECT_TRUE(Uuid::parse(id));
        // Media ids are sent without lower-case letters, whereas the board upload further down
        // expects its ids without upper-case ones.
        EXPECT_TRUE(std::none_of(id.begin(), id.end(), [](char c) { return std::islower(c); })) << id;

        const auto all = backend.requests("POST", "/api/course-media/chunk");
        const std::vector<LoggedRequest> chunks(all.begin() + static_cast<std::ptrdiff_t>(chunksBefore),
                                                all.end());
        ASSERT_EQ(chunks.size(), row.parts.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].queryValue("upload"), id);
            EXPECT_EQ(chunks[i].queryValue("idx"), std::to_string(i));
            EXPECT_EQ(chunks[i].body.size(), row.parts[i]);
        }
        const auto stored = backend.mediaUpload(id);
        ASSERT_TRUE(stored);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of data.
        EXPECT_TRUE(stored->bytes == data) << "the assembled bytes differ";
        EXPECT_EQ(url, stored->url);
    }
}

// The extension holds characters that would end or split a query value if sent raw. Finding
// exactly two items, upload and ext, shows that the '&' inside did not start a third; the space
// travels as %20, not as '+'.
TEST_F(PublishEndpointsTest, MediaExtensionIsOneQueryValue) {
    uploads().uploadCourseMediaData("abc", "a&b=c#d/e f");
    const auto assemble = backend.requests("POST", "/api/course-media/assemble").at(0);
    EXPECT_EQ(assemble.queryValue("ext"), "a&b=c#d/e f");
    EXPECT_EQ(assemble.query.size(), 2u);
    EXPECT_NE(assemble.rawQuery.find("ext=a%26b%3Dc%23d%2Fe%20f"), std::string::npos) << assemble.rawQuery;
}

TEST_F(PublishEndpointsTest, MediaUploadEndsAtTheFirstFailure) {
    // One byte over the chunk size gives two chunks, so a single logged chunk request proves that
    // the second was not sent after the first was refused.
    const std::string twoChunks(4'000'001, 'm');
    backend.script("POST", "/api/course-media/chunk", Answer::error(500, "disk full"));
    EXPECT_EQ(backendErrorOf([&] { uploads().uploadCourseMediaData(twoChunks, "mp4"); }),
              BackendError::server(500, "disk full"));
    EXPECT_EQ(backend.requests("POST", "/api/course-media/chunk").size(), 1u);
    EXPECT_TRUE(backend.requests("POST", "/api/course-media/assemble").empty());

    // An assembly answer without "url" is the decoder's error, not a BackendError.
    for (const Answer& a :
         {Answer::json(200, "{}"), Answer::json(200, R"({"url":null})"), Answer::notJson()}) {
        // The three-byte upload passes its one chunk normally and meets the scripted answer only
        // at the assembly.
        backend.script("POST", "/api/course-media/assemble", a);
        EXPECT_THROW(uploads().uploadCourseMediaData("abc", "png"), JsonDecodeError) << a.body;
    }
}

// ---- publishing

TEST_F(PublishEndpointsTest, BoardUpToFourMillionBytesGoesInOneListing) {
    // The largest board that still travels inside the listing request; one byte more takes the
    // route in pieces.
    const std::string board = boardOfSize(4'000'000);
    Progress progress;
    const PublishResult result = uploads().publishCourse(tidesListing(), board, progress.callback());

    ASSERT_FALSE(result.serverMessage) << *result.serverMessage;
    EXPECT_TRUE(result.courseId);
    EXPECT_EQ(result.status, "pending_review");
    EXPECT_FALSE(result.updated);
    expectFractions(progress.fractions(), {0.05, 0.3, 0.9, 1.0});
    EXPECT_EQ(progress.reports[0].text, "Serializing board…");
    EXPECT_EQ(progress.reports[1].text, "Uploading…");
    EXPECT_EQ(progress.reports[2].text, "Processing…");
    EXPECT_EQ(progress.reports[3].text, "Done");

    const auto sent = backend.requests("POST", "/api/courses");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(backend.requests("POST", "/api/courses/upload/chunk").empty());
    const Json listing = bodyOf(sent[0]);
    // Comparing the complete key list also proves what is left out: without a poster address there
    // is no posterUrl member.
    EXPECT_EQ(keysOf(listing),
              (std::vector<std::string>{"authorHandle", "category", "override", "overview", "payload",
                                        "priceCents", "sourceBoardUUID", "tags", "title"}));
    EXPECT_TRUE(listing["payload"].is_object());
    // The payload is embedded as a JSON value, not as a string holding JSON, so it is compared as
    // a value. The pieces route, by contrast, is held to the exact bytes.
    EXPECT_EQ(listing["payload"], *json::parse(board)) << "the board goes as the same JSON value";
    EXPECT_EQ(listing["priceCents"], 799);
    EXPECT_EQ(listing["tags"], Json::array({"sea", "moon"}));
    EXPECT_EQ(listing["override"], false);
}

TEST_F(PublishEndpointsTest, LargerBoardGoesInPiecesOfFourMebibytes) {
    // The limit for one request is 4,000,000 bytes but a piece holds 4,194,304, so a board of
    // 4,000,001 bytes takes this route and still fits in one piece. At 4,194,305 bytes a second
    // piece carries the last byte. There is one report before each piece, then 0.85 for the
    // assembly; this route ends there, with no report of 1.0.
    const std::vector<SplitCase> rows = {
        {4'000'001, {4'000'001}, {0.05, 0.1, 0.85}},
        {4'194'305, {4'194'304, 1}, {0.05, 0.1, 0.45, 0.85}},
    };
    for (const SplitCase& row : rows) {
        SCOPED_TRACE(row.bytes);
        const std::size_t piecesBefore = backend.requests("POST", "/api/courses/upload/chunk").size();
        const std::string board = boardOfSize(row.bytes);
        Progress progress;
        CourseListing listing = tidesListing();
        // Set here although the assembly body is expected without it: the key list below has no
        // posterUrl. Only the single-request route is shown sending the address.
        listing.posterUrl = "https://cdn.example/p.png";
        const PublishResult result = uploads().publishCourse(listing, board, progress.callback());

        ASSERT_FALSE(result.serverMessage) << *result.serverMessage;
        EXPECT_EQ(result.status, "pending_review");
        expectFractions(progress.fractions(), row.progress);
        const std::size_t n = row.parts.size();
        EXPECT_EQ(progress.reports[1].text, "Uploading chunk 1 of " + std::to_string(n) + "…");
        EXPECT_EQ(progress.reports.back().text, "Assembling…");

        const auto all = backend.requests("POST", "/api/courses/upload/chunk");
        const std::vector<LoggedRequest> pieces(all.begin() + static_cast<std::ptrdiff_t>(piecesBefore),
                                                all.end());
        ASSERT_EQ(pieces.size(), n);
        const std::string id = pieces[0].queryValue("uploadId").value_or("");
        EXPECT_TRUE(Uuid::parse(id));
        EXPECT_TRUE(std::none_of(id.begin(), id.end(), [](char c) { return std::isupper(c); })) << id;
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(pieces[i].queryValue("uploadId"), id);
            EXPECT_EQ(pieces[i].queryValue("index"), std::to_string(i));
            EXPECT_EQ(pieces[i].body.size(), row.parts[i]);
        }

        // The listing's fields travel with the assembly, where total and uploadId take the place
        // of the payload. The pieces themselves carry raw board bytes only.
        const Json assemble = bodyOf(backend.requests("POST", "/api/courses/upload/assemble").back());
        EXPECT_EQ(keysOf(assemble),
                  (std::vector<std::string>{"authorHandle", "category", "override", "overview", "priceCents",
                                            "sourceBoardUUID", "tags", "title", "total", "uploadId"}));
        EXPECT_EQ(assemble["total"], n);
        EXPECT_EQ(assemble["uploadId"], id);
        // Joined at any other boundary or in another order, the stored payload would differ from
        // the caller's string.
        EXPECT_TRUE(backend.course(*result.courseId)->payload == board)
            << "the pieces join to the caller's bytes";
    }
    EXPECT_TRUE(backend.requests("POST", "/api/courses").empty());
}

// The two optional members follow different rules. An empty handle is dropped from the body, while
// the poster depends on whether the optional holds a value, so an empty address is still sent as
// an empty string.
TEST_F(PublishEndpointsTest, HandleAndPosterAreSentOnlyAsGiven) {
    struct Row {
        const char* name;
        std::string handle;
        std::optional<std::string> poster;
    };
    const std::vector<Row> rows = {
        {"empty handle, no poster", "", std::nullopt},
        {"handle and an empty poster address", "ann", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CourseListing listing = tidesListing();
        listing.authorHandle = row.handle;
        listing.posterUrl = row.poster;
        listing.override = true;
        // The board here is an array, which is accepted just as an object is.
        ASSERT_FALSE(uploads().publishCourse(listing, R"([1,2])").serverMessage);
        const Json sent = bodyOf(backend.requests("POST", "/api/courses").back());
        EXPECT_EQ(sent.contains("authorHandle"), !row.handle.empty());
        EXPECT_EQ(sent.contains("posterUrl"), row.poster.has_value());
        // The word "absent" stands for a missing member on both sides, so one comparison covers a
        // poster that was left out and one that was sent empty.
        EXPECT_EQ(sent.value("posterUrl", std::string("absent")), row.poster.value_or("absent"));
        EXPECT_EQ(sent["payload"], Json::array({1, 2}));
        EXPECT_EQ(sent["override"], true);
    }
    // Replacing the listing of the same board reports it.
    CourseListing again = tidesListing();
    // The rows above have already listed this board under the same source UUID, which is why this
    // publish comes back as an update.
    again.override = true;
    EXPECT_TRUE(uploads().publishCourse(again, "{}").updated);
}

TEST_F(PublishEndpointsTest, AnswersMapToTheResultOrOneText) {
    struct Row {
        const char* name;
        Answer answer;
        PublishResult want;
        std::vector<double> progress;
        // How many requests in a row get the scripted answer. The 401 row needs two: the first
        // leads to a token refresh and a second try, and only a second 401 becomes the log-in
        // text.
        std::size_t times = 1;
    };
    auto ok = [](std::optional<std::string> id, std::optional<std::string> status, bool updated) {
        PublishResult r;
        r.courseId = std::move(id);
        r.status = std::move(status);
        r.updated = updated;
        return r;
    };
    // Sets the text alone, so comparing whole results also checks that a failure leaves no course
    // id, status or updated flag behind.
    auto failed = [](std::string text) {
        PublishResult r;
        r.serverMessage = std::move(text);
        return r;
    };
    // Reports until the answer was taken, arrived but not read, or refused.
    const std::vector<double> kDone{0.05, 0.3, 0.9, 1.0}, kArrived{0.05, 0.3, 0.9}, kRefused{0.05, 0.3};
    const std::vector<Row> rows = {
        {"the course's status when there is no other",
         Answer::json(200, R"({"course":{"id":"c1","status":"live"}})"), ok("c1", "live", false), kDone},
        {"the top-level status wins",
         Answer::json(200,
                      R"({"course":{"id":"c1","status":"live"},"status":"pending_review","updated":true})"),
         ok("c1", "pending_review", true), kDone},
        {"an empty object", Answer::json(200, "{}"), ok(std::nullopt, std::nullopt, false), kDone},
        {"not JSON", Answer::notJson(), failed(kUnexpectedText), kArrived},
        {"a member of another type", Answer::json(200, R"({"updated":"yes"})"), failed(kUnexpectedText),
         kArrived},
        {"500 with a text", Answer::error(500, "Listing rejected"), failed("Listing rejected"), kRefused},
        {"500 without a text", Answer::serverErrorPage(), failed("Couldn't publish (status 500)."), kRefused},
        {"429", Answer::rateLimited("Slow down"), failed("Slow down"), kRefused},
        {"429 without a text", Answer::rateLimited(),
         failed("Too many attempts. Please wait a moment and try again."), kRefused},
        {"401 again after the refresh", Answer::expiredToken(), failed("Log in to publish your course."),
         kRefused, 2},  // last
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("POST", "/api/courses", row.answer, row.times);
        Progress progress;
        EXPECT_EQ(uploads().publishCourse(tidesListing(), "{}", progress.callback()), row.want);
        expectFractions(progress.fractions(), row.progress);
    }
}

TEST_F(PublishEndpointsTest, SignedOutIsAskedToLogInBeforeAnythingGoesOut) {
    client->clearTokens();
    // One board for each route, because both have to notice the missing sign-in before their first
    // request.
    for (const std::string& board : {std::string("{}"), boardOfSize(4'000'001)}) {
        Progress progress;
        EXPECT_EQ(uploads().publishCourse(tidesListing(), board, progress.callback()).serverMessage,
                  "Log in to publish your course.");
        EXPECT_EQ(progress.reports.size(), 2u) << "0.05 and the report before the first request";
    }
    EXPECT_EQ(backend.requestCount(), 0u);
}

// The check covers the whole board before the first request on either route, so a failure leaves
// only the 0.05 report and an untouched server.
TEST_F(PublishEndpointsTest, BoardThatIsNotAJsonObjectOrArrayIsNeverListed) {
    struct Row {
        const char* name;
        std::string board;
    };
    // The large number is 4,000,001 digits long: well-formed JSON, but neither an object nor an
    // array. In the last row the board is 4,200,001 bytes, so the bad byte would fall into the
    // second piece; checking piece by piece would find it only after the first had gone out.
    const std::vector<Row> rows = {
        {"a number", "42"},
        {"a string", R"("x")"},
        {"nothing", ""},
        {"invalid UTF-8", "{\"a\":\"\xff\"}"},
        {"cut short", R"({"a":[1,2)"},
        {"two documents", "{} {}"},
        {"large and not JSON", std::string(4'000'001, 'x')},
        {"large number", "4" + std::string(4'000'000, '2')},
        {"large with a bad byte at the end", boardOfSize(4'200'000) + "\xff"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Progress progress;
        EXPECT_EQ(uploads().publishCourse(tidesListing(), row.board, progress.callback()).serverMessage,
                  "Couldn't encode the board.");
        expectFractions(progress.fractions(), {0.05});
    }
    // A listing text that is not UTF-8 fails the same way, on either route.
    CourseListing badTitle = tidesListing();
    // The byte 0xC3 opens a two-byte UTF-8 sequence that the string never completes.
    badTitle.title = "Ti\xc3";
    EXPECT_EQ(uploads().publishCourse(badTitle, "{}").serverMessage, "Couldn't encode the board.");
    EXPECT_EQ(uploads().publishCourse(badTitle, boardOfSize(4'000'001)).serverMessage,
              "Couldn't encode the board.");
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(PublishEndpointsTest, ChunkedRouteStopsAtTheFirstFailedPiece) {
    // Makes three pieces, of 4,194,304, 4,194,304 and 5 bytes. The first gets the route's own
    // answer and the second is refused, so the third must never appear.
    const std::string board = boardOfSize(2 * 4'194'304 + 5);
    backend.script("POST", "/api/courses/upload/chunk", Answer::routeOwn());
    backend.script("POST", "/api/courses/upload/chunk", Answer::error(413, "Piece too large"));
    Progress progress;
    EXPECT_EQ(uploads().publishCourse(tidesListing(), board, progress.callback()).serverMessage,
              "Piece too large");
    EXPECT_EQ(progress.reports.size(), 3u) << "no report after the failure";
    EXPECT_EQ(backend.requests("POST", "/api/courses/upload/chunk").size(), 2u);
    EXPECT_TRUE(backend.requests("POST", "/api/courses/upload/assemble").empty());

    // A stop while a piece is under way: cancelled before any listing went out, and no assembly.
    backend.script("POST", "/api/courses/upload/chunk", Answer::stalled());
    // Declared before the thread that uses it, because locals are destroyed in reverse order: the
    // jthread is joined while the stop source still exists.
    std::stop_source stop;
    std::jthread stopper([&] {
        if (backend.waitForHeld(1)) stop.request_stop();
    });
    // The empty braces pass no progress callback, which publishing has to accept.
    EXPECT_EQ(uploads().publishCourse(tidesListing(), board, {}, stop.get_token()).serverMessage,
              "Publishing cancelled.");
    EXPECT_TRUE(backend.requests("POST", "/api/courses/upload/assemble").empty());
    // Two pieces from the first call plus the one that was held when the stop came.
    EXPECT_EQ(backend.requests("POST", "/api/courses/upload/chunk").size(), 3u);
    backend.release();
}

// A stop once the listing is on its way may leave it on the server: the text says so, on both
// routes; a stop before it went out sends nothing.
TEST_F(PublishEndpointsTest, AStopWhileTheListingIsSentSaysItMayAlreadyBeListed) {
    const std::string sentText =
        "Publishing cancelled while the listing was being sent — it may already be on the Market. "
        "Publish again with “Update existing listing” on to replace it.";
    struct Row {
        const char* name;
        std::string board;
        const char* route;
    };
    // Each row stalls the request that creates the listing. The second board is 4,194,309 bytes,
    // so its two pieces go through normally and the stop arrives during the assembly.
    const std::vector<Row> rows = {
        {"one request", "{}", "/api/courses"},
        {"in pieces", boardOfSize(4'194'304 + 5), "/api/courses/upload/assemble"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("POST", row.route, Answer::stalled());
        std::stop_source stop;
        // The stop is requested only once the backend holds the request, so it can't come too
        // early and turn the row into the plain "Publishing cancelled." case.
        std::jthread stopper([&] {
            if (backend.waitForHeld(1)) stop.request_stop();
        });
        EXPECT_EQ(uploads().publishCourse(tidesListing(), row.board, {}, stop.get_token()).serverMessage,
                  sentText);
        EXPECT_EQ(backend.requests("POST", row.route).size(), 1u);
        // The stopper is finished before the held request is let go, so its wait can't overlap
        // with the release.
        stopper.join();
        backend.release();
        // The next row waits for its own request to be held, not for this one to leave.
        ASSERT_TRUE(backend.waitForNoneHeld());
    }
    std::stop_source stopped;
    stopped.request_stop();
    // The first row has already logged a request on this route, so the check is for an unchanged
    // count, not for zero.
    const auto before = backend.requests("POST", "/api/courses").size();
    EXPECT_EQ(uploads().publishCourse(tidesListing(), "{}", {}, stopped.get_token()).serverMessage,
              "Publishing cancelled.");
    EXPECT_EQ(backend.requests("POST", "/api/courses").size(), before) << "nothing went out";
}

// ---- poster

TEST_F(PublishEndpointsTest, PosterWaitsLongAndAnAnswerWithoutAddressIsNoError) {
    FakeCourse course;
    // The course belongs to the signed-in account, and the generated id goes into both the call
    // and the path looked up in the log.
    course.ownerEmail = "ann@x.io";
    const std::string id = backend.addCourse(course);
    const std::string path = "/api/courses/" + id + "/poster-attach";

    const auto drawn = uploads().attachCoursePoster(id, "Tides", "Sea", "cinematic", std::nullopt);
    EXPECT_EQ(drawn, backend.course(id)->posterUrl);
    // The transport records the timeout of each request it is given; the last one is the poster
    // request just made.
    EXPECT_EQ(transport->sent().back().timeout, std::chrono::seconds(110));
    EXPECT_EQ(backend.requests("POST", path).back().body,
              R"({"title":"Tides","overview":"Sea","style":"cinematic"})");

    EXPECT_EQ(uploads().attachCoursePoster(id, "Tides", "Sea", "cinematic", "https://cdn.example/p.png"),
              "https://cdn.example/p.png");
    EXPECT_EQ(bodyOf(backend.requests("POST", path).back())["posterUrl"], "https://cdn.example/p.png");

    // All of these are successes without a usable address, which gives an empty optional. Only an
    // error status, as in the 500 below, reaches the caller as an exception.
    for (const Answer& a : {Answer::json(200, "{}"), Answer::json(200, R"({"url":7})"), Answer::notJson(),
                            Answer::emptySuccess(204)}) {
        backend.script("POST", "/api/courses/{id}/poster-attach", a);
        EXPECT_EQ(uploads().attachCoursePoster(id, "Tides", "Sea", "cinematic", std::nullopt), std::nullopt)
            << a.body;
    }
    backend.script("POST", "/api/courses/{id}/poster-attach", Answer::error(500, "Drawing failed"));
    EXPECT_EQ(
        backendErrorOf([&] { uploads().attachCoursePoster(id, "Tides", "Sea", "cinematic", std::nullopt); }),
        BackendError::server(500, "Drawing failed"));
    // The course id is one segment.
    EXPECT_EQ(backendErrorOf([&] { uploads().attachCoursePoster("a/b", "T", "O", "S", std::nullopt); }),
              BackendError::server(404, "Course not found"));
    EXPECT_EQ(backend.requests("POST", "/api/courses/a%2Fb/poster-attach").size(), 1u);
}

}  // namespace
}  // namespace kelvra::test
