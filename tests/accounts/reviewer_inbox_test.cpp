// The consultant's inbox models (the list and the opened request) over the real client against
// the fake backend, with timers moved by hand: the four tab loads, paging, the selection check, accept and
// decline, publishing and commenting, change notification of the detail, the polls, and a late detail for a
// request that is no longer open.

#include <QSignalSpy>
#include <algorithm>
#include <memory>
#include <set>

#include "accounts/accounts_fixture.h"
#include "data/backend/review_endpoints.h"
#include "presentation/viewmodels/reviews/reviewer_inbox_list_model.h"
#include "presentation/viewmodels/reviews/reviewer_inbox_request_model.h"
#include "support/manual_timers.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

using Filter = ReviewerInboxListModel::Filter;

// Signs a reviewer in, builds both inbox models over the real client and gives the tests what they
// need to drive them. A test puts requests into the fake backend, starts an operation on a model,
// waits for its callback, and then compares what the model shows with what the backend logged.
// Answers arrive through the pool and the event loop, so a result may be read only after a wait,
// while anything checked right after a call is something the model must do synchronously. Time for
// the polls moves only when a test advances the timers.
class ReviewerInboxTest : public AccountsTest {
protected:
    // The order matters: an account must exist before it can log in, and the reviewer entry and
    // every seeded request need its id. The models built here are given no auth object, so the end
    // of a session does not empty them; the session test builds its own pair with one.
    ReviewerInboxTest() {
        addAccount("rita@x.io", "Rita", "Stone");
        addAccount("ann@x.io", "Ann", "Lee");
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the function
        // and cannot be used in a constructor. A null result means that the login succeeded.
        EXPECT_EQ(login("rita@x.io"), nullptr);
        rita = backend.account("rita@x.io")->id;
        FakeReviewer r;
        r.userId = rita;
        backend.addReviewer(r);
        models = ReviewerInboxModels::make(std::make_shared<ReviewEndpoints>(client), timers, &pool);
        inbox = models.list.get();
        opened = models.request.get();
    }
    // Lets go of the models first, while the timers and the pool they were given still exist. The
    // two raw pointers must not be used after this.
    ~ReviewerInboxTest() override { models = {}; }

