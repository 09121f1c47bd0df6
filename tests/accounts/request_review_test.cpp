// Asking a consultant for a review, the model over the real client against the fake backend with
// the search pause moved by hand: the search and its paging, a late page of an earlier search,
// selection, the note, the submission's outcomes, and the payment and tracking addresses.

#include "accounts/accounts_fixture.h"
#include "data/backend/curl_browser_address_policy.h"
#include "data/backend/review_endpoints.h"
#include "presentation/viewmodels/reviews/request_review_model.h"
#include "support/manual_timers.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

// Exercises the request model without any widgets, calling it as the sheet would and comparing its
// state with the requests the fake backend logged. Typing or appearing starts a pause on the
// manual clock; pause() runs it out and waits for the search, after which cards, selection and
// submission can be tried. Network work runs on the fixture's pool, so a test that expects nothing
// to happen first calls settle() to let stray work finish. Tests that need a clean model swap in a
// new one from make().
class RequestReviewTest : public AccountsTest {
protected:
    RequestReviewTest() {
        addAccount("ann@x.io", "Ann", "Lee");
        EXPECT_EQ(login("ann@x.io"), nullptr);
        model = make();
    }
    // The model goes first, while the timers and address policy it was given still exist.
    ~RequestReviewTest() override { model.reset(); }

    // The concept text has a space at each end on purpose, so trimming would show in the requests.
    // The site is the backend's own address, which is what the tracking addresses are later
    // compared with.
    std::unique_ptr<RequestReviewModel> make() {
        return std::make_unique<RequestReviewModel>(
            RequestReviewModel::Dependencies{.reviews = std::make_shared<ReviewEndpoints>(client),
                                             .timers = timers,
                                             .addresses = addresses,
                                             .websiteBase = backend.baseUrl() + "/",
                                             .pool = &pool},
            "Plate tectonics", " Why do plates move? ");
    }
    // The domain tells groups of consultants apart: the searches in these tests find them by it.
    // Ids go on counting across calls, so two groups do not share one.
    void consultants(int n, const std::string& domain = "geology") {
        for (int i = 0; i < n; ++i) {
            FakeReviewer r;
            r.userId = "rev-" + std::to_string(count++);
            r.displayName = "Consultant " + r.userId;
            r.domains = {domain};
            backend.addReviewer(r);
        }
    }
    std::vector<LoggedRequest> searches() const { return backend.requests("GET", "/api/reviewers/suggest"); }
    // For use when a search is due: if none starts, loading() stays false and the wait passes at
    // once, so the checks after it have to notice. waitLoaded() is the same wait without moving
    // the clock, for pages, which are asked for without a pause.
    void pause() {
        timers.advance(RequestReviewModel::kSearchPause);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loading(); }, 10000));
    }
    void waitLoaded() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loading(); }, 10000));
    }

    ManualTimers timers;
    CurlBrowserAddressPolicy addresses;
    int count = 0;
    std::unique_ptr<RequestReviewModel> model;
};

TEST_F(RequestReviewTest, OneSearchAfterThePauseWithTheFinalText) {
    consultants(3);
    model->appeared();
    // At 249 ms nothing may have been sent. The clock does not run by itself, so a slow machine
    // cannot push it over the limit.
    timers.advance(std::chrono::milliseconds(249));
    settle(pool);
    EXPECT_TRUE(searches().empty());
    // Each letter restarts the pause. When the loop ends 549 ms have passed since the model
    // appeared, but only 100 ms since "geo", so still nothing is due.
    for (const char* typed : {"g", "ge", "geo"}) {
        model->setQuery(typed);
        timers.advance(std::chrono::milliseconds(100));
    }
    settle(pool);
    EXPECT_TRUE(searches().empty()) << "typing faster than the pause sends nothing";
    pause();
    const auto sent = searches();
    // In the address checked next, the two %20 before "Why" are the space that joins title and
    // text and the one the text itself begins with.
    ASSERT_EQ(sent.size(), 1u);
    // The query items in order, the concept text untrimmed.
    EXPECT_EQ(sent[0].target.substr(sent[0].target.find('?')),
              "?text=Plate%20tectonics%20%20Why%20do%20plates%20move%3F%20&q=geo&limit=10&offset=0");
    // Three is fewer than the limit of 10, so this one page is also the last.
    EXPECT_EQ(model->reviewers().size(), 3u);
    EXPECT_TRUE(model->reachedEnd());
}

