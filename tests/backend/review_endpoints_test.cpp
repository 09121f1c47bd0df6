// Expert reviews against the fake backend: the suggestions without a token, the consultant's own
// record, filing a request, the inbox and its totals, one request's detail and the actions on it.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/backend/review_endpoints.h"
#include "shared/json.h"
#include "support/backend_fixture.h"

namespace kelvra::test {
namespace {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Arrays nested this deep: beyond what any reader here takes, and deep enough to overflow a
// recursive one.
std::string deeplyNested() {
    // Gives 150,000 bytes of well-formed JSON, so a reader can refuse it only for its depth, not
    // for its syntax.
    return std::string(75'000, '[') + std::string(75'000, ']');
}

class ReviewEndpointsTest : public BackendClientTest {
protected:
    // Lends the fixture's client to a new endpoints object; the empty deleter leaves the client
    // with the fixture.
    ReviewEndpoints reviews() {
        return ReviewEndpoints(std::shared_ptr<BackendAPIClient>(client.get(), [](BackendAPIClient*) {}));
    }

    // The signed-in consultant's user id.
    std::string signInReviewer(const std::string& email = "rita@x.io") {
        // The sign-in has to come first, because the reviewer record is tied to the id of the
        // account the backend holds for this address.
        signIn(email);
        const std::string id = backend.account(email)->id;
        FakeReviewer me;
        me.userId = id;
        me.displayName = "Geologist";
        me.domains = {"geology"};
        backend.addReviewer(me);
        return id;
    }

    // A request to the consultant `reviewerId` from another author.
    std::string addRequest(const std::string& reviewerId, std::string status = "pending") {
        // Written straight into the backend's data, so no filing request shows up in the log. The
        // author's address differs from the default consultant's, and the price of 1500 is read
        // back in the inbox test.
        FakeReviewRequest request;
        request.authorEmail = "author@x.io";
        request.reviewerUserId = reviewerId;
        request.conceptTitle = "Tides";
        request.conceptBody = "Why the sea moves";
        request.status = std::move(status);
        request.priceCents = 1500;
        return backend.addReviewRequest(request);
    }
};

// ---- suggestions

TEST_F(ReviewEndpointsTest, SuggestionsSendAllFourQueryItemsAndNoToken) {
    // Signing in matters here: there is a token that could be sent, so finding "host" as the only
    // header shows that the call leaves it out on purpose and not for want of one.
    signIn("ann@x.io");
    FakeReviewer rita;
    rita.userId = "u-rita";
    rita.displayName = "Rita";
    rita.avgReviewRating = 4.5;
    rita.domains = {"geology"};
    backend.addReviewer(rita);

    const auto found = reviews().suggestReviewers("Tides The sea", "", 10, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id(), "u-rita");
    EXPECT_EQ(found[0].domains, (std::vector<std::string>{"geology"}));

    // Both text and q are sent even when empty, in a fixed order. The special characters in q are
    // escaped, so they stay within one value.
    reviews().suggestReviewers("", "a&b=c#d e", 10, 20);
    const auto sent = backend.requests("GET", "/api/reviewers/suggest");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].query,
              (QueryPairs{{"text", "Tides The sea"}, {"q", ""}, {"limit", "10"}, {"offset", "0"}}));
    EXPECT_EQ(sent[1].query,
              (QueryPairs{{"text", ""}, {"q", "a&b=c#d e"}, {"limit", "10"}, {"offset", "20"}}));
    EXPECT_EQ(sent[1].rawQuery, "text=&q=a%26b%3Dc%23d%20e&limit=10&offset=20");
    for (const LoggedRequest& r : sent) EXPECT_EQ(r.headerNames(), (std::vector<std::string>{"host"}));
}

// A success that can't be read in full gives an empty list, with no error: one bad consultant
// discards the good ones beside it. An error status, on the other hand, is thrown.
TEST_F(ReviewEndpointsTest, SuggestionAnswersAreReadWholeOrNotAtAll) {
    signIn("ann@x.io");
    // The smallest readable consultant has just a user id; unknown members are ignored and the
    // remaining fields keep their defaults.
    SuggestedReviewer onlyId;
    onlyId.userId = "u1";
    SuggestedReviewer five = onlyId;
    five.avgReviewRating = 5.0;
    struct Row {
        const char* name;
        Answer answer;
        std::vector<SuggestedReviewer> want;
        std::optional<BackendError> error = std::nullopt;
    };
    // Numbers are judged by the field's type: the integral 5 is accepted for a fractional rating
    // and reads as 5.0, but 0.87 in an integer score makes the whole answer unreadable.
    const std::vector<Row> rows = {
        {"only a user id",
         Answer::json(200, R"({"reviewers":[{"userId":"u1","unknown":{"a":1}}]})"),
         {onlyId}},
        {"an integral rating",
         Answer::json(200, R"({"reviewers":[{"userId":"u1","avgReviewRating":5}]})"),
         {five}},
        {"null list", Answer::json(200, R"({"reviewers":null})"), {}},
        {"no list", Answer::json(200, "{}"), {}},
        {"not JSON", Answer::notJson(), {}},
        {"nested too deep", Answer::json(200, deeplyNested()), {}},
        {"one consultant without a user id",
         Answer::json(200, R"({"reviewers":[{"userId":"u1"},{"bio":"b"}]})"),
         {}},
        {"a fraction in an integer",
         Answer::json(200, R"({"reviewers":[{"userId":"u1","rankingScore":0.87}]})"),
         {}},
        {"a domain of another type",
         Answer::json(200, R"({"reviewers":[{"userId":"u1","domains":["a",1]}]})"),
         {}},
        {"401 is no reason to refresh",
         Answer::expiredToken(),
         {},
         BackendError::server(401, "Token expired")},
        {"429 with a text", Answer::rateLimited("Slow down"), {}, BackendError::rateLimited("Slow down")},
        {"429 without a text", Answer::rateLimited(), {}, BackendError::rateLimited("")},
        {"500 page", Answer::serverErrorPage(), {}, BackendError::server(500, "")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("GET", "/api/reviewers/suggest", row.answer);
        std::vector<SuggestedReviewer> got;
        // outcomeOf turns an exception into a value that can be compared. If the call throws, the
        // assignment never happens and the list stays empty, which is what the error rows expect.
        const Outcome outcome = outcomeOf([&] { got = reviews().suggestReviewers("t", "", 10, 0); });
        EXPECT_EQ(outcome.backend, row.error);
        EXPECT_FALSE(outcome.decodeError);
        EXPECT_EQ(got, row.want);
    }
    // Checked once after all rows, the 401 among them: a call made without a token has nothing to
    // gain from a refresh.
    EXPECT_TRUE(backend.requests("POST", "/api/auth/refresh").empty());
}

// ---- the consultant's own record

TEST_F(ReviewEndpointsTest, OwnRecordIsAbsentWhenTheAnswerHoldsNone) {
    const std::string me = signInReviewer();
    const auto own = reviews().fetchMyReviewerProfile();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->userId, me);
    EXPECT_EQ(own->status, "active");
    EXPECT_EQ(own->domains, (std::vector<std::string>{"geology"}));
    // The same path serves other uses, so the query item me=1 is what asks for the caller's own
    // record.
    EXPECT_EQ(backend.requests("GET", "/api/reviewers").back().query, (QueryPairs{{"me", "1"}}));

    // A null, missing or unreadable record all count as having none, including one whose domains
    // are a string instead of a list. A 404 is different: it is thrown with its status and text.
    for (const Answer& a : {Answer::json(200, R"({"reviewer":null})"), Answer::json(200, "{}"),
                            Answer::notJson(), Answer::json(200, R"({"reviewer":{"domains":"geology"}})")}) {
        backend.script("GET", "/api/reviewers", a);
        EXPECT_FALSE(reviews().fetchMyReviewerProfile()) << a.body;
    }
    backend.script("GET", "/api/reviewers", Answer::error(404, "No such reviewer"));
    EXPECT_EQ(outcomeOf([&] { reviews().fetchMyReviewerProfile(); }).backend,
              BackendError::server(404, "No such reviewer"));
}

// Only truly empty values are dropped. Nothing is trimmed, so a bio of one space is sent, and an
// empty entry inside a filled list of domains stays there. With nothing to save, the request still
// goes out with the body {}.
TEST_F(ReviewEndpointsTest, SavingLeavesOutOnlyEmptyValues) {
    signIn("ann@x.io");
    struct Row {
        std::string displayName, bio;
        std::vector<std::string> domains;
        const char* body;
    };
    const std::vector<Row> rows = {
        {"", "", {}, "{}"},
        {"", " ", {}, R"({"bio":" "})"},
        {" Geologist ",
         "Rocks",
         {"geology", ""},
         R"({"displayName":" Geologist ","bio":"Rocks","domains":["geology",""]})"},
    };
    for (const Row& row : rows) {
        reviews().saveReviewerProfile(row.displayName, row.bio, row.domains);
        EXPECT_EQ(backend.requests("POST", "/api/reviewers").back().body, row.body);
    }
    // Any success is enough, an empty one too; a refusal keeps its status and text.
    backend.script("POST", "/api/reviewers", Answer::emptySuccess(204));
    // A 204 has no body at all, so this passes only if saving doesn't try to decode the answer.
    EXPECT_FALSE(outcomeOf([&] { reviews().saveReviewerProfile("G", "", {}); }).threw());
    backend.setConnectStatus(true, false);
    EXPECT_EQ(outcomeOf([&] { reviews().saveReviewerProfile("G", "", {}); }).backend,
              BackendError::server(403, "Connect a payout account before you review"));
}

TEST_F(ReviewEndpointsTest, FilingARequestSendsTheNoteOnlyWhenGiven) {
    // The consultant signed in here also serves as the addressee, which provides a user id the
    // backend knows.
    const std::string rita = signInReviewer();
    const ReviewRequestReceipt receipt = reviews().submitConceptForReview(rita, "Tides", "Why", std::nullopt);
    EXPECT_FALSE(receipt.requestId.empty());
    EXPECT_EQ(receipt.checkoutUrl, backend.baseUrl() + "/checkout/review/" + receipt.requestId);
    reviews().submitConceptForReview(rita, "Tides", "Why", "");
    const auto sent = backend.requests("POST", "/api/review-requests");
    // Comparing the raw text fixes the order of the members as well as their values. An absent
    // note leaves out authorNote, while an empty one is sent as an empty string.
    EXPECT_EQ(sent[0].body,
              R"({"reviewerUserId":")" + rita + R"(","conceptTitle":"Tides","conceptBody":"Why"})");
    EXPECT_EQ(sent[1].body, R"({"reviewerUserId":")" + rita +
                                R"(","conceptTitle":"Tides","conceptBody":"Why","authorNote":""})");

    backend.script("POST", "/api/review-requests", Answer::json(200, R"({"checkoutUrl":null})"));
    // Null or missing members are tolerated and leave the receipt at its defaults. A member of the
    // wrong type, a body that isn't JSON or a top-level array is a decoding error instead.
    EXPECT_EQ(reviews().submitConceptForReview(rita, "T", "B", std::nullopt), ReviewRequestReceipt{});
    for (const Answer& a :
         {Answer::notJson(), Answer::json(200, R"({"requestId":5})"), Answer::json(200, "[]")}) {
        backend.script("POST", "/api/review-requests", a);
        EXPECT_TRUE(
            outcomeOf([&] { reviews().submitConceptForReview(rita, "T", "B", std::nullopt); }).decodeError)
            << a.body;
    }
}