    // Adds a request written by Ann and addressed to Rita, so it belongs in Rita's inbox under the
    // tab for its status. Returns the id the backend gave it, which the tests need for opening it
    // and for the paths they expect in the log.
    std::string request(const std::string& status, const std::string& title = "Plates") {
        FakeReviewRequest q;
        q.authorEmail = "ann@x.io";
        q.reviewerUserId = rita;
        q.conceptTitle = title;
        q.conceptBody = "Why do they move?";
        q.status = status;
        return backend.addReviewRequest(q);
    }
    // Runs one operation and waits for its end. Its result is asserted where it is called, so that
    // a wait that runs out ends the test: the answer still on its way would otherwise land in the
    // next row and be read as that row's.
    template <class Start>
    [[nodiscard]] ::testing::AssertionResult wait(Start start) {
        // The flag is shared and the callback holds its own copy of the pointer. If the wait runs
        // out, this function returns while the operation is still under way, and a late callback
        // would write to a dead local if the flag lived on the stack.
        auto finished = std::make_shared<bool>(false);
        start([finished] { *finished = true; });
        if (QTest::qWaitFor([&] { return *finished; }, kAnswerWait)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the operation did not end";
    }
    // A tab that was never loaded has no entry in the map and counts as 0, just like a loaded tab
    // without items. Tests that must tell the two apart look at pages() itself.
    std::size_t itemsIn(Filter f) const {
        auto it = inbox->pages().find(f);
        return it == inbox->pages().end() ? 0 : it->second.items.size();
    }
    // Counts only the list requests. A detail fetch goes to a longer path and is not among them,
    // so one full load of the inbox adds exactly 4, whatever is open.
    std::vector<LoggedRequest> inboxRequests() const {
        return backend.requests("GET", "/api/review-requests");
    }

    // Declared before the models, so it is destroyed after them: members go in reverse order, and
    // the models are handed this object when they are made.
    ManualTimers timers;
    std::string rita;
    // Holds the two models. The pointers below only borrow from it and must be read again whenever
    // it is assigned a new pair.
    ReviewerInboxModels models;
    ReviewerInboxListModel* inbox = nullptr;
    ReviewerInboxRequestModel* opened = nullptr;
};

// Goes through three loads: one with all answers held to prove that the requests overlap, one with
// the backend's real answers to fill the tabs, and one where a single tab fails.
TEST_F(ReviewerInboxTest, LoadInboxAsksForEveryTabAtOnce) {
    const std::string a = request("pending");
    request("accepted");
    request("completed");
    // Every answer is held until all four requests have come in: the four loads run at the same
    // time, however slowly the machine starts them.
    Answer held = Answer::json(200, R"({"requests":[],"total":0})");
    held.hold = true;
    backend.script("GET", "/api/review-requests", held, 4);
    bool finished = false;
    inbox->loadInbox([&] { finished = true; });
    // This is the proof that the loads overlap. Were they sent one after another, the first held
    // answer would block the rest, the count would stay at 1 and the wait would run out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 4; }, 10000));
    EXPECT_FALSE(finished);
    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    const auto sent = inboxRequests();
    ASSERT_EQ(sent.size(), 4u);
    // A set, since the four loads may reach the backend in any order. A request without a status
    // would add "?" and break the comparison instead of passing unnoticed.
    std::set<std::string> statuses;
    for (const auto& r : sent) {
        statuses.insert(r.queryValue("status").value_or("?"));
        EXPECT_EQ(r.queryValue("limit"), std::optional<std::string>("20"));
        EXPECT_EQ(r.queryValue("offset"), std::optional<std::string>("0"));
    }
    EXPECT_EQ(statuses, (std::set<std::string>{"pending", "accepted", "completed", "declined"}));
    EXPECT_TRUE(inFlightTogether(sent[0], sent[3])) << "the four loads run at the same time";
    EXPECT_FALSE(inbox->loading());

    // Real answers now; a failing tab keeps its page and no message shows.
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    EXPECT_EQ(itemsIn(Filter::todo), 1u);
    EXPECT_EQ(itemsIn(Filter::writing), 1u);
    request("accepted", "Second");
    backend.addRoute("GET", "/api/review-requests",
                     [&](const HttpRequest& r, const std::optional<std::string>&) {
                         return r.queryValue("status") == std::optional<std::string>("pending")
                                    ? Answer::error(500, "down")
                                    : Answer::json(200, R"({"requests":[],"total":7})");
                     });
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    EXPECT_EQ(itemsIn(Filter::todo), 1u) << "the failed tab keeps its page";
    EXPECT_EQ(inbox->pages().at(Filter::todo).total, 1);
    EXPECT_EQ(inbox->pages().at(Filter::writing).total, 7);
    EXPECT_FALSE(opened->errorMessage());
    (void)a;
}

// Uses 45 pending requests and pages of 20, so the pages hold 20, 20 and 5. The second argument of
// loadTab chooses between adding the next page (false) and starting again from the first (true).
TEST_F(ReviewerInboxTest, PagingToTheEndAndBack) {
    for (int i = 0; i < 45; ++i) request("pending", "Q" + std::to_string(i));
    // "Load more" on a tab never loaded asks for offset 0.
    ASSERT_TRUE(wait([&](auto done) { inbox->loadTab(Filter::todo, false, done); }));
    EXPECT_EQ(inboxRequests().back().queryValue("offset"), std::optional<std::string>("0"));
    EXPECT_EQ(itemsIn(Filter::todo), 20u);
    EXPECT_TRUE(inbox->canLoadMore());
    ASSERT_TRUE(wait([&](auto done) { inbox->loadTab(Filter::todo, false, done); }));
    // The offset is the number of items already held, so the second page starts at 20.
    EXPECT_EQ(inboxRequests().back().queryValue("offset"), std::optional<std::string>("20"));
    EXPECT_EQ(itemsIn(Filter::todo), 40u);
    ASSERT_TRUE(wait([&](auto done) { inbox->loadTab(Filter::todo, false, done); }));
    EXPECT_EQ(itemsIn(Filter::todo), 45u);
    EXPECT_FALSE(inbox->canLoadMore());
    // Duplicates from a shifted list are skipped.
    backend.script("GET", "/api/review-requests",
                   Answer::json(200, Json{{"requests",
                                           {{{"id", inbox->pages().at(Filter::todo).items[0].id},
                                             {"conceptTitle", "again"},
                                             {"status", "pending"}}}},
                                          {"total", 46}}
                                         .dump()));
    // The scripted answer repeats the id of the first item held and raises the total to 46. Adding
    // it without comparing ids would make 46 rows, with the same request twice.
    ASSERT_TRUE(wait([&](auto done) { inbox->loadTab(Filter::todo, false, done); }));
    EXPECT_EQ(itemsIn(Filter::todo), 45u);
    // A reload returns to the first page.
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    // The first page takes the place of the 45 items and is not merged into them, so the count
    // falls back to 20.
    EXPECT_EQ(itemsIn(Filter::todo), 20u);
    inbox->setFilter(Filter::declined);
    EXPECT_FALSE(inbox->canLoadMore()) << "total 0, no items";
}

// The selection is judged against all four tabs together, not against the tab on show. It survives
// the move from one tab to another and ends only when a reload finds the request in none of them.
TEST_F(ReviewerInboxTest, TheSelectionStaysWhileAnyTabListsIt) {
    const std::string a = request("pending");
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    opened->open(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->detail().has_value(); }, 10000));
    // Accepted elsewhere: now in "Writing", still open while "To do" is shown.
    ASSERT_TRUE(wait([&](auto done) { opened->respond(true, done); }));
    EXPECT_EQ(opened->selectedId(), std::optional<std::string>(a));
    EXPECT_EQ(inbox->filter(), Filter::todo);
    EXPECT_EQ(opened->detail()->request.status, "accepted");
    // Gone from every tab: selection and detail cleared.
    backend.script("GET", "/api/review-requests", Answer::json(200, R"({"requests":[],"total":0})"), 4);
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    EXPECT_FALSE(opened->selectedId());
    EXPECT_FALSE(opened->detail());
}

// The first half makes a decline and an accept fail and checks the message of each; the second
// lets a decline succeed and reads the exact order of requests from the backend's log.
TEST_F(ReviewerInboxTest, RespondClearsTheDeclineStepOrKeepsItOnFailure) {
    const std::string a = request("pending");
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    opened->open(a);
    // Lets the detail fetch started by open come to its end. An action is refused while the
    // request's own detail is missing, and a fetch still running would also disturb the log.
    settle(pool);
    opened->setConfirmingDecline(true);
    backend.script("POST", "/api/review-requests/{id}/respond", Answer::error(500, "x"));
    ASSERT_TRUE(wait([&](auto done) { opened->respond(false, done); }));
    EXPECT_EQ(opened->errorMessage(), std::optional<std::string>("Decline failed — try again."));
    EXPECT_TRUE(opened->confirmingDecline());
    // A scripted answer serves one request, so the failure is set up again for the accept. The
    // wording of the message follows the argument of respond: true gives the accept text, false
    // the decline text.
    backend.script("POST", "/api/review-requests/{id}/respond", Answer::error(500, "x"));
    ASSERT_TRUE(wait([&](auto done) { opened->respond(true, done); }));
    EXPECT_EQ(opened->errorMessage(), std::optional<std::string>("Accept failed — try again."));

    // Success: the step cleared, then the inbox and the detail reloaded in that order.
    backend.script("POST", "/api/review-requests/{id}/respond",
                   Answer::json(200, R"({"ok":true})").after(std::chrono::milliseconds(100)));
    // Remembers where the log stands, so that only entries added by the successful decline are
    // looked at. The 100 ms delay of its answer keeps the first press under way while the second
    // is made.
    const std::size_t before = backend.log().size();
    bool finished = false;
    opened->respond(false, [&] { finished = true; });
    opened->respond(false);  // a second press while responding sends nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    EXPECT_FALSE(opened->confirmingDecline());
    const auto log = backend.log();
    // Six entries: the POST, then the four tabs of the inbox, then one detail fetch. That puts the
    // tabs at before + 1 to before + 4, which is the range of the loop below.
    ASSERT_EQ(log.size() - before, 6u);
    EXPECT_EQ(log[before].path, "/api/review-requests/" + a + "/respond");
    for (std::size_t i = before + 1; i < before + 5; ++i) EXPECT_EQ(log[i].path, "/api/review-requests");
    EXPECT_EQ(log.back().path, "/api/review-requests/" + a + "/detail") << "the detail comes last";
    // Two refused attempts and one that succeeded make 3; a second press that got through would
    // make it 4.
    EXPECT_EQ(backend.requests("POST", "/api/review-requests/" + a + "/respond").size(), 3u);
}