TEST_F(RequestReviewTest, PagingAsCardsComeIntoView) {
    consultants(25);
    model->appeared();
    pause();
    ASSERT_EQ(model->reviewers().size(), 10u);
    EXPECT_FALSE(model->reachedEnd());
    // Cards count from 0. With 10 loaded, only card 7 asks for more; neither the one before it nor
    // the very last does. With 20 loaded it is card 17, and with 25 it would be card 22.
    model->cardAppeared(6);
    model->cardAppeared(9);
    settle(pool);
    EXPECT_EQ(searches().size(), 1u) << "only the third card from the end asks";
    model->cardAppeared(7);
    model->cardAppeared(7);  // while loading: nothing more
    waitLoaded();
    EXPECT_EQ(model->reviewers().size(), 20u);
    EXPECT_EQ(searches().back().queryValue("offset"), std::optional<std::string>("10"));
    model->cardAppeared(17);
    waitLoaded();
    EXPECT_EQ(model->reviewers().size(), 25u);
    EXPECT_TRUE(model->reachedEnd());
    // The third card from the end once more, but the last page brought 5 of 10, so the end is
    // known and no fourth search goes out.
    model->cardAppeared(22);
    settle(pool);
    EXPECT_EQ(searches().size(), 3u) << "each page asked for once; none after the end";

    // A failing page counts as empty and ends the paging; the empty texts.
    backend.script("GET", "/api/reviewers/suggest", Answer::error(500, "down"));
    // A new query starts the list over, so the 25 consultants from before must be gone although
    // the search failed.
    model->setQuery("zzz");
    pause();
    EXPECT_TRUE(model->reviewers().empty());
    EXPECT_TRUE(model->reachedEnd());
    EXPECT_EQ(model->emptyText(), "No reviewers match “zzz”.");
    model->setQuery("");
    backend.script("GET", "/api/reviewers/suggest", Answer::json(200, R"({"reviewers":[]})"));
    pause();
    // Only the host of the site address is named, without its scheme or the slash at the end.
    EXPECT_EQ(model->emptyText(), "No consultants available yet — they enroll on 127.0.0.1.");
}

TEST_F(RequestReviewTest, APageOfAnEarlierSearchNeverLands) {
    consultants(2, "geology");
    consultants(1, "cardiology");
    backend.script("GET", "/api/reviewers/suggest",
                   Answer::json(200, R"({"reviewers":[{"userId":"stale"}]})").held());
    model->setQuery("geology");
    timers.advance(RequestReviewModel::kSearchPause);
    // The first search must be open at the backend before the query changes; otherwise it might
    // not have been sent, and there would be no late page to test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 10000));
    model->setQuery("cardiology");
    timers.advance(RequestReviewModel::kSearchPause);
    // The second search completes while the first is still held, so the replies come in reverse
    // order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches().size() == 2 && !model->loading(); }, 10000));
    // Released only now, and settled, so that the old page has every chance to land before the
    // list is checked.
    backend.release();
    settle(pool);
    ASSERT_EQ(model->reviewers().size(), 1u);
    EXPECT_EQ(model->reviewers()[0].domains, std::optional<std::vector<std::string>>({"cardiology"}));
}

TEST_F(RequestReviewTest, SelectionAndTheNoteSent) {
    consultants(2);
    model->appeared();
    pause();
    // Copies, not references, because both are used again after the model they came from has been
    // replaced.
    const auto first = model->reviewers()[0];
    const auto second = model->reviewers()[1];
    model->toggle(first);
    EXPECT_TRUE(model->isSelected(first));
    model->toggle(second);
    EXPECT_TRUE(model->isSelected(second));
    EXPECT_FALSE(model->isSelected(first));
    model->toggle(second);
    EXPECT_FALSE(model->selected());
    // With nobody chosen submit() sends nothing, rather than a request without a reviewer.
    model->submit();
    settle(pool);
    EXPECT_TRUE(backend.requests("POST", "/api/review-requests").empty()) << "nobody chosen";

    struct Row {
        const char* name;
        std::string note;
        std::optional<std::string> sent;
    };
    const Row rows[] = {
        {"blank note left out", " \n\t ", std::nullopt},
        {"padded note as typed", "  check the maths \n", "  check the maths \n"},
    };
    for (const Row& row : rows) {
        // After the swap the old model lives in this variable and is destroyed at the end of the
        // pass. The new one has run no search, yet takes a reviewer found by the other.
        auto fresh = make();
        model.swap(fresh);
        model->toggle(first);
        model->setNote(row.note);
        model->submit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->submitting(); }, 10000)) << row.name;
        // The log keeps the requests of both rows, so the last one is this row's.
        const auto body = Json::parse(backend.requests("POST", "/api/review-requests").back().body);
        EXPECT_EQ(body["reviewerUserId"], first.userId) << row.name;
        EXPECT_EQ(body["conceptBody"], " Why do plates move? ") << row.name;
        // A blank note must leave the key out altogether, not send an empty string. The fallback
        // given to value() makes a missing key a failed comparison instead of an exception.
        if (row.sent)
            EXPECT_EQ(body.value("authorNote", std::string("<none>")), *row.sent) << row.name;
        else
            EXPECT_FALSE(body.contains("authorNote")) << row.name;
    }
}

// A new search takes the chosen consultant away with its card: Submit cannot send to a consultant
// no longer shown.
TEST_F(RequestReviewTest, ASearchTakesTheChosenConsultantAwayWithItsCard) {
    consultants(2, "geology");
    consultants(1, "botany");
    model->appeared();
    pause();
    ASSERT_EQ(model->reviewers().size(), 3u);
    // A copy, since the next search replaces the list it is taken from.
    const auto chosen = model->reviewers()[0];
    model->toggle(chosen);
    model->setNote("check the maths");
    ASSERT_TRUE(model->isSelected(chosen));

    model->setQuery("botany");
    pause();
    // Makes sure the new list really lacks the chosen consultant; if it were still listed, the
    // checks that follow would prove nothing.
    for (const auto& r : model->reviewers()) ASSERT_NE(r.userId, chosen.userId) << "the search lists others";
    EXPECT_FALSE(model->selected());
    EXPECT_EQ(model->note(), "check the maths") << "the note stays";
    model->submit();
    settle(pool);
    EXPECT_TRUE(backend.requests("POST", "/api/review-requests").empty());
}