// ---- inbox

TEST_F(ReviewEndpointsTest, InboxSendsTheStatusWheneverGiven) {
    const std::string me = signInReviewer();
    addRequest(me, "pending");
    addRequest(me, "accepted");
    // Without a status no such query item is sent, and requests of every status come back.
    const ReviewInboxPage all = reviews().fetchReviewInbox(std::nullopt, 20, 0);
    EXPECT_EQ(all.items.size(), 2u);
    EXPECT_EQ(all.total, 2);
    EXPECT_EQ(all.items[0].priceCents, 1500);
    const ReviewInboxPage pending = reviews().fetchReviewInbox("pending", 20, 0);
    ASSERT_EQ(pending.items.size(), 1u);
    EXPECT_EQ(pending.items[0].status, "pending");

    // An empty status is still a status: it goes out as "status=" and matches neither of the two
    // requests, which is not the same as passing nothing.
    EXPECT_EQ(reviews().fetchReviewInbox("", 1, 5).total, 0);
    EXPECT_EQ(reviews().fetchReviewInbox("a&status=pending x", 1, 0).total, 0);
    const auto sent = backend.requests("GET", "/api/review-requests");
    // The indexes follow the four calls above: 0 had no status, 2 had the empty one, and 3 had the
    // one whose '&' and '=' must not become a second status item.
    EXPECT_EQ(sent[0].query, (QueryPairs{{"limit", "20"}, {"offset", "0"}}));
    EXPECT_EQ(sent[2].query, (QueryPairs{{"limit", "1"}, {"offset", "5"}, {"status", ""}}));
    EXPECT_EQ(sent[3].rawQuery, "limit=1&offset=0&status=a%26status%3Dpending%20x");
}