// Checks the rule for a publishable draft first, then every kind of failure with the same draft,
// and last a publish that succeeds. The failures share one draft on purpose: each must leave it
// exactly as typed for the next attempt.
TEST_F(ReviewerInboxTest, PublishRulesAndOutcomes) {
    struct Row {
        const char* name;
        int rating;
        std::string body;
        bool can;
    };
    const std::string twenty = "abcdefghijklmnopqrst";
    // A draft needs a rating and at least 20 characters after trimming. The second row has 22
    // characters as typed but 19 without the blanks, so it fails. The emoji is one visible
    // character made of 4 code points: with 18 letters it must count as 19 and fail, where
    // counting code points would give 22 and let it pass.
    const Row rows[] = {
        {"no rating", 0, twenty + twenty, false},
        {"19 after trimming", 3, "  " + twenty.substr(1) + "\n", false},
        {"20 inside blanks", 3, " \n" + twenty + " \n", true},
        {"emoji count once", 5, std::string(19 * 1, 'a') + "👩🏽‍🔬", true},
        {"18 letters and an emoji", 5, std::string(18, 'a') + "👩🏽‍🔬", false},
    };
    // Nothing is open yet, so canPublish judges the draft alone. Whether the request itself is on
    // show is checked by publish.
    for (const Row& row : rows) {
        opened->setDraftRating(row.rating);
        opened->setDraftBody(row.body);
        EXPECT_EQ(opened->canPublish(), row.can) << row.name;
    }
    const std::string a = request("accepted");
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    opened->open(a);
    settle(pool);
    // The draft is typed after the request is opened, because drafts belong to the open request.
    // The blanks around the text are kept in the draft and removed only in what is sent.
    opened->setDraftRating(4);
    opened->setDraftBody(" \n" + twenty + " \n");

    struct Failure {
        const char* name;
        Answer answer;
        std::string message;
        // Set only for the last row. That row must stay last, since the publishes after it could
        // not succeed until the login below the loop.
        bool endsSession = false;
    };
    const std::string huge = eightMebibyteText();
    // The message is chosen in steps: the server's own text if it sent one, unchanged even with
    // markup in it but bounded in length; otherwise a fixed text that depends on the kind of
    // failure, which keeps a bad answer, a rate limit, a lost connection and an ended session
    // apart.
    const Failure failures[] = {
        {"server text", Answer::error(409, "Accept <b>first</b>"), "Accept <b>first</b>"},
        {"an 8 MiB server text: one bounded line", Answer::error(500, huge), boundedServerText(huge)},
        {"server without text", Answer::json(500, "{}"), "Publish failed — try again."},
        {"rate limited", Answer::rateLimited("Reviews are limited to 3 per hour"),
         "Reviews are limited to 3 per hour"},
        {"rate limited without text", Answer::rateLimited(),
         "Too many attempts. Please wait a moment and try again."},
        {"dropped", Answer::closedMidBody(200, "{}", 0), "Publish failed — check your connection."},
        {"the session ended", Answer::expiredToken(), "Your session has expired. Please log in again.", true},
    };
    for (const Failure& f : failures) {
        // The refresh tokens must be expired as well. Otherwise the client could answer the
        // refused access token by getting a new one, and the session would not end.
        if (f.endsSession) backend.expireRefreshTokens("rita@x.io");
        backend.script("POST", "/api/review-requests/{id}/review", f.answer);
        ASSERT_TRUE(wait([&](auto done) { opened->publish(done); })) << f.name;
        // The message read is this row's own answer's: that answer was taken, by the publish that ended.
        ASSERT_EQ(backend.scriptedLeft("POST", "/api/review-requests/{id}/review"), 0u) << f.name;
        EXPECT_EQ(opened->errorMessage(), std::optional<std::string>(f.message)) << f.name;
        // A failed publish must not cost the user any typing: the rating and the text stay,
        // including the outer blanks.
        EXPECT_EQ(opened->draftRating(), 4) << f.name;
        EXPECT_EQ(opened->draftBody(), " \n" + twenty + " \n") << f.name;
    }
    // The models were made without an auth object, so the ended session left the open request and
    // its draft in place, and the same publish can be tried again after a new login.
    ASSERT_EQ(login("rita@x.io"), nullptr);
    ASSERT_TRUE(wait([&](auto done) { opened->publish(done); }));
    const auto sent = backend.requests("POST", "/api/review-requests/" + a + "/review");
    ASSERT_FALSE(sent.empty());
    // The body sent is the trimmed one: 20 of the 24 characters in the draft. Only the last
    // request is compared, since the failed attempts above were sent to the same path.
    EXPECT_EQ(Json::parse(sent.back().body), (Json{{"rating", 4}, {"body", twenty}}));
    EXPECT_EQ(opened->draftRating(), 0);
    EXPECT_TRUE(opened->draftBody().empty());
    // The review is already in the detail when the callback comes, so publish reads the detail
    // again before it reports its end.
    EXPECT_TRUE(opened->detail()->review.has_value());
}