TEST_F(RequestReviewTest, SubmissionOutcomes) {
    consultants(1);
    model->appeared();
    pause();
    const auto reviewer = model->reviewers()[0];
    struct Failure {
        const char* name;
        Answer answer;
        std::string message;
    };
    const std::string huge = eightMebibyteText();
    // A text from the server is shown as sent, markup included, but a huge one is cut to a bounded
    // line. Without a text the message comes from the status, and a 200 whose body is an array
    // instead of an object counts as a failure too.
    const Failure failures[] = {
        {"server text", Answer::error(404, "Reviewer <b>gone</b>"), "Reviewer <b>gone</b>"},
        {"an 8 MiB server text: one bounded line", Answer::error(500, huge), boundedServerText(huge)},
        {"no text", Answer::json(500, "{}"), "Submit failed (HTTP 500)."},
        {"rate limited", Answer::rateLimited("slow"), "slow"},
        {"rate limited without a text", Answer::rateLimited(),
         "Too many attempts. Please wait a moment and try again."},
        {"undecodable", Answer::json(200, "[1]"), "The server returned an unexpected response. Try again."},
    };
    // Chosen once, outside the loop: another toggle would clear the choice on every second pass.
    // The same model goes through all failures, so this also shows that each can be followed by a
    // new attempt.
    model->toggle(reviewer);
    model->setNote("note");
    for (const Failure& f : failures) {
        backend.script("POST", "/api/review-requests", f.answer);
        model->submit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->submitting(); }, kAnswerWait)) << f.name;
        EXPECT_EQ(model->errorMessage(), std::optional<std::string>(f.message)) << f.name;
        EXPECT_FALSE(model->result()) << f.name;
        EXPECT_TRUE(model->isSelected(reviewer)) << f.name;
        EXPECT_EQ(model->note(), "note") << f.name;
    }

    // The checkout is what the server sends, offered what the model should pass on; a null offered
    // means the address was dropped or none came.
    struct Page {
        const char* name;
        std::string requestId;
        std::optional<std::string> checkout;
        std::optional<std::string> offered;
        std::string tracking;
    };
    const std::string base = backend.baseUrl();
    // Plain http is accepted here for the backend's own address on this computer. A refused
    // checkout does not cost the tracking address its id: the custom scheme is dropped while r-4
    // stays. An id that is empty or holds a slash or a space leaves the address at "/reviews/".
    const Page pages[] = {
        {"https", "r-1", "https://pay.example.com/c/1", "https://pay.example.com/c/1", base + "/reviews/r-1"},
        {"http to this computer", "r-2", base + "/pay", base + "/pay", base + "/reviews/r-2"},
        {"file", "", "file:///etc/passwd", std::nullopt, base + "/reviews/"},
        {"javascript", "a/../b", "javascript:alert(1)", std::nullopt, base + "/reviews/"},
        {"smb", "r 3", "smb://host/share", std::nullopt, base + "/reviews/"},
        {"custom scheme", "r-4", "kelvra-evil://x", std::nullopt, base + "/reviews/r-4"},
        {"none", "r-5", std::nullopt, std::nullopt, base + "/reviews/r-5"},
    };
    for (const Page& p : pages) {
        // A model that has succeeded keeps its result, so reusing it would let the wait below pass
        // at once on the previous row's answer.
        auto fresh = make();
        model.swap(fresh);
        model->toggle(reviewer);
        Json reply{{"requestId", p.requestId}};
        if (p.checkout) reply["checkoutUrl"] = *p.checkout;
        backend.script("POST", "/api/review-requests", Answer::json(200, reply.dump()));
        model->submit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->result().has_value(); }, 10000)) << p.name;
        EXPECT_EQ(model->result()->paymentUrl, p.offered) << p.name;
        EXPECT_EQ(model->trackingAddress(), p.tracking) << p.name;
    }
}

TEST_F(RequestReviewTest, ClosingDuringASubmissionShowsNothingLater) {
    consultants(1);
    model->appeared();
    pause();
    model->toggle(model->reviewers()[0]);
    backend.script("POST", "/api/review-requests", Answer::json(200, R"({"requestId":"r"})").held());
    model->submit();
    // Makes sure the request is in flight, so that the model is destroyed in the middle of it and
    // not before it starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 10000));
    model.reset();
    backend.release();
    // Lets the reply arrive with the model gone; a callback that still reached for it would run
    // here. The count then shows that the request was sent once and not repeated.
    settle(pool);
    EXPECT_EQ(backend.requests("POST", "/api/review-requests").size(), 1u);
}

}  // namespace
}  // namespace kelvra::test