// Unlike the suggestions, an inbox that can't be read is an error, so the caller can tell it from
// one that is really empty. A single bad item is enough to refuse the whole page.
TEST_F(ReviewEndpointsTest, InboxAnswersGiveAPageOrTheUnexpectedAnswerError) {
    signInReviewer();
    const std::string item = R"({"id":"r1","conceptTitle":"T","status":"pending"})";
    struct Row {
        const char* name;
        Answer answer;
        std::size_t items;
        std::int64_t total;
        bool unreadable = false;  // no page: BackendError::decoding, never an empty inbox
    };
    // Without a total the number of items is used, 3 in the first row. A total without items is
    // kept as sent, giving 12 beside an empty page.
    const std::vector<Row> rows = {
        {"three items, no total",
         Answer::json(200, R"({"requests":[)" + item + "," + item + "," + item + "]}"), 3, 3},
        {"only a total", Answer::json(200, R"({"total":12})"), 0, 12},
        {"a review without a rating",
         Answer::json(
             200,
             R"({"requests":[{"id":"r1","conceptTitle":"T","status":"completed","review":{"body":"ok"}}],"total":1})"),
         0, 0, true},
        {"an item without a status", Answer::json(200, R"({"requests":[{"id":"r1","conceptTitle":"T"}]})"), 0,
         0, true},
        {"a price as text",
         Answer::json(200, R"({"requests":[{"id":"r1","conceptTitle":"T","status":"s","priceCents":"9"}]})"),
         0, 0, true},
        {"not JSON", Answer::notJson(), 0, 0, true},
        {"nested too deep", Answer::json(200, deeplyNested()), 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("GET", "/api/review-requests", row.answer);
        // Created anew for each row, so when the call throws it still has no items and a total of
        // 0, as the unreadable rows expect.
        ReviewInboxPage page;
        const Outcome outcome = outcomeOf([&] { page = reviews().fetchReviewInbox(std::nullopt, 20, 0); });
        EXPECT_EQ(outcome.backend, row.unreadable ? std::optional(BackendError::decoding()) : std::nullopt);
        EXPECT_EQ(page.items.size(), row.items);
        EXPECT_EQ(page.total, row.total);
    }

    // A page of 100,000 items is read; one over the answer cap is refused unread.
    std::string many = R"({"requests":[)";
    // The comma goes before every item but the first. An item is 49 bytes, so the finished answer
    // comes to about 5 MB, and with no total in it the 100,000 is the count of the items read.
    for (int i = 0; i < 100'000; ++i) many += (i ? "," : "") + item;
    backend.script("GET", "/api/review-requests", Answer::json(200, many + "]}"));
    EXPECT_EQ(reviews().fetchReviewInbox(std::nullopt, 100'000, 0).total, 100'000);
    std::string huge = R"({"requests":[)";
    while (huge.size() <= BackendJSON::kMaxAnswerBytes) huge += item + ",";
    // The loop leaves a trailing comma, so one more item is added before closing. The answer is
    // therefore valid JSON and only its size can be the reason for the refusal.
    backend.script("GET", "/api/review-requests", Answer::json(200, huge + item + "]}"));
    EXPECT_EQ(outcomeOf([&] { reviews().fetchReviewInbox(std::nullopt, 1, 0); }).backend,
              BackendError::decoding());
    // A failure of the request itself reaches the caller.
    backend.script("GET", "/api/review-requests", Answer::error(500, "down"));
    EXPECT_EQ(outcomeOf([&] { reviews().fetchReviewInbox(std::nullopt, 1, 0); }).backend,
              BackendError::server(500, "down"));
}

TEST_F(ReviewEndpointsTest, TotalsAreAskedTogetherAndAFailureCountsZero) {
    signInReviewer();
    // Replaces the route with one whose total is the length of the status it was asked for.
    // "pending" then has to give 7, which shows that each total ends up under its own status, and
    // "accepted" fails so that its 0 can be seen.
    backend.addRoute(
        "GET", "/api/review-requests", [](const HttpRequest& r, const std::optional<std::string>&) {
            const std::string status = r.queryValue("status").value_or("");
            if (status == "accepted") return Answer::error(500, "down");
            return Answer::json(200, R"({"requests":[],"total":)" + std::to_string(status.size()) + "}");
        });
    // With no statuses there is nothing to ask, so the result is empty and no request is made.
    EXPECT_TRUE(reviews().fetchReviewInboxTotals({}).empty());
    EXPECT_EQ(backend.requestCount(), 0u);

    // The first request is held until the second has arrived: only requests in flight together
    // get past it.
    backend.script("GET", "/api/review-requests", Answer::stalled());
    // Has to be running before the call below, which can't finish while its first request is held.
    // If the requests were sent one after the other, the second would never arrive to let the
    // first go.
    std::jthread releaser([this] {
        backend.waitForHeld(1);
        backend.waitForRequests(2);
        backend.release();
    });
    const auto totals = reviews().fetchReviewInboxTotals({"pending", "accepted"});
    // The failed request neither throws nor hides the other status; its entry is present with 0.
    EXPECT_EQ(totals, (std::map<std::string, std::int64_t>{{"pending", 7}, {"accepted", 0}}));
    const auto sent = backend.requests("GET", "/api/review-requests");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(inFlightTogether(sent[0], sent[1]));
    for (const LoggedRequest& r : sent) {
        // Only the total is wanted, so each request asks for a page of one item from the start.
        EXPECT_EQ(r.queryValue("limit"), "1");
        EXPECT_EQ(r.queryValue("offset"), "0");
    }
}

// ---- one request

TEST_F(ReviewEndpointsTest, DetailIsReadFieldByField) {
    signIn("ann@x.io");
    // A fragment without outer braces, so that the rows can add further members after it.
    const std::string minimal = R"("request":{"id":"r1","conceptTitle":"T","status":"pending"})";
    ReviewDetail bare;
    bare.request.id = "r1";
    bare.request.conceptTitle = "T";
    bare.request.status = "pending";
    // Copies the minimal detail and applies one change, so each row states only how it differs
    // from an answer holding just the request.
    auto with = [&](auto change) {
        ReviewDetail d = bare;
        change(d);
        return d;
    };
    struct Row {
        const char* name;
        std::string answer;
        std::optional<ReviewDetail> want;  // none: the decoder's error
    };
    // Absent, null and empty are kept apart: a null review equals a missing one, but an empty
    // comments list or an empty viewer object gives a value that is present with nothing in it.
    // Required members such as a status, a comment's body or a review's rating make the whole
    // detail unreadable when missing.
    const std::vector<Row> rows = {
        {"only the request", "{" + minimal + "}", bare},
        {"an empty thread", "{" + minimal + R"(,"comments":[]})",
         with([](ReviewDetail& d) { d.comments.emplace(); })},
        {"a null review", "{" + minimal + R"(,"review":null})", bare},
        {"a review without an id", "{" + minimal + R"(,"review":{"rating":4}})", with([](ReviewDetail& d) {
             d.review = ReviewDetail::ReviewCard{std::nullopt, 4, std::nullopt, std::nullopt};
         })},
        {"an empty viewer", "{" + minimal + R"(,"viewer":{}})",
         with([](ReviewDetail& d) { d.viewer.emplace(); })},
        {"a price", R"({"request":{"id":"r1","conceptTitle":"T","status":"pending","priceCents":799}})",
         with([](ReviewDetail& d) { d.request.priceCents = 799; })},
        {"unknown keys at every level",
         R"({"x":1,"request":{"id":"r1","conceptTitle":"T","status":"pending","y":[]},"reviewer":{"z":null},)"
         R"("comments":[{"id":"c1","body":"Hi","w":{"v":2}}],"viewer":{"isReviewer":true,"u":"?"}})",
         with([](ReviewDetail& d) {
             d.reviewer.emplace();
             d.comments =
                 std::vector<ReviewDetail::Comment>{{"c1", "Hi", std::nullopt, std::nullopt, std::nullopt}};
             d.viewer = ReviewDetail::Viewer{true, std::nullopt};
         })},
        {"no status", R"({"request":{"id":"r1","conceptTitle":"T"}})", std::nullopt},
        {"a null status", R"({"request":{"id":"r1","conceptTitle":"T","status":null}})", std::nullopt},
        {"a price as text",
         R"({"request":{"id":"r1","conceptTitle":"T","status":"pending","priceCents":"799"}})", std::nullopt},
        {"a comment without a body", "{" + minimal + R"(,"comments":[{"id":"c1"}]})", std::nullopt},
        {"a review without a rating", "{" + minimal + R"(,"review":{"id":"v1"}})", std::nullopt},
        {"no request", R"({"review":null})", std::nullopt},
        {"not JSON", "<html></html>", std::nullopt},
        {"nested too deep", deeplyNested(), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Scripts are set by route pattern, so the call for "r1" meets the scripted answer, and no
        // such request has to exist in the backend.
        backend.script("GET", "/api/review-requests/{id}/detail", Answer::json(200, row.answer));
        std::optional<ReviewDetail> got;
        const Outcome outcome = outcomeOf([&] { got = reviews().fetchReviewDetail("r1"); });
        // Each row ends in exactly one of two ways, a value or the decoder's error; the backend's
        // own error type must not appear in either.
        EXPECT_EQ(outcome.decodeError, !row.want);
        EXPECT_FALSE(outcome.backend);
        EXPECT_EQ(got, row.want);
    }
    EXPECT_NE(bare, with([](ReviewDetail& d) { d.comments.emplace(); }))
        << "no thread is not an empty thread";
}

// Walks one request through its life in order: pending, accepted, reviewed, commented. Fetching
// twice without a change has to give equal details, so a caller can tell by comparing whether
// anything changed.
TEST_F(ReviewEndpointsTest, DetailOfAnUnchangedRequestIsEqualAndFollowsTheActions) {
    const std::string me = signInReviewer();
    const std::string id = addRequest(me);
    const ReviewDetail first = reviews().fetchReviewDetail(id);
    EXPECT_EQ(reviews().fetchReviewDetail(id), first);
    EXPECT_EQ(first.request.status, "pending");
    EXPECT_EQ(first.viewer, (ReviewDetail::Viewer{true, false}));

    reviews().respondToReviewRequest(id, true);
    // Accepted first, then reviewed, which completes the request. The body keeps its surrounding
    // spaces, so neither side trims it.
    reviews().publishConceptReview(id, 7, "  A careful account of the tides.  ");
    const ReviewDetail done = reviews().fetchReviewDetail(id);
    EXPECT_NE(done, first);
    EXPECT_EQ(done.request.status, "completed");
    // The review's id exists only from here on and is dereferenced below, so a missing review ends
    // the test at this point.
    ASSERT_TRUE(done.review && done.review->id);
    EXPECT_EQ(done.review->rating, 7);
    EXPECT_EQ(done.review->body, "  A careful account of the tides.  ");

    // Comments hang under the review's id, not the request's.
    reviews().postReviewComment(*done.review->id, "Thanks");
    EXPECT_EQ(backend.requests("POST", "/api/concept-reviews/" + *done.review->id + "/comments").size(), 1u);
    ASSERT_TRUE(reviews().fetchReviewDetail(id).comments);
    EXPECT_EQ(reviews().fetchReviewDetail(id).comments->at(0).body, "Thanks");

    // A refused action keeps the server's status and text.
    EXPECT_EQ(outcomeOf([&] { reviews().respondToReviewRequest(id, false); }).backend,
              BackendError::server(409, "This request is no longer pending"));
}

TEST_F(ReviewEndpointsTest, ActionsSendTheirBodiesAsGivenAndTakeAnyEmptySuccess) {
    signIn("ann@x.io");
    // These patterns name the routes to script; each row also holds the concrete path, with its id
    // filled in, that the log must show.
    const char* respond = "/api/review-requests/{id}/respond";
    const char* review = "/api/review-requests/{id}/review";
    const char* comments = "/api/concept-reviews/{id}/comments";
    struct Row {
        const char* name;
        std::function<void()> call;
        const char* route;
        const char* path;
        const char* body;
    };
    // The calls are stored and run later, once the row's answer has been scripted. Ratings 0 and 7
    // and an empty body go out unchanged, which shows that the client imposes no range or length
    // of its own.
    const std::vector<Row> rows = {
        {"accept", [&] { reviews().respondToReviewRequest("r1", true); }, respond,
         "/api/review-requests/r1/respond", R"({"accept":true})"},
        {"decline", [&] { reviews().respondToReviewRequest("r1", false); }, respond,
         "/api/review-requests/r1/respond", R"({"accept":false})"},
        {"rating 0", [&] { reviews().publishConceptReview("r1", 0, "x"); }, review,
         "/api/review-requests/r1/review", R"({"rating":0,"body":"x"})"},
        {"rating 7", [&] { reviews().publishConceptReview("r1", 7, ""); }, review,
         "/api/review-requests/r1/review", R"({"rating":7,"body":""})"},
        {"comment", [&] { reviews().postReviewComment("v1", "Why?"); }, comments,
         "/api/concept-reviews/v1/comments", R"({"body":"Why?"})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("POST", row.route, Answer::emptySuccess(204));
        EXPECT_FALSE(outcomeOf(row.call).threw());
        // The log's last entry is the request just made, so path and body belong to this row.
        EXPECT_EQ(backend.log().back().path, row.path);
        EXPECT_EQ(backend.log().back().body, row.body);
    }
    // A text that is not UTF-8 is refused before anything goes out.
    const std::size_t sent = backend.requestCount();
    // The byte 0xFF can't occur in UTF-8, so the text has no JSON form and the call ends before a
    // request is made.
    EXPECT_EQ(outcomeOf([&] { reviews().postReviewComment("v1", "bad\xff"); }).backend,
              BackendError::invalidRequest());
    EXPECT_EQ(backend.requestCount(), sent);
}

TEST_F(ReviewEndpointsTest, IdentifiersStayOneSegment) {
    signIn("ann@x.io");
    // Slashes, '#', '?' and spaces are escaped, so the id can't add segments, cut the path short
    // or open a query. The 404 with the review route's own text shows that the request reached the
    // intended route.
    const std::vector<std::pair<const char*, const char*>> ids = {
        {"a/b", "/api/review-requests/a%2Fb/detail"},
        {"../../me/export", "/api/review-requests/..%2F..%2Fme%2Fexport/detail"},
        {"#x", "/api/review-requests/%23x/detail"},
        {"r 1?", "/api/review-requests/r%201%3F/detail"},
    };
    for (const auto& [id, path] : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(outcomeOf([&] { reviews().fetchReviewDetail(id); }).backend,
                  BackendError::server(404, "Review request not found"));
        EXPECT_EQ(backend.log().back().path, path);
    }
    const std::size_t sent = backend.requestCount();
    // Escaping can't help with these: dots are left as they are by percent-encoding and would act
    // as path steps, and an empty id would leave an empty segment. All four calls that take an id
    // therefore refuse them before sending, and the request count stays the same.
    for (const char* id : {"..", ".", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(outcomeOf([&] { reviews().fetchReviewDetail(id); }).backend,
                  BackendError::invalidRequest());
        EXPECT_EQ(outcomeOf([&] { reviews().respondToReviewRequest(id, true); }).backend,
                  BackendError::invalidRequest());
        EXPECT_EQ(outcomeOf([&] { reviews().publishConceptReview(id, 5, "b"); }).backend,
                  BackendError::invalidRequest());
        EXPECT_EQ(outcomeOf([&] { reviews().postReviewComment(id, "b"); }).backend,
                  BackendError::invalidRequest());
    }
    EXPECT_EQ(backend.requestCount(), sent);
    // Looks back at the id "../../me/export" from the first list: had its slashes been sent raw,
    // the path could have resolved to this other route.
    EXPECT_TRUE(backend.requests("GET", "/api/me/export").empty());
}

}  // namespace
}  // namespace kelvra::test