// A comment is sent under the id of the review and not under that of the request. Both are ids of
// the same open detail and easy to mix up, so the test gives the review an id of its own and
// checks both paths.
TEST_F(ReviewerInboxTest, CommentsGoUnderTheReviewsId) {
    FakeReviewRequest q;
    q.authorEmail = "ann@x.io";
    q.reviewerUserId = rita;
    q.conceptTitle = "Plates";
    q.conceptBody = "b";
    q.status = "completed";
    q.review = FakeConceptReview{"rev-9", 4, "Solid."};
    const std::string a = backend.addReviewRequest(q);
    // This text is long enough, so only the missing detail can be what holds it back: without a
    // detail there is no review id to send the comment to.
    opened->setCommentDraft(" ok ");
    EXPECT_FALSE(opened->canSendComment()) << "no detail yet";
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    opened->open(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->detail().has_value(); }, 10000));
    // The length counts after trimming: one character is refused here, while the two of " ok " are
    // accepted just below.
    opened->setCommentDraft(" o ");
    EXPECT_FALSE(opened->canSendComment());
    opened->setCommentDraft(" ok ");
    EXPECT_TRUE(opened->canSendComment());

    backend.script("POST", "/api/concept-reviews/{id}/comments", Answer::json(500, "{}"));
    ASSERT_TRUE(wait([&](auto done) { opened->sendComment(done); }));
    EXPECT_EQ(opened->errorMessage(), std::optional<std::string>("Couldn't post the comment."));
    EXPECT_EQ(opened->commentDraft(), " ok ");

    // Started only now, so the changes from opening the request are not counted. What follows
    // should raise the signal once, for the detail that carries the new comment.
    QSignalSpy details(opened, &ReviewerInboxRequestModel::detailChanged);
    ASSERT_TRUE(wait([&](auto done) { opened->sendComment(done); }));
    // The refused attempt and the one that went through, both under the review's id.
    EXPECT_TRUE(backend.requests("POST", "/api/concept-reviews/rev-9/comments").size() == 2u);
    EXPECT_TRUE(backend.requests("POST", "/api/concept-reviews/" + a + "/comments").empty());
    EXPECT_EQ(
        Json::parse(backend.requests("POST", "/api/concept-reviews/rev-9/comments").back().body)["body"],
        "ok");
    EXPECT_TRUE(opened->commentDraft().empty());
    EXPECT_EQ(details.count(), 1) << "the new comment changed the detail once";
    // The same detail again notifies nobody.
    ASSERT_TRUE(wait([&](auto done) { opened->loadDetail(done); }));
    // The answer equals the detail already held, so no signal is sent. Without this comparison
    // each round of the detail poll would make the views redraw for nothing.
    EXPECT_EQ(details.count(), 1);
}

// A refused accept, publish or comment is said until the user acts on it: the detail poll, the
// inbox's reload, the activation refresh and a failed detail fetch that follow all leave it; an
// edit, or opening another request, takes it away.
TEST_F(ReviewerInboxTest, AnActionsFailureStaysUntilTheUserActs) {
    // Serves as the request that the last row opens to make the message go away.
    const std::string other = request("pending", "Other");
    const std::string body = "A careful and complete review.";
    // Each row describes one action from start to end: prepare fills in a draft that passes the
    // checks, so that the action really sends something, act runs it into the refusal, and
    // userActs is the step that must clear the message.
    struct Row {
        const char* name;
        std::string status;
        bool reviewed;
        const char* route;
        Answer refusal;
        std::function<void()> prepare;
        std::function<void(ReviewerInboxRequestModel::Done)> act;
        std::string message;
        std::function<void()> userActs;
    };
    const Row rows[] = {
        {"publish refused by the rate limit", "accepted", false, "/api/review-requests/{id}/review",
         Answer::rateLimited("Reviews are limited to 3 per hour"),
         [&] {
             opened->setDraftRating(4);
             opened->setDraftBody(body);
         },
         [&](auto done) { opened->publish(done); }, "Reviews are limited to 3 per hour",
         [&] { opened->setDraftBody(body + " Indeed."); }},
        {"comment refused", "completed", true, "/api/concept-reviews/{id}/comments",
         Answer::error(403, "Comments are closed"), [&] { opened->setCommentDraft("Thanks!"); },
         [&](auto done) { opened->sendComment(done); }, "Comments are closed",
         [&] { opened->setCommentDraft("Thanks again!"); }},
        {"accept failed", "pending", false, "/api/review-requests/{id}/respond", Answer::error(500, "down"),
         [] {}, [&](auto done) { opened->respond(true, done); }, "Accept failed — try again.",
         [&] { opened->open(other); }},
    };
    // Started once and left running for all rows. It follows whichever request is open, so every
    // row only has to advance the timers.
    opened->startDetailPoll();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeReviewRequest q;
        q.authorEmail = "ann@x.io";
        q.reviewerUserId = rita;
        q.conceptTitle = row.name;
        q.conceptBody = "b";
        q.status = row.status;
        if (row.reviewed) q.review = FakeConceptReview{"rev-1", 4, "Solid."};
        const std::string id = backend.addReviewRequest(q);
        const auto details = [&] {
            return backend.requests("GET", "/api/review-requests/" + id + "/detail").size();
        };
        ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
        opened->open(id);
        // Waits for the end of the fetch and not just for a detail. The poll's period starts when
        // a fetch ends, so advancing the timers earlier would not bring the next round.
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened->detail() && !opened->detailLoading(); }, 10000));
        row.prepare();
        backend.script("POST", row.route, row.refusal);
        ASSERT_TRUE(wait([&](auto done) { row.act(done); }));
        ASSERT_EQ(opened->errorMessage(), std::optional<std::string>(row.message));

        // The detail poll 8 s later, the inbox's reload and the activation's refresh go through.
        const std::size_t before = details();
        timers.advance(ReviewerInboxRequestModel::kDetailPeriod);
        ASSERT_TRUE(QTest::qWaitFor([&] { return details() > before && !opened->detailLoading(); }, 10000));
        EXPECT_EQ(opened->errorMessage(), std::optional<std::string>(row.message)) << "after the detail poll";
        ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
        EXPECT_EQ(opened->errorMessage(), std::optional<std::string>(row.message)) << "after a reload";
        ASSERT_TRUE(wait([&](auto done) { opened->refreshOnActivation(done); }));
        EXPECT_EQ(opened->errorMessage(), std::optional<std::string>(row.message)) << "after an activation";
        // A fetch that fails does not put its own words in place of the refusal.
        backend.script("GET", "/api/review-requests/{id}/detail", Answer::error(500, ""));
        ASSERT_TRUE(wait([&](auto done) { opened->loadDetail(done); }));
        EXPECT_EQ(opened->errorMessage(), std::optional<std::string>(row.message)) << "after a failed fetch";

        row.userActs();
        EXPECT_FALSE(opened->errorMessage()) << "the user acted";
        // The last row's step opens another request and starts a fetch. Letting it end here keeps
        // its answer out of whatever runs next.
        settle(pool);
    }
    // Trying again takes the message away at once, whatever the new outcome says.
    const std::string writing = request("accepted", "Writing");
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    opened->open(writing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->detail() && !opened->detailLoading(); }, 10000));
    opened->setDraftRating(3);
    opened->setDraftBody(body);
    backend.script("POST", "/api/review-requests/{id}/review", Answer::error(500, ""));
    ASSERT_TRUE(wait([&](auto done) { opened->publish(done); }));
    ASSERT_EQ(opened->errorMessage(), std::optional<std::string>("Publish failed — try again."));
    bool published = false;
    // Started without waiting, so the next check sees the model before any answer can have
    // arrived: the old message must be cleared by the call itself.
    opened->publish([&] { published = true; });
    EXPECT_FALSE(opened->errorMessage()) << "cleared as the retry starts";
    ASSERT_TRUE(QTest::qWaitFor([&] { return published; }, 10000));
    EXPECT_FALSE(opened->errorMessage());
    EXPECT_EQ(opened->detail()->request.status, "completed");
}

// The inbox follows the sessions: when the session ends, nothing of the consultant's requests
// stays (a reload under way lands nowhere) and the inbox is signed out; the same account's return
// loads it at once and finds its drafts; another account's session starts from nothing.
TEST_F(ReviewerInboxTest, ASessionsEndEmptiesItAndTheNextLoadsAtOnce) {
    // Replaces the fixture's models with a pair that is given the auth object and so hears when
    // the session ends or changes. The borrowed pointers have to be read again, since the old pair
    // is gone.
    models = ReviewerInboxModels::make(std::make_shared<ReviewEndpoints>(client), timers, &pool, auth.get());
    inbox = models.list.get();
    opened = models.request.get();
    const std::string a = request("accepted", "Alpha");
    request("pending", "Beta");
    inbox->startInboxPoll();
    // No timer has been advanced, so starting the poll loads the inbox at once and does not wait
    // for the first period to pass.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox->pages().size() == 4 && !inbox->loading(); }, 10000));
    opened->startDetailPoll();
    opened->open(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->detail() && !opened->detailLoading(); }, 10000));
    opened->setDraftRating(4);
    opened->setDraftBody("Half of a review");
    opened->setCommentDraft("Half a comment");
    // Leaves an error message on show before the logout, so that the later check for no message
    // has something to find if it is not cleared.
    backend.script("GET", "/api/review-requests/{id}/detail", Answer::error(500, ""));
    ASSERT_TRUE(wait([&](auto done) { opened->loadDetail(done); }));
    ASSERT_TRUE(opened->errorMessage());

    // A reload whose answers still list a request is under way as the session ends.
    const Json late{{"requests", {{{"id", "late"}, {"conceptTitle", "Late"}, {"status", "pending"}}}},
                    {"total", 1}};
    // All four answers list a request. If one of them were taken after the logout, it would put a
    // row into an inbox that must stay empty.
    backend.script("GET", "/api/review-requests", Answer::json(200, late.dump()).held(), 4);
    bool reloaded = false;
    inbox->loadInbox([&] { reloaded = true; });
    ASSERT_TRUE(backend.waitForHeld(4));
    bool loggedOut = false;
    auth->logout([&] { loggedOut = true; });
    // Waits only until the session counts as ended, not for the logout's callback. The first check
    // below therefore runs while the reload's answers are still held and shows that the models
    // empty themselves without waiting for that reload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !auth->isLoggedIn(); }, 10000));
    // Called twice, before and after the held answers are released. The first call checks that
    // everything was cleared, the second that the late answers brought nothing back.
    const auto nothingShown = [&] {
        EXPECT_TRUE(inbox->pages().empty());
        EXPECT_TRUE(inbox->filteredItems().empty());
        EXPECT_EQ(inbox->openCount(), 0);
        EXPECT_FALSE(inbox->loading());
        EXPECT_TRUE(inbox->signedOut());
        EXPECT_EQ(inbox->refreshError(), std::optional<std::string>(ReviewerInboxListModel::kSignedOutText));
        EXPECT_FALSE(opened->selectedId());
        EXPECT_FALSE(opened->detail());
        EXPECT_FALSE(opened->errorMessage());
    };
    nothingShown();
    backend.release();
    // The callback of the dropped reload still has to come, so that a caller waiting for it is not
    // left hanging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded && loggedOut; }, 10000));
    settle(pool);
    nothingShown();
    EXPECT_TRUE(opened->draftBody().empty()) << "nothing open, no draft on show";

    // The same account back: the inbox loads at once, without waiting for the poll.
    const std::size_t sent = inboxRequests().size();
    ASSERT_EQ(login("rita@x.io"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox->pages().size() == 4 && !inbox->loading(); }, 10000));
    // Exactly one load of the four tabs. The timers were not advanced, so it is the login that
    // started it and not the poll.
    EXPECT_EQ(inboxRequests().size(), sent + 4);
    EXPECT_FALSE(inbox->signedOut());
    EXPECT_FALSE(inbox->refreshError());
    EXPECT_TRUE(inbox->holds(a));
    // A opened again finds what was typed on it, kept for the account's return.
    opened->open(a);
    // Read right after open and before any answer: the drafts are kept in the model and do not
    // depend on the detail arriving.
    EXPECT_EQ(opened->draftRating(), 4);
    EXPECT_EQ(opened->draftBody(), "Half of a review");
    EXPECT_EQ(opened->commentDraft(), "Half a comment");

    // Another account signs in beside it and becomes the active one: its own inbox, no drafts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->detail() && !opened->detailLoading(); }, 10000));
    ASSERT_EQ(login("ann@x.io"), nullptr);
    EXPECT_FALSE(inbox->holds(a)) << "at once";
    EXPECT_FALSE(opened->detail());
    // Not even on the same request id.
    opened->open(a);
    // The same request id is open, yet the draft is empty: drafts are kept by account as well as
    // by request, so nobody sees what another account typed.
    EXPECT_EQ(opened->draftRating(), 0);
    EXPECT_TRUE(opened->draftBody().empty());
    EXPECT_TRUE(opened->commentDraft().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox->pages().size() == 4 && !inbox->loading(); }, 10000));
    // Ann is the author of these requests and not their reviewer. Rita's pending request would
    // show up here as a total of 1.
    EXPECT_EQ(inbox->pages().at(Filter::todo).total, 0);
}

// Opens A with its answer held, opens B, and then releases A's answer. The detail on show and the
// target of the next publish must both remain B.
TEST_F(ReviewerInboxTest, ALateDetailForAnEarlierRequestIsDropped) {
    const std::string a = request("accepted", "Alpha");
    const std::string b = request("accepted", "Beta");
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    // A's own detail, held until B is open.
    const std::string aDetail =
        client->send(BackendPath::route("api/review-requests/" + a + "/detail"), "GET", std::nullopt, true);
    backend.script("GET", "/api/review-requests/{id}/detail", Answer::json(200, aDetail).held());
    opened->open(a);
    // The scripted answer goes to the next detail request, whichever id that names. B may be
    // opened only once A's request has taken it, or B would get A's answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 10000));
    opened->open(b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->detail().has_value(); }, 10000));
    EXPECT_EQ(opened->detail()->request.id, b);
    backend.release();
    settle(pool);
    EXPECT_EQ(opened->detail()->request.id, b);
    opened->setDraftRating(5);
    opened->setDraftBody("A careful and complete review.");
    ASSERT_TRUE(wait([&](auto done) { opened->publish(done); }));
    EXPECT_EQ(backend.requests("POST", "/api/review-requests/" + b + "/review").size(), 1u);
    EXPECT_TRUE(backend.requests("POST", "/api/review-requests/" + a + "/review").empty());
}

// Picking request B while A is shown: until B's own detail has come, nothing of A is on show or
// within reach, and no action goes out for a request that is not shown, whether B's load is still
// held or has failed.
TEST_F(ReviewerInboxTest, AnotherRequestPickedShowsAndActsOnNothingUntilItsDetailComes) {
    const std::string body = "A careful and complete review.";
    struct Row {
        const char* name;
        const char* status;
        const char* route;
        std::function<void(ReviewerInboxRequestModel::Done)> act;
    };
    // The status of each row is one in which its action is allowed, so a refusal cannot come from
    // there. The route is the last part of the path that the action posts to.
    const Row rows[] = {
        {"accept", "pending", "/respond", [&](auto done) { opened->respond(true, done); }},
        {"decline", "pending", "/respond", [&](auto done) { opened->respond(false, done); }},
        {"publish", "accepted", "/review", [&](auto done) { opened->publish(done); }},
    };
    // Six runs in all: three actions, each with B's load held and with it failed. Every run adds
    // its own two requests, so the counts by id at the end start from zero.
    for (const bool fails : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (fails ? ", B's load failed" : ", B's load held"));
            const std::string a = request(row.status, "Alpha");
            const std::string b = request(row.status, "Beta");
            ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
            opened->open(a);
            ASSERT_TRUE(QTest::qWaitFor([&] { return opened->detail() && !opened->detailLoading(); }, 10000));
            opened->setDraftRating(4);
            opened->setDraftBody(body);
            // The decline step and the draft are filled in for A, so an action that still worked
            // on A would have everything it needs to go out.
            opened->setConfirmingDecline(true);

            if (fails)
                backend.script("GET", "/api/review-requests/{id}/detail", Answer::error(500, "down"));
            else
                backend.script("GET", "/api/review-requests/{id}/detail", Answer::error(500, "down").held());
            opened->open(b);
            // Checked with no wait in between. A's detail must go as part of open itself, or the
            // user could press a button meant for A while B is already selected.
            EXPECT_FALSE(opened->detail()) << "A's detail left the pane at once";
            EXPECT_FALSE(opened->showsSelected());
            if (fails) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !opened->detailLoading(); }, 10000));
                EXPECT_EQ(opened->errorMessage(),
                          std::optional<std::string>("Couldn't load this request — will retry."));
            } else {
                ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 10000));
                EXPECT_FALSE(opened->errorMessage());
            }
            // Counts the POSTs to every path, so an action sent for the wrong request would be
            // noticed as well as one sent for B.
            const auto posts = [&] {
                const auto log = backend.log();
                return std::count_if(log.begin(), log.end(),
                                     [](const auto& r) { return r.method == "POST"; });
            };
            const auto postsBefore = posts();
            // B's own draft is ready: only B's missing detail holds the action back.
            opened->setDraftRating(4);
            opened->setDraftBody(body);
            // Gets an empty callback, since the action should be refused on the spot and there is
            // nothing to wait for. The flags are read straight away for the same reason.
            row.act({});
            EXPECT_FALSE(opened->responding() || opened->publishing()) << "refused at once";
            backend.release();
            settle(pool);
            EXPECT_EQ(posts(), postsBefore) << "nothing was sent";

            // B's own detail comes: now the action goes, for B.
            ASSERT_TRUE(wait([&](auto done) { opened->loadDetail(done); }));
            ASSERT_TRUE(opened->detail());
            ASSERT_EQ(opened->detail()->request.id, b);
            opened->setDraftRating(4);
            opened->setDraftBody(body);
            ASSERT_TRUE(wait([&](auto done) { row.act(done); }));
            EXPECT_EQ(backend.requests("POST", "/api/review-requests/" + b + row.route).size(), 1u);
            EXPECT_TRUE(backend.requests("POST", "/api/review-requests/" + a + row.route).empty());
        }
    }
}

// The inbox is read again 30 s after a load ends and the open detail 8 s after a fetch ends. Each
// stage settles first, because the period begins only when the work before it is done.
TEST_F(ReviewerInboxTest, PollsCountFromTheEndOfEachLoadAndStop) {
    const std::string a = request("pending");
    inbox->startInboxPoll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inboxRequests().size() == 4 && !inbox->loading(); }, 10000));
    settle(pool);
    // One millisecond short of the period must bring nothing, and the single millisecond after it
    // must bring the next four requests. Together they fix the period at exactly 30,000 ms.
    timers.advance(std::chrono::milliseconds(29999));
    settle(pool);
    EXPECT_EQ(inboxRequests().size(), 4u);
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inboxRequests().size() == 8 && !inbox->loading(); }, 10000));
    settle(pool);
    // The detail poll: 8 s after each fetch.
    opened->open(a);
    opened->startDetailPoll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->detail().has_value(); }, 10000));
    const auto details = [&] {
        return backend.requests("GET", "/api/review-requests/" + a + "/detail").size();
    };
    // Opening the request and starting the poll together cost one fetch: starting the poll does
    // not ask again for a detail that open has already asked for.
    EXPECT_EQ(details(), 1u);
    timers.advance(std::chrono::milliseconds(8000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return details() == 2; }, 10000));
    settle(pool);
    inbox->stopInboxPoll();
    opened->stopDetailPoll();
    // Long enough for two more inbox reloads and seven more detail fetches, had either poll been
    // left running.
    timers.advance(std::chrono::milliseconds(60000));
    settle(pool);
    EXPECT_EQ(details(), 2u);
    EXPECT_EQ(inboxRequests().size(), 8u);
}

// The first answers take 300 ms of real time, while the timers are moved 45 s ahead at once. That
// is more than a whole period, yet it must not bring a second reload.
TEST_F(ReviewerInboxTest, ASlowReloadPushesTheNextPollBack) {
    // Time passing while the first reload is still under way does not count: the period starts
    // when that reload has ended.
    backend.script("GET", "/api/review-requests",
                   Answer::json(200, R"({"requests":[],"total":0})").after(std::chrono::milliseconds(300)),
                   4);
    inbox->startInboxPoll();
    timers.advance(std::chrono::milliseconds(45000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inboxRequests().size() == 4 && !inbox->loading(); }, 10000));
    settle(pool);
    EXPECT_EQ(inboxRequests().size(), 4u) << "no catching up";
    // Counted from the end of the reload, 29 s is still too early and one more second completes
    // the 30 s. Had the earlier 45 s counted, the next reload would have come already.
    timers.advance(std::chrono::milliseconds(29000));
    settle(pool);
    EXPECT_EQ(inboxRequests().size(), 4u);
    timers.advance(std::chrono::milliseconds(1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inboxRequests().size() == 8; }, 10000));
}

// Gives the models answers that are malformed or contradict themselves, first for the detail and
// then for a tab. What is on show must stay usable in each case.
TEST_F(ReviewerInboxTest, OddAnswers) {
    const std::string a = request("pending");
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    opened->open(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->detail().has_value(); }, 10000));
    // A copy, so that the later comparisons are made against the detail as it was before the bad
    // answers.
    const ReviewDetail shown = *opened->detail();

    // A detail without "request": the message, the old detail kept; the next good one clears it.
    backend.script("GET", "/api/review-requests/{id}/detail", Answer::json(200, R"({"review":null})"));
    ASSERT_TRUE(wait([&](auto done) { opened->loadDetail(done); }));
    EXPECT_EQ(opened->errorMessage(), std::optional<std::string>("Couldn't load this request — will retry."));
    EXPECT_EQ(opened->detail(), std::optional<ReviewDetail>(shown));
    // A load of the list clears it as well, and the request the list still holds stays open.
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    EXPECT_FALSE(opened->errorMessage());
    EXPECT_EQ(opened->selectedId(), std::optional<std::string>(a));
    EXPECT_EQ(opened->detail(), std::optional<ReviewDetail>(shown));
    backend.script("GET", "/api/review-requests/{id}/detail", Answer::json(200, R"({"review":null})"));
    ASSERT_TRUE(wait([&](auto done) { opened->loadDetail(done); }));
    ASSERT_TRUE(opened->errorMessage());
    ASSERT_TRUE(wait([&](auto done) { opened->loadDetail(done); }));
    EXPECT_FALSE(opened->errorMessage());

    struct Row {
        const char* name;
        std::string body;
        std::size_t items;
        std::int64_t total;
        bool more;
    };
    // Builds 10,000 items with ids r0 to r9999 under a total of 3. The status is written "Pending"
    // for the chip check after the loop.
    std::string many = R"({"requests":[)";
    for (int i = 0; i < 10000; ++i)
        many += (i ? "," : "") + std::string(R"({"id":"r)") + std::to_string(i) +
                R"(","conceptTitle":"t","status":"Pending"})";
    many += R"(],"total":3})";
    // The order matters for the first row, which expects the page of 1 item loaded before the
    // loop. More is offered only while the items are fewer than the total: 2 against 1 and 10,000
    // against 3 give no, and so must 0 against -5, which needs a signed comparison, as -5 taken as
    // unsigned would be a huge total.
    const Row rows[] = {
        {"not decodable: the page stays", "<html>", 1, 1, false},
        {"total below the items",
         R"({"requests":[{"id":"x1","conceptTitle":"t","status":"pending"},{"id":"x2","conceptTitle":"t","status":"pending"}],"total":1})",
         2, 1, false},
        {"negative total", R"({"requests":[],"total":-5})", 0, -5, false},
        {"10,000 items, status in another case", many, 10000, 3, false},
    };
    for (const Row& row : rows) {
        backend.script("GET", "/api/review-requests", Answer::json(200, row.body));
        ASSERT_TRUE(wait([&](auto done) { inbox->loadTab(Filter::todo, true, done); }));
        EXPECT_EQ(itemsIn(Filter::todo), row.items) << row.name;
        EXPECT_EQ(inbox->pages().at(Filter::todo).total, row.total) << row.name;
        EXPECT_EQ(inbox->canLoadMore(), row.more) << row.name;
        EXPECT_FALSE(opened->errorMessage()) << row.name;
    }
    // Uses the items left by the last row. "Pending" is not the known status "pending", so the
    // chip falls back to the status in capitals and not to "NEW".
    EXPECT_EQ(
        ReviewerInboxListModel::chip(inbox->pages().at(Filter::todo).items[0].status, std::nullopt, false)
            .text,
        "PENDING");
}

// The application becoming active as a request is opened (the click that activates it opens one):
// the opened request's detail is asked for once, not again after the inbox's reload.
TEST_F(ReviewerInboxTest, ARequestOpenedWhileTheActivationReloadRunsIsAskedForOnce) {
    const std::string a = request("pending", "A");
    const std::string b = request("pending", "B");
    ASSERT_TRUE(wait([&](auto done) { inbox->loadInbox(done); }));
    opened->open(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->detail().has_value(); }, 10000));
    auto detailsOf = [&](const std::string& id) {
        return backend.requests("GET", "/api/review-requests/" + id + "/detail").size();
    };
    ASSERT_EQ(detailsOf(a), 1u);

    bool refreshed = false;
    // The two calls follow each other without the event loop running in between, so B is opened
    // while the refresh still waits for its list answers.
    opened->refreshOnActivation([&] { refreshed = true; });
    opened->open(b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 10000));
    settle(pool);
    // The one fetch for B is the one made by open. Once its reload ends, the refresh sees that the
    // open request has changed and asks for neither B again nor A.
    EXPECT_EQ(detailsOf(b), 1u);
    EXPECT_EQ(detailsOf(a), 1u);
    ASSERT_TRUE(opened->detail());
    EXPECT_EQ(opened->detail()->request.id, b);

    // Nothing opened meanwhile: the activation reads the open request again.
    ASSERT_TRUE(wait([&](auto done) { opened->refreshOnActivation(done); }));
    EXPECT_EQ(detailsOf(b), 2u);
}

// With nothing loaded and nothing open there is nothing to refresh, so an activation must not
// cause any traffic. The callback has to come all the same, or the wait would run out.
TEST_F(ReviewerInboxTest, ActivationOnAFreshModelSendsNothing) {
    const std::size_t before = backend.log().size();
    ASSERT_TRUE(wait([&](auto done) { opened->refreshOnActivation(done); }));
    settle(pool);
    EXPECT_EQ(backend.log().size(), before);
}

TEST_F(ReviewerInboxTest, ChipTable) {
    using T = ReviewerInboxListModel::ChipTone;
    struct Row {
        const char* status;
        std::optional<std::string> resolution;
        ReviewerInboxListModel::Chip chip;
    };
    // Statuses are matched exactly, and anything unknown, such as "Pending" or "refunded", is
    // shown in capitals in gray. The resolution counts only for a completed request: an accepted
    // one marked "satisfied" is still "IN PROGRESS". It is matched exactly too, so "Satisfied"
    // gives the plain "REVIEWED".
    const Row rows[] = {
        {"pending", std::nullopt, {"NEW", T::orange}},
        {"accepted", "satisfied", {"IN PROGRESS", T::blue}},
        {"declined", std::nullopt, {"DECLINED", T::gray}},
        {"completed", "satisfied", {"REVIEWED · SATISFIED", T::green}},
        {"completed", "not_satisfied", {"REVIEWED · NOT SATISFIED", T::red}},
        {"completed", std::nullopt, {"REVIEWED", T::green}},
        {"completed", "Satisfied", {"REVIEWED", T::green}},
        {"Pending", std::nullopt, {"PENDING", T::gray}},
        {"refunded", std::nullopt, {"REFUNDED", T::gray}},
    };
    // Every row is tried with both values of the last argument, and neither the text nor the tone
    // may depend on it.
    for (const Row& row : rows) {
        EXPECT_EQ(ReviewerInboxListModel::chip(row.status, row.resolution, true), row.chip) << row.status;
        EXPECT_EQ(ReviewerInboxListModel::chip(row.status, row.resolution, false), row.chip) << row.status;
    }
    // Names are matched with their case: "Writing" finds the tab, while "writing" gives no value.
    EXPECT_EQ(ReviewerInboxListModel::filterNamed("Writing"), Filter::writing);
    EXPECT_FALSE(ReviewerInboxListModel::filterNamed("writing"));
}

// An id has to be encoded before it goes into a path. Put in as it is, this one would make
// /api/review-requests/../../api/delete/detail, which points outside the review requests and which
// the loop would find by its "/../".
TEST_F(ReviewerInboxTest, AHostileRequestIdStaysOneSegment) {
    opened->open("../../api/delete");
    settle(pool);
    EXPECT_TRUE(backend.requests("POST", "/api/delete").empty());
    for (const auto& r : backend.log()) EXPECT_EQ(r.path.find("/../"), std::string::npos) << r.path;
}

}  // namespace
}  // namespace kelvra::test
