// The consultant inbox window offscreen, over the real inbox models and client against the fake
// backend, with timers moved by hand and a recording URL opener: the tabs and their counts, the
// request rows, paging, the right pane's choice, the opened request's sections and actions, the
// polls tied to the window, and odd server values.

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextEdit>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

#include "accounts/accounts_fixture.h"
#include "data/backend/review_endpoints.h"
#include "domain/repositories/url_opener.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/views/community/selectable_text.h"
#include "presentation/views/components/star_button.h"
#include "presentation/views/reviews/inbox_request_list.h"
#include "presentation/views/reviews/inbox_widgets.h"
#include "presentation/views/reviews/review_request_detail_pane.h"
#include "presentation/views/reviews/reviewer_inbox_texts.h"
#include "presentation/views/reviews/reviewer_inbox_view.h"
#include "support/manual_timers.h"
#include "support/png_grab.h"
#include "support/recording_url_opener.h"
#include "support/shown_text.h"

namespace kelvra::test {
namespace {

using Filter = ReviewerInboxListModel::Filter;

// The request list as the fake sends it for every tab; `status` picks the tab's items.
Json inboxPage(const std::vector<Json>& items, std::int64_t total) {
    // The list starts as an explicit array because a default Json is null, and an empty tab would
    // then be sent as null instead of []. `total` is passed separately from the items, so a caller
    // can claim more requests than the page holds, as the server does when a tab has further
    // pages.
    Json list = Json::array();
    for (const auto& item : items) list.push_back(item);
    return Json{{"requests", list}, {"total", total}};
}

// Fixture for the inbox window. Rita is the logged-in reviewer and Ann the author of the requests.
// A test seeds requests with request(), opens the window with open(), and then drives it through
// the controls or the models, reading widgets back by object name. Anything the window polls waits
// for `timers`, which a test advances itself.
class ReviewerInboxViewTest : public AccountsTest {
protected:
    // The appearance and the time zone are put in the environment before DesignEnvironment is
    // made, and tzset() makes the C library take up the new TZ. Dates in these tests are expected
    // in UTC, so another zone on the machine could move a time near midnight to a neighbouring
    // day.
    ReviewerInboxViewTest() {
        ::setenv("KELVRA_APPEARANCE", "light", 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // US English gives the short dates the tests compare with, such as 3/1/25 for 1 March
        // 2025. This is the process-wide default locale, which is why the destructor puts it back.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        design = std::make_unique<DesignEnvironment>();
        addAccount("rita@x.io", "Rita", "Stone");
        addAccount("ann@x.io", "Ann", "Lee");
        // A constructor cannot use the ASSERT macros, since they return from the function, so a
        // failed login is recorded here and the set-up goes on. The id read on the next line is
        // the one both the reviewer entry and the seeded requests carry, which ties the requests
        // to Rita's inbox.
        EXPECT_EQ(login("rita@x.io"), nullptr);
        rita = backend.account("rita@x.io")->id;
        FakeReviewer r;
        r.userId = rita;
        r.displayName = "Dr. Rita";
        backend.addReviewer(r);
    }
    // The window was given references and raw pointers to members of this fixture (design, timers,
    // events), so it has to go before they do. `view` is a QPointer and becomes null when the
    // window deletes itself on closing, and deleting null does nothing. The locale reset also
    // undoes a locale that a test changed itself.
    ~ReviewerInboxViewTest() override {
        delete view.data();
        QLocale::setDefault(QLocale::c());
    }

    // Adds one request from Ann to Rita directly in the fake backend and returns its id. The
    // status decides the tab: pending is "To do", accepted "Writing", completed "Done" and
    // declined "Declined". The price of 799 cents is what the tests later read as $7.99. A window
    // that is already open learns of the request at its next load.
    std::string request(const std::string& status, const std::string& title = "Plates",
                        std::optional<FakeConceptReview> review = std::nullopt) {
        FakeReviewRequest q;
        q.authorEmail = "ann@x.io";
        q.reviewerUserId = rita;
        q.conceptTitle = title;
        q.conceptBody = "Why do they move?";
        q.status = status;
        q.priceCents = 799;
        q.review = std::move(review);
        return backend.addReviewRequest(q);
    }

    // Builds the window without showing it. The models are not passed in but made by the callback,
    // which the window runs on its first showing, so a test can look at it before any model
    // exists. The client, timers, pool and auth all come from the fixture, so a window made later
    // talks to the same backend and session.
    ReviewerInboxView* make() {
        auto* v = new ReviewerInboxView(
            *design, ReviewerInboxView::Services{.makeModels =
                                                     [this] {
                                                         // Counted so that a test can tell a reopened window
                                                         // with fresh models from one that kept its old
                                                         // models.
                                                         ++modelsMade;
                                                         return ReviewerInboxModels::make(
                                                             std::make_shared<ReviewEndpoints>(client),
                                                             timers, &pool, auth.get());
                                                     },
                                                 .opener = opener,
                                                 .websiteBase = "https://site.example",
                                                 .applicationEvents = &events,
                                                 .logIn = [this] { ++logIns; }});
        // Closing destroys the window, which in turn sets the fixture's QPointer to null. The 860
        // width below is the figure the layout tests compare with when they check that long
        // content does not widen the window.
        v->setAttribute(Qt::WA_DeleteOnClose);
        v->resize(860, 620);
        return v;
    }
    // Opens the window and waits for the first inbox load.
    void open() {
        // Returns nothing because the ASSERT macros need a void function; the window is left in
        // `view`. A window still held there has to be deleted or closed first, as the pointer is
        // simply replaced.
        view = make();
        view->show();
        ASSERT_TRUE(view->listModel() && view->requestModel());
        // Both conditions count: loading() alone could be false before the load has begun, and
        // four pages, one for each tab, show that the load has delivered.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !view->listModel()->loading() && view->listModel()->pages().size() == 4; }, 10000));
    }

    // Searches the window's whole widget tree by object name and gives null when no widget has
    // that name or the one that has it is not a T. Hidden widgets are found too, so finding one
    // says nothing about whether the user sees it.
    template <class T = QWidget>
    T* find(const QString& name) const {
        return view->findChild<T*>(name);
    }
    // isVisibleTo() asks whether the widget would show whenever the window does, so the answer
    // does not depend on the window itself being on screen. A widget that does not exist counts as
    // not shown, so a negative check also passes for a section that was never built.
    bool shown(const QString& name) const {
        QWidget* w = find(name);
        return w && w->isVisibleTo(view);
    }
    QString text(const QString& name) const {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    InboxRequestList* list() const { return find<InboxRequestList>(QStringLiteral("inbox-list")); }
    // Clicks a row with a real mouse event at its centre. Rows are counted from 0 in the list's
    // model, which includes the "Load more" row behind the items: with 20 items loaded, row 20 is
    // that button.
    void clickRow(int row) {
        list()->scrollTo(list()->model()->index(row, 0));
        // Rows are laid out in batches: wait until this one has its place in view.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Scrolled again on each try, because rows laid out since the last one can push
                // the target away. The click below goes to a point of the viewport, so the centre
                // has to lie inside it.
                list()->scrollTo(list()->model()->index(row, 0));
                return list()->viewport()->rect().contains(list()->rowRect(row).center());
            },
            10000))
            << row;
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->rowRect(row).center());
    }
    void clickTab(const char* key) {
        find<QAbstractButton>(QStringLiteral("inbox-tab-%1").arg(QLatin1String(key)))->click();
    }
    // Counts the list requests sent since the backend started. One load of the inbox asks once for
    // each of the four tabs, so the tests expect steps of 4, except for "Load more", which asks
    // for the next page of one tab.
    std::size_t inboxRequests() const { return backend.requests("GET", "/api/review-requests").size(); }
    std::size_t detailRequests(const std::string& id) const {
        return backend.requests("GET", "/api/review-requests/" + id + "/detail").size();
    }
    // Opens request `id` through the model and waits for its detail.
    void openDetail(const std::string& id) {
        // The id is compared because the detail of the request shown before may still be there,
        // and would otherwise end the wait too early. The check on detailLoading() then makes sure
        // no load of the detail is still running when the test goes on.
        view->requestModel()->open(id);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return view->requestModel()->detail() && view->requestModel()->detail()->request.id == id &&
                       !view->requestModel()->detailLoading();
            },
            10000));
    }
    // The detail route answers `detail` for every request.
    void serveDetail(const Json& detail) {
        // The lambda keeps its own copy of the Json, so later edits by the caller have no effect
        // until it is served again. The same answer goes out whichever id is asked for; the id
        // inside it must therefore match the one being opened, or openDetail() waits until its
        // time runs out.
        backend.addRoute("GET", "/api/review-requests/{id}/detail",
                         [detail](const HttpRequest&, const std::optional<std::string>&) {
                             return Answer::json(200, detail.dump());
                         });
    }
    // A detail of request "r1" with the given status and viewer; pieces added by the caller.
    static Json detailJson(const std::string& status, std::optional<bool> isReviewer) {
        // Viewer has three cases: true, false, and no "viewer" object at all when the option is
        // empty. The last is not the same answer as false, and the section test uses all three.
        // The price of 1250 cents reads as $12.50 and the date as 3/1/25.
        Json out{{"request",
                  {{"id", "r1"},
                   {"conceptTitle", "Plate tectonics"},
                   {"conceptBody", "Plates move."},
                   {"status", status},
                   {"createdAt", "2025-03-01T09:30:00Z"},
                   {"authorName", "Ann Lee"},
                   {"priceCents", 1250}}}};
        if (isReviewer) out["viewer"] = Json{{"isReviewer", *isReviewer}};
        return out;
    }
    // Takes the id from the detail itself, so that what is served and what is opened agree. A test
    // that shows several details in a row gives each a new id; with the same id, the detail
    // already on show could satisfy the wait in openDetail().
    void showDetail(const Json& detail) {
        serveDetail(detail);
        openDetail(detail["request"]["id"].get<std::string>());
    }

    std::unique_ptr<DesignEnvironment> design;
    // Time stands still for the polls until a test calls advance(), so a poll cannot add a request
    // between two counts.
    ManualTimers timers;
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    ApplicationEvents events;
    std::string rita;
    int modelsMade = 0;
    int logIns = 0;
    // Does not own the window. It is null before the first make() and again after the window was
    // closed or deleted.
    QPointer<ReviewerInboxView> view;
};

// The seed puts three requests in "To do" and one in "Writing", so the counts tell the tabs apart.
// One request for each tab at opening is enough for the counts and the lists alike; after that,
// switching tabs has to work from the pages already loaded, which the unchanged request count
// proves.
TEST_F(ReviewerInboxViewTest, TabsCountAndSwitchWithoutLoading) {
    request("pending", "A");
    request("pending", "B");
    request("pending", "C");
    request("accepted", "W");
    view = make();
    EXPECT_FALSE(view->listModel() || view->requestModel()) << "no model before the first showing";
    view->show();
    ASSERT_TRUE(view->listModel() && view->requestModel());
    // Before any page arrives every tab reads 0.
    EXPECT_EQ(find<QAbstractButton>("inbox-tab-todo")->text(), "To do 0");
    EXPECT_EQ(find<QAbstractButton>("inbox-tab-declined")->text(), "Declined 0");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->listModel()->pages().size() == 4 && !view->listModel()->loading(); }, 10000));
    EXPECT_EQ(find<QAbstractButton>("inbox-tab-todo")->text(), "To do 3");
    EXPECT_EQ(find<QAbstractButton>("inbox-tab-writing")->text(), "Writing 1");
    EXPECT_EQ(find<QAbstractButton>("inbox-tab-done")->text(), "Done 0");
    EXPECT_EQ(list()->items().size(), 3u);
    const std::size_t sent = inboxRequests();
    EXPECT_EQ(sent, 4u);
    clickTab("writing");
    EXPECT_EQ(view->listModel()->filter(), Filter::writing);
    ASSERT_EQ(list()->items().size(), 1u);
    EXPECT_EQ(list()->items()[0].conceptTitle, "W");
    EXPECT_TRUE(static_cast<InboxTab*>(find<QAbstractButton>("inbox-tab-writing"))->isCurrent());
    EXPECT_FALSE(static_cast<InboxTab*>(find<QAbstractButton>("inbox-tab-todo"))->isCurrent());
    // Lets anything the tab switch queued run before the count is compared.
    QApplication::processEvents();
    EXPECT_EQ(inboxRequests(), sent) << "switching tabs sends nothing";
}

// Holds the answers of all four tabs to see the loading text, then lets them go with an empty
// backend, so that each tab shows its own text for having nothing.
TEST_F(ReviewerInboxViewTest, EmptyTextsPerTabAndWhileLoading) {
    backend.script("GET", "/api/review-requests", Answer::stalled(), 4);
    view = make();
    view->show();
    // The loading text is checked after all four requests have reached the backend and are held
    // there, so a quick answer cannot replace it first.
    ASSERT_TRUE(backend.waitForHeld(4));
    EXPECT_TRUE(shown("inbox-empty-text"));
    EXPECT_EQ(text("inbox-empty-text"), "Loading…");
    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->listModel()->loading(); }, 10000));
    const std::vector<std::pair<const char*, const char*>> table = {
        {"todo", "Nothing waiting on you — new requests land here the moment an author pays."},
        {"writing", "Nothing in progress. Accepted requests show here until you publish the review."},
        {"done", "No published reviews yet."},
        {"declined", "No declined requests."},
    };
    for (const auto& [key, expected] : table) {
        clickTab(key);
        EXPECT_EQ(text("inbox-empty-text"), QString::fromUtf8(expected)) << key;
    }
    // Still the four requests of the opening: going through the empty tabs asked for nothing
    // again.
    EXPECT_EQ(inboxRequests(), 4u);
}

// A reload that fails, with an error status or an answer that cannot be read, keeps every tab as
// it was and says so above the list until a reload goes through; a tab that never loaded says
// why in its own place instead of "nothing waiting".
TEST_F(ReviewerInboxViewTest, AFailedReloadKeepsTheListsAndSaysSo) {
    request("pending", "A");
    request("pending", "B");
    request("accepted", "W");
    struct Case {
        const char* name;
        Answer answer;
        const char* said;
    };
    // The message is put together from a fixed beginning, the reason and "Try again.". The three
    // answers stand for three kinds of failure: an error status without a text of its own, a body
    // that is not Json, and a rate limit.
    const Case cases[] = {
        {"500", Answer::error(500, ""), "Couldn't refresh the inbox. Something went wrong. Try again."},
        {"unreadable", Answer::notJson(),
         "Couldn't refresh the inbox. The server returned an unexpected response. Try again."},
        {"rate limited", Answer::rateLimited(),
         "Couldn't refresh the inbox. Too many attempts. Please wait a moment and try again."},
    };
    open();
    ASSERT_EQ(list()->items().size(), 2u);
    EXPECT_FALSE(shown("inbox-refresh-error"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four answers, one for each tab, so that the whole reload fails. They are used up by this
        // one loadInbox(), which is why the reload after the loop reaches the backend's real lists
        // again.
        backend.script("GET", "/api/review-requests", c.answer, 4);
        bool done = false;
        view->listModel()->loadInbox([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        QApplication::processEvents();
        EXPECT_EQ(list()->items().size(), 2u) << "what was shown stays";
        EXPECT_EQ(find<QAbstractButton>("inbox-tab-writing")->text(), "Writing 1");
        ASSERT_TRUE(shown("inbox-refresh-error"));
        EXPECT_EQ(text("inbox-refresh-error"), QString::fromLatin1(c.said));
    }
    bool done = false;
    view->listModel()->loadInbox([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    QApplication::processEvents();
    EXPECT_FALSE(shown("inbox-refresh-error")) << "a reload that goes through ends the message";

    // The first load failing: the empty tab says so, not that nothing waits.
    delete view.data();
    // The new window gets new models with no pages from before, so there is no list to keep and
    // the failure has to take the place of the empty text.
    backend.script("GET", "/api/review-requests", Answer::notJson(), 4);
    view = make();
    view->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view->listModel()->loading() && view->listModel()->refreshError().has_value(); },
        10000));
    QApplication::processEvents();
    EXPECT_EQ(text("inbox-empty-text"),
              "Couldn't refresh the inbox. The server returned an unexpected response. Try again.");
    EXPECT_FALSE(shown("inbox-refresh-error")) << "said once";
    grabInBothAppearances(*design, view, QStringLiteral("reviewer-inbox-first-load-failed"));
}

// Covers a window opened while nobody is logged in: both panes give the signed-out text, and the
// right one offers a log-in button in place of Retry.
TEST_F(ReviewerInboxViewTest, OpenedAfterALogOutItOffersTheLogIn) {
    run([&](auto done) { auth->logout(done); });
    view = make();
    view->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view->listModel()->loading() && view->listModel()->refreshError().has_value(); },
        10000));
    QApplication::processEvents();
    EXPECT_TRUE(view->listModel()->signedOut());
    EXPECT_EQ(text("inbox-empty-text"), QString::fromLatin1(ReviewerInboxListModel::kSignedOutText));
    // The user logged out on purpose, so the text must not speak of a session that expired.
    EXPECT_FALSE(text("inbox-empty-text").contains(QStringLiteral("expired")));
    EXPECT_EQ(text("inbox-message-text"), QString::fromLatin1(ReviewerInboxListModel::kSignedOutText));
    EXPECT_FALSE(shown("inbox-retry"));
    ASSERT_TRUE(shown("inbox-log-in"));
    // The button only runs the callback passed by make(), which counts here and logs nobody in.
    // The real login follows below through the fixture.
    find<QAbstractButton>("inbox-log-in")->click();
    EXPECT_EQ(logIns, 1);
    grabInBothAppearances(*design, view, QStringLiteral("reviewer-inbox-signed-out"));

    // Signed in again: the inbox loads at once, not at the next poll, and the offer goes.
    request("pending", "A");
    // Counted before the login, because the login itself makes the window load the inbox, without
    // a reload being asked for or the timers being moved.
    const std::size_t sent = inboxRequests();
    ASSERT_EQ(login("rita@x.io"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list()->items().size() == 1u; }, 10000));
    // The four tabs' answers come one by one: the list may show before the last is logged.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inboxRequests() == sent + 4; }, 10000)) << inboxRequests();
    EXPECT_FALSE(view->listModel()->signedOut());
    EXPECT_FALSE(shown("inbox-log-in"));
    EXPECT_EQ(find<QAbstractButton>("inbox-tab-todo")->text(), "To do 1");
}

// A log-out with requests listed and one open: the window shows at once only the signed-out
// state, with nothing of the consultant's requests in any tab, count or pane.
TEST_F(ReviewerInboxViewTest, ALogOutLeavesNothingOfTheInbox) {
    // The two titles share no word, and the scan at the end looks for one word from each: "Plate"
    // for the request that is open and "Ocean" for the one that is merely listed.
    const std::string a = request("pending", "Plate tectonics");
    request("accepted", "Ocean ridges");
    open();
    openDetail(a);
    ASSERT_TRUE(shown("inbox-detail"));
    ASSERT_EQ(find<QAbstractButton>("inbox-tab-todo")->text(), "To do 1");
    run([&](auto done) { auth->logout(done); });
    QApplication::processEvents();
    for (const char* key : {"todo", "writing", "done", "declined"})
        EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("inbox-tab-%1").arg(QLatin1String(key)))
                        ->text()
                        .endsWith(QStringLiteral(" 0")))
            << key;
    EXPECT_TRUE(list()->items().empty());
    EXPECT_FALSE(shown("inbox-detail"));
    EXPECT_EQ(text("inbox-empty-text"), QString::fromLatin1(ReviewerInboxListModel::kSignedOutText));
    EXPECT_EQ(text("inbox-message-text"), QString::fromLatin1(ReviewerInboxListModel::kSignedOutText));
    EXPECT_TRUE(shown("inbox-log-in"));
    EXPECT_FALSE(shown("inbox-refresh-error")) << "said once";
    // Goes through every label the window shows and not a list of known names, so a label added
    // later is covered as well. The rows of the list are not labels; for them the check that the
    // list has no items stands in.
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(view)) continue;
        EXPECT_FALSE(label->text().contains(QStringLiteral("Plate")) ||
                     label->text().contains(QStringLiteral("Ocean")))
            << label->objectName().toStdString();
    }
}

// A publish the server refuses says why until the user acts: the detail poll that follows
// leaves the message under the editor.
TEST_F(ReviewerInboxViewTest, ARefusedPublishStaysSaidThroughThePoll) {
    const std::string a = request("accepted");
    open();
    openDetail(a);
    // The draft meets the rules for publishing, a rating and at least 20 characters (this text has
    // 30), so the button is enabled and the refusal comes from the server, not from the window.
    view->requestModel()->setDraftRating(4);
    view->requestModel()->setDraftBody("A careful and complete review.");
    backend.script("POST", "/api/review-requests/{id}/review",
                   Answer::rateLimited("Reviews are limited to 3 per hour"));
    find<QAbstractButton>("inbox-publish")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("inbox-detail-message"); }, 10000));
    // Counted before the timer moves, so the wait below can tell the poll's request from the
    // opening's. It also waits for the load to end, since the poll's answer is the moment at which
    // the message could be lost.
    const std::size_t before = detailRequests(a);
    timers.advance(ReviewerInboxRequestModel::kDetailPeriod);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return detailRequests(a) > before && !view->requestModel()->detailLoading(); }, 10000));
    QApplication::processEvents();
    EXPECT_TRUE(shown("inbox-detail-message"));
    EXPECT_EQ(text("inbox-detail-message"), "Reviews are limited to 3 per hour");
    EXPECT_TRUE(find<QAbstractButton>("inbox-publish")->isEnabled()) << "a retry stays possible";
}

// The four tabs stand on one line at both text scales, also with long counts: the pane and the
// window make room for them.
TEST_F(ReviewerInboxViewTest, TheTabsNeverWrap) {
    // A count of 120 gives the longest tab text in the test, "Declined 120". The backend holds
    // them before any window opens, so both rounds see the same count.
    for (int i = 0; i < 120; ++i) request("declined", "D" + std::to_string(i));
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        // The scale is set before the window is built, and each round builds a new one. In the
        // first round there is no window yet, and the delete has nothing to do.
        design->accessibility().setTextScale(scale);
        delete view.data();
        open();
        QApplication::processEvents();
        auto* split = find<QSplitter>("inbox-split");
        split->setSizes({1, 10000});  // the pane as narrow as it goes
        QApplication::processEvents();
        QWidget* pane = split->widget(0);
        const int top = find("inbox-tab-todo")->y();
        for (const char* key : {"todo", "writing", "done", "declined"}) {
            QWidget* tab = find(QStringLiteral("inbox-tab-%1").arg(QLatin1String(key)));
            EXPECT_EQ(tab->y(), top) << key << " on the first line";
            // The tab's right edge is translated into the pane's coordinates. Standing on the same
            // line is not enough: a tab could keep its y and still run out of the pane.
            EXPECT_LE(tab->mapTo(pane, QPoint(tab->width(), 0)).x(), pane->width()) << key << " inside";
        }
        EXPECT_EQ(find<QAbstractButton>("inbox-tab-declined")->text(), "Declined 120");
        EXPECT_GE(split->widget(1)->width(), 420) << "the request pane keeps its room";
        EXPECT_GE(view->minimumWidth(), 700);
    }
    design->accessibility().setTextScale(1.0);
}

// Decline from the keyboard: the confirmation takes the focus, a second Return confirms, and the
// keyboard then stands on the list, on the request that took the declined one's place.
TEST_F(ReviewerInboxViewTest, DeclineFromTheKeyboardKeepsTheFocusWhereItIsUseful) {
    const std::string a = request("pending", "A");
    const std::string b = request("pending", "B");
    open();
    // QApplication::focusWidget() knows of a focused widget only while one of the application's
    // windows is active, so the window is activated and waited for before focus is looked at.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    ASSERT_EQ(list()->items().size(), 2u);
    clickRow(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->requestModel()->detail() && !view->requestModel()->detailLoading(); }, 10000));
    // The id is read from the opened detail, so the test does not depend on which of the two
    // requests the list puts first. The last check uses it to name the one that must remain.
    const std::string declined = view->requestModel()->detail()->request.id;
    QApplication::processEvents();
    auto* decline = find<QAbstractButton>("inbox-decline");
    decline->setFocus(Qt::TabFocusReason);
    // Space is the key sent here and below; it clicks a focused button. The first press only asks
    // for confirmation, and hides the button that had the focus. Qt then moves the focus along the
    // tab order, so without a deliberate choice it could land on any control that follows.
    QTest::keyClick(decline, Qt::Key_Space);
    QApplication::processEvents();
    auto* really = find<QAbstractButton>("inbox-really-decline");
    ASSERT_TRUE(really->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), really) << "not the link to the public page";
    QTest::keyClick(really, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->requestModel()->responding(); }, 10000));
    QApplication::processEvents();
    EXPECT_TRUE(opener->opened().empty()) << "no page was opened on the way";
    EXPECT_EQ(backend.requests("POST", "/api/review-requests/" + declined + "/respond").size(), 1u);
    ASSERT_EQ(list()->items().size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), list());
    EXPECT_EQ(list()->currentIndex().row(), 0);
    EXPECT_EQ(list()->items()[0].id, declined == a ? b : a);
}

// The opened request's texts and fields are heard by what they are: note, concept, review, each
// comment by its writer, the review being written and the comment field.
TEST_F(ReviewerInboxViewTest, TheRequestsTextsAndFieldsHaveAccessibleNames) {
    // This request only gives the inbox something to list. The detail on show is the served one,
    // filled with a note, a review and comments so that each of the widgets named below exists. An
    // accepted request with a review shows the editor, the review and the discussion together.
    request("accepted");
    open();
    Json detail = detailJson("accepted", true);
    detail["request"]["authorNote"] = "Please check the mantle part.";
    detail["review"] = Json{{"id", "v1"}, {"rating", 4}, {"body", "Solid."}};
    detail["reviewer"] = Json{{"displayName", "Dr. Rita"}};
    detail["comments"] = {Json{{"id", "c1"}, {"body", "Which part?"}, {"authorName", "Ann Lee"}},
                          Json{{"id", "c2"}, {"body", "The second."}, {"byReviewer", true}}};
    showDetail(detail);
    QApplication::processEvents();
    const std::vector<std::pair<QString, QString>> named = {
        {"inbox-note-text", "Author's note"},       {"inbox-concept-body", "The concept"},
        {"inbox-review-body", "Published review"},  {"inbox-review-text", "Your review"},
        {"inbox-comment-field", "Write a comment"},
    };
    for (const auto& [name, heard] : named) {
        QWidget* w = find(name);
        ASSERT_TRUE(w) << name.toStdString();
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->text(QAccessible::Name), heard) << name.toStdString();
    }
    QStringList comments;
    // All comment bodies share one object name, so they are collected as a list. The first comment
    // names its author; the second has no name but is marked as the reviewer's, and so is heard
    // under the reviewer's display name.
    for (QWidget* body : view->findChildren<QWidget*>("inbox-comment-body"))
        comments << QAccessible::queryAccessibleInterface(body)->text(QAccessible::Name);
    EXPECT_EQ(comments, (QStringList{"Comment by Ann Lee", "Comment by Dr. Rita"}));
}

// Pages hold 20 requests, so 45 of them load as 20, 40 and 45. The button is a row of its own
// after the items: 21 rows at first, and 45 at the end, when it is gone.
TEST_F(ReviewerInboxViewTest, LoadMoreShowsTheCountsUntilEverythingIsLoaded) {
    for (int i = 0; i < 45; ++i) request("pending", "Q" + std::to_string(i));
    open();
    EXPECT_EQ(list()->loadMoreText(), std::optional<QString>("Load more (20 of 45)"));
    EXPECT_EQ(list()->model()->rowCount(), 21);
    clickTab("declined");
    EXPECT_FALSE(list()->loadMoreText()) << "a tab without more shows no button";
    clickTab("todo");
    // Row 20 is the "Load more" row, as the items take rows 0 to 19. After the next page the items
    // fill rows 0 to 39, and the button is row 40.
    clickRow(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list()->items().size() == 40; }, 10000));
    // The last list request logged is the one the button sent. Its offset equals the number of
    // items already loaded, so the page follows on without a gap or a repeat.
    EXPECT_EQ(backend.requests("GET", "/api/review-requests").back().queryValue("offset"),
              std::optional<std::string>("20"));
    EXPECT_EQ(list()->loadMoreText(), std::optional<QString>("Load more (40 of 45)"));
    clickRow(40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list()->items().size() == 45; }, 10000));
    EXPECT_FALSE(list()->loadMoreText());
    EXPECT_EQ(list()->model()->rowCount(), 45);
}

// Five requests, each with something left out or out of range, are read back as the texts the rows
// show. The rows carry differing statuses under one tab because the route below sends them all as
// the pending page; the chip follows the request's own status, not the tab.
TEST_F(ReviewerInboxViewTest, RowsShowTheirFieldsWithReplacements) {
    const auto big = std::numeric_limits<std::int64_t>::max();
    const std::vector<Json> items = {
        Json{{"id", "a"},
             {"conceptTitle", "No price"},
             {"status", "pending"},
             {"createdAt", "2025-03-01T09:30:00Z"}},
        Json{{"id", "b"},
             {"conceptTitle", "Priced"},
             {"status", "pending"},
             {"priceCents", 1250},
             {"authorName", "Ann"},
             {"createdAt", "2025-03-01T09:30:00.123Z"}},
        Json{{"id", "c"},
             {"conceptTitle", "Free"},
             {"status", "completed"},
             {"priceCents", 0},
             {"createdAt", "2025-03-01"},
             {"review", {{"rating", 3}}}},
        Json{{"id", "d"},
             {"conceptTitle", "Negative"},
             {"status", "completed"},
             {"priceCents", -150},
             {"createdAt", "garbage"},
             {"review", {{"rating", -2}}}},
        Json{{"id", "e"},
             {"conceptTitle", "Huge"},
             {"status", "completed"},
             {"priceCents", big},
             {"createdAt", "2025-03-01T23:30:00-05:00"},
             {"review", {{"rating", 1000000000}}}},
    };
    // The total of 5 equals the number of items, so no "Load more" row appears. The other three
    // tabs get an empty page.
    backend.addRoute("GET", "/api/review-requests",
                     [items](const HttpRequest& r, const std::optional<std::string>&) {
                         return r.queryValue("status") == std::optional<std::string>("pending")
                                    ? Answer::json(200, inboxPage(items, 5).dump())
                                    : Answer::json(200, inboxPage({}, 0).dump());
                     });
    open();
    ASSERT_EQ(list()->items().size(), 5u);
    struct Row {
        const char* chip;
        const char* stars;
        const char* price;
        const char* author;
        const char* date;
    };
    // A missing price reads $7.99, but a price of 0 stays $0.00. A missing author is "an author".
    // A date without a time, or one that cannot be read, is left blank, while fractions of a
    // second are accepted. The last row is 23:30 at five hours behind UTC, thus 04:30 on 2 March.
    // A rating of -2 gives no stars, and one of a billion gives five.
    const Row expected[] = {
        {"NEW", "", "$7.99", "an author", "3/1/25"},
        {"NEW", "", "$12.50", "Ann", "3/1/25"},
        {"REVIEWED", "★★★", "$0.00", "an author", ""},
        {"REVIEWED", "", "$-1.50", "an author", ""},
        {"REVIEWED", "★★★★★", "$92233720368547758.07", "an author", "3/2/25"},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        const auto t = InboxRequestList::texts(list()->items()[i]);
        SCOPED_TRACE(list()->items()[i].conceptTitle);
        EXPECT_EQ(t.chip, QString::fromUtf8(expected[i].chip));
        EXPECT_EQ(t.stars, QString::fromUtf8(expected[i].stars));
        EXPECT_EQ(t.price, QString::fromUtf8(expected[i].price));
        EXPECT_EQ(t.author, QString::fromUtf8(expected[i].author));
        EXPECT_EQ(t.date, QString::fromUtf8(expected[i].date));
    }
    // The price never follows the process locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(inbox_texts::price(1250), "$12.50");
}

// Row 0 is A and row 1 is B. The test has two parts: pressing the row that is already open must
// load nothing and leave its state alone, and pressing another row must start that request's poll
// period afresh.
TEST_F(ReviewerInboxViewTest, PressingARowOpensItOnceAndRestartsTheDetailPoll) {
    const std::string a = request("pending", "A");
    const std::string b = request("pending", "B");
    open();
    clickRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->requestModel()->detail().has_value(); }, 10000));
    EXPECT_EQ(detailRequests(a), 1u);
    // The open confirmation serves as a marker: opening the request anew would reset it, so its
    // survival shows that the second press was ignored. Moving on to B must then clear it.
    view->requestModel()->setConfirmingDecline(true);
    clickRow(0);
    QApplication::processEvents();
    EXPECT_EQ(detailRequests(a), 1u) << "the selected row loads nothing";
    EXPECT_TRUE(view->requestModel()->confirmingDecline());
    // B is opened 5 seconds into A's period. Four seconds later A's old timer would be at 9 and
    // would have fired, while B's is at 4 and must be silent. Another 4 seconds bring B's to 8,
    // and its poll goes out.
    timers.advance(std::chrono::seconds(5));
    clickRow(1);
    EXPECT_FALSE(view->requestModel()->confirmingDecline());
    ASSERT_TRUE(QTest::qWaitFor([&] { return detailRequests(b) == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !view->requestModel()->detailLoading() && view->requestModel()->detail()->request.id == b;
        },
        10000));
    // The 8-second period counts from B's opening, not from A's.
    timers.advance(std::chrono::seconds(4));
    QApplication::processEvents();
    EXPECT_EQ(detailRequests(a), 1u);
    EXPECT_EQ(detailRequests(b), 1u);
    timers.advance(std::chrono::seconds(4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return detailRequests(b) == 2; }, 10000));
    EXPECT_EQ(detailRequests(a), 1u);
}

// A row picked while another request is shown: the pane says the picked one is loading (then that
// it failed, with Retry asking for it again), and shows nothing of the request before, its
// buttons included.
TEST_F(ReviewerInboxViewTest, APickedRowsLoadShowsNothingOfTheRequestBefore) {
    const std::string a = request("pending", "Alpha");
    const std::string b = request("pending", "Beta");
    open();
    // Looks the row up by id, so the test does not rely on the list's order; -1 means the request
    // is not listed.
    const auto rowOf = [&](const std::string& id) {
        const auto& items = list()->items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].id == id) return static_cast<int>(i);
        return -1;
    };
    clickRow(rowOf(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->requestModel()->showsSelected(); }, 10000));
    ASSERT_TRUE(shown("inbox-accept"));
    ASSERT_EQ(text("inbox-detail-title"), "Alpha");

    // The answer is a failure that is also held back, so one script gives both states to look at:
    // loading until release(), and failed after it.
    backend.script("GET", "/api/review-requests/{id}/detail", Answer::error(500, "down").held());
    clickRow(rowOf(b));
    // The choice changes with the click, not with the answer. From here on the selected request
    // and the last loaded detail differ, and the pane has to follow the selected one.
    ASSERT_EQ(view->requestModel()->selectedId(), std::optional<std::string>(b));
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 10000));
    QApplication::processEvents();
    EXPECT_FALSE(shown("inbox-accept"));
    EXPECT_FALSE(shown("inbox-decline"));
    EXPECT_FALSE(shown("inbox-detail-title"));
    EXPECT_EQ(text("inbox-message-text"), "Loading this request\u2026");
    EXPECT_TRUE(shown("inbox-request-spinner"));
    EXPECT_FALSE(shown("inbox-retry"));

    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->requestModel()->detailLoading(); }, 10000));
    EXPECT_EQ(text("inbox-message-text"), "Couldn't load this request — will retry.");
    EXPECT_FALSE(shown("inbox-request-spinner"));
    EXPECT_FALSE(shown("inbox-accept"));
    ASSERT_TRUE(shown("inbox-retry"));
    // The failing answer has been used up, so Retry gets the backend's real detail of Beta.
    find<QAbstractButton>("inbox-retry")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->requestModel()->showsSelected(); }, 10000));
    EXPECT_EQ(text("inbox-detail-title"), "Beta");
    EXPECT_TRUE(shown("inbox-accept"));
}

// An accept, decline, publish or comment belongs to the request it was sent for. With A's answer
// held, request C picked meanwhile shows its own idle actions, and A shown again still shows its
// own progress; A's answer, good or failing, shows nothing under C and is read on A.
TEST_F(ReviewerInboxViewTest, AnActionsProgressAndOutcomeStayWithItsRequest) {
    using Done = ReviewerInboxRequestModel::Done;
    const auto model = [&] { return view->requestModel(); };
    struct Row {
        const char* name;
        const char* status;  // of A and C
        const char* route;   // the action's, held; for a comment under the request's review
        const char* busy;    // the button that turns on A while its answer is held
        std::function<void(Done)> act;
        std::string failure;                            // said on A after a failing answer
        std::function<bool(const ReviewDetail&)> went;  // A's detail after a good answer
    };
    // Decline shows its progress on the Accept button too, so both rows name that one. Accept and
    // decline fail with a fixed text of the window's own, while publish and comment pass on what
    // the server said, which is why their failure is the text of the 409 sent below.
    const Row rows[] = {
        {"accept", "pending", "/api/review-requests/{id}/respond", "inbox-accept",
         [&](Done done) { model()->respond(true, std::move(done)); }, "Accept failed — try again.",
         [](const ReviewDetail& d) { return d.request.status == "accepted"; }},
        {"decline", "pending", "/api/review-requests/{id}/respond", "inbox-accept",
         [&](Done done) {
             // Puts the request into the confirming step first, as the user would on the way to
             // declining.
             model()->setConfirmingDecline(true);
             model()->respond(false, std::move(done));
         },
         "Decline failed — try again.", [](const ReviewDetail& d) { return d.request.status == "declined"; }},
        {"publish", "accepted", "/api/review-requests/{id}/review", "inbox-publish",
         [&](Done done) {
             model()->setDraftRating(4);
             model()->setDraftBody("A careful and complete review.");
             model()->publish(std::move(done));
         },
         "Refused for this one",
         [](const ReviewDetail& d) { return d.request.status == "completed" && d.review.has_value(); }},
        {"comment", "completed", "/api/concept-reviews/{id}/comments", "inbox-comment-send",
         [&](Done done) {
             model()->setCommentDraft("Thanks!");
             model()->sendComment(std::move(done));
         },
         "Refused for this one", [](const ReviewDetail& d) { return d.comments && d.comments->size() == 1; }},
    };
    // Every request is made before the window opens, so its list holds them all.
    struct Pair {
        std::string a, c;
    };
    // Four actions, each once with a good and once with a failing answer, make 8 pairs and so 16
    // requests. Each round needs its own pair, because a successful action changes A's status for
    // good. The counter gives the reviews of the completed requests distinct ids.
    std::vector<Pair> pairs;
    int n = 0;
    for (const Row& row : rows) {
        for (int outcome = 0; outcome < 2; ++outcome) {
            Pair pair;
            for (std::string* id : {&pair.a, &pair.c}) {
                std::optional<FakeConceptReview> review;
                if (std::string(row.status) == "completed")
                    review = FakeConceptReview{"rev-" + std::to_string(++n), 4, "Solid."};
                *id = request(row.status, std::string(id == &pair.a ? "A " : "C ") + row.name, review);
            }
            pairs.push_back(pair);
        }
    }
    open();
    // What a request with nothing under way must look like: no visible button turning, accept and
    // decline enabled if they are there at all, and no message. The hidden label's text is checked
    // as well, so A's failure is not merely out of sight. The streamed parts are evaluated only
    // when a check fails, so reading the empty error there does no harm.
    const auto expectIdle = [&](const std::string& what, const std::string& aFailure) {
        SCOPED_TRACE(what);
        QApplication::processEvents();
        for (auto* button : find("inbox-detail")->findChildren<PlatformButton*>())
            EXPECT_FALSE(button->isVisibleTo(view) && button->isBusy()) << button->objectName().toStdString();
        for (const char* name : {"inbox-accept", "inbox-decline"})
            EXPECT_TRUE(!shown(name) || find<QAbstractButton>(name)->isEnabled()) << name;
        EXPECT_FALSE(shown("inbox-detail-message")) << text("inbox-detail-message").toStdString();
        EXPECT_FALSE(model()->errorMessage()) << *model()->errorMessage();
        EXPECT_FALSE(text("inbox-detail-message").contains(QString::fromStdString(aFailure)));
    };
    std::size_t pairIndex = 0;
    for (const Row& row : rows) {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (fails ? ", failing" : ", ok"));
            const auto [a, c] = pairs[pairIndex++];
            const auto posts = [&] {
                const auto log = backend.log();
                return std::count_if(log.begin(), log.end(),
                                     [](const LoggedRequest& r) { return r.method == "POST"; });
            };
            const auto postsBefore = posts();
            openDetail(a);
            // Both kinds of answer wait for release(); they differ in what arrives then, a 409 or
            // the backend's normal result.
            backend.script("POST", row.route,
                           fails ? Answer::error(409, "Refused for this one").held() : Answer::stalled());
            // Set by the action's own callback. It must come even though C is on show when the
            // answer arrives, and it marks the point after which C can be checked for traces of A.
            bool finished = false;
            row.act([&] { finished = true; });
            ASSERT_TRUE(backend.waitForHeld(1));
            QApplication::processEvents();
            EXPECT_TRUE(find<PlatformButton>(row.busy)->isBusy()) << "A's own progress";

            openDetail(c);
            expectIdle("C while A's answer is held", row.failure);
            // Going back to A while its answer is out must bring back its progress, with the
            // button disabled so the action cannot be sent a second time. C is then opened again
            // so that the answer arrives while another request is on show.
            openDetail(a);
            QApplication::processEvents();
            EXPECT_TRUE(find<PlatformButton>(row.busy)->isBusy()) << "A shown again is still under way";
            EXPECT_FALSE(find<QAbstractButton>(row.busy)->isEnabled()) << "not sent twice";
            openDetail(c);

            backend.release();
            ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
            expectIdle("C after A's answer", row.failure);
            EXPECT_EQ(model()->detail()->request.status, row.status) << "C itself is untouched";
            EXPECT_EQ(posts(), postsBefore + 1) << "one action went out, for A";

            // A is opened once more to read the outcome. After a success its freshly loaded detail
            // shows the new state; after a failure the message has been kept for it.
            openDetail(a);
            QApplication::processEvents();
            EXPECT_FALSE(find<PlatformButton>(row.busy)->isBusy());
            if (fails) {
                EXPECT_TRUE(shown("inbox-detail-message")) << "A's failure is read on A";
                EXPECT_EQ(text("inbox-detail-message"), QString::fromStdString(row.failure));
            } else {
                EXPECT_TRUE(row.went(*model()->detail())) << "A's own detail tells what was done";
                EXPECT_FALSE(shown("inbox-detail-message"));
            }
        }
    }
}

// The review (stars and text) and the comment being written belong to the request they were typed
// on. Typed on A, they are not on C: C's fields are empty and its Publish and Send stay off, also
// while A's own publish or comment is under way, and nothing pressed on C sends A's words; back on
// A they are as typed. A's success empties A's draft and leaves the one typed on C meanwhile.
TEST_F(ReviewerInboxViewTest, EachRequestKeepsItsOwnReviewAndCommentDrafts) {
    using Done = ReviewerInboxRequestModel::Done;
    const auto model = [&] { return view->requestModel(); };
    struct Row {
        const char* name;
        const char* button;
        const char* route;
        std::function<void(const QString&)> type;  // through the controls, on the shown request
        std::function<QString()> field;
        std::function<void(Done)> send;  // the shown request's draft
        std::function<std::string(const std::string& request, const std::string& review)> sentTo;
    };
    // Typing goes through the real controls, so the path from widget to draft is covered. Sending
    // goes through the model, which takes a callback for when it is finished. A review is posted
    // under the request's id, a comment under the id of the review.
    const Row rows[] = {
        {"review", "inbox-publish", "/api/review-requests/{id}/review",
         [&](const QString& text) {
             // A review needs a rating as well as text before Publish is enabled; the comment row
             // needs only its text.
             find<QAbstractButton>("inbox-star-4")->click();
             QTest::keyClicks(find<QPlainTextEdit>("inbox-review-text"), text);
         },
         [&] { return find<QPlainTextEdit>("inbox-review-text")->toPlainText(); },
         [&](Done done) { model()->publish(std::move(done)); },
         [](const std::string& request, const std::string&) {
             return "/api/review-requests/" + request + "/review";
         }},
        {"comment", "inbox-comment-send", "/api/concept-reviews/{id}/comments",
         [&](const QString& text) { QTest::keyClicks(find<QLineEdit>("inbox-comment-field"), text); },
         [&] { return find<QLineEdit>("inbox-comment-field")->text(); },
         [&](Done done) { model()->sendComment(std::move(done)); },
         [](const std::string&, const std::string& review) {
             return "/api/concept-reviews/" + review + "/comments";
         }},
    };
    // Accepted requests with a review show both the editor and the discussion.
    struct Pair {
        std::string a, c;
    };
    // The review ids are built from the side and the row's name, such as rev-a-comment, so the
    // address a comment must go to can be worked out again below.
    std::vector<Pair> pairs;
    for (const Row& row : rows) {
        Pair pair;
        for (std::string* id : {&pair.a, &pair.c}) {
            const bool isA = id == &pair.a;
            *id = request("accepted", std::string(isA ? "A " : "C ") + row.name,
                          FakeConceptReview{std::string(isA ? "rev-a-" : "rev-c-") + row.name, 4, "Solid."});
        }
        pairs.push_back(pair);
    }
    open();
    const auto posts = [&] {
        std::vector<LoggedRequest> out;
        for (const auto& r : backend.log())
            if (r.method == "POST") out.push_back(r);
        return out;
    };
    std::size_t pairIndex = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto [a, c] = pairs[pairIndex++];
        const std::string aReview = std::string("rev-a-") + row.name;
        const QString aText = QStringLiteral("Words for A's %1: the plates are right.").arg(row.name);
        const QString cText = QStringLiteral("C's own %1, typed while A's went out.").arg(row.name);
        const auto button = [&] { return find<PlatformButton>(row.button); };
        // Looks at both the review and the comment controls, whichever of them the row types into.
        // An untouched request has empty fields, no star filled, a counter at 0, and both send
        // buttons off.
        const auto cShowsNothingOfA = [&](const char* when) {
            SCOPED_TRACE(when);
            QApplication::processEvents();
            ASSERT_EQ(model()->detail()->request.id, c);
            EXPECT_TRUE(shown("inbox-editor"));
            EXPECT_TRUE(shown("inbox-discussion"));
            EXPECT_EQ(find<QPlainTextEdit>("inbox-review-text")->toPlainText(), "");
            EXPECT_EQ(find<QLineEdit>("inbox-comment-field")->text(), "");
            for (int n = 1; n <= 5; ++n)
                EXPECT_FALSE(
                    static_cast<StarButton*>(find<QAbstractButton>(QStringLiteral("inbox-star-%1").arg(n)))
                        ->isFilled())
                    << n;
            EXPECT_EQ(text("inbox-review-counter"), "0 chars — at least 20");
            EXPECT_FALSE(find<QAbstractButton>("inbox-publish")->isEnabled());
            EXPECT_FALSE(find<QAbstractButton>("inbox-comment-send")->isEnabled());
            EXPECT_FALSE(button()->isBusy()) << "A's progress is A's";
        };
        // Everything C offers to send, pressed: nothing starts.
        const auto pressEverythingOnC = [&] {
            find<QAbstractButton>("inbox-publish")->click();
            find<QAbstractButton>("inbox-comment-send")->click();
            QTest::keyClick(find<QLineEdit>("inbox-comment-field"), Qt::Key_Return);
            model()->publish();
            model()->sendComment();
            EXPECT_FALSE(model()->publishing());
            EXPECT_FALSE(model()->commentSending());
            QApplication::processEvents();
        };
        // The backend's log runs through both rows, so the posts are counted from here and
        // compared as a difference.
        const std::size_t postsBefore = posts().size();

        openDetail(a);
        row.type(aText);
        ASSERT_EQ(row.field(), aText);
        ASSERT_TRUE(find<QAbstractButton>(row.button)->isEnabled()) << "A's draft can go";

        openDetail(c);
        cShowsNothingOfA("C opened after typing on A");
        pressEverythingOnC();
        settle(pool);
        EXPECT_EQ(posts().size(), postsBefore) << "nothing was sent from C";

        openDetail(a);
        QApplication::processEvents();
        EXPECT_EQ(row.field(), aText) << "back on A, its draft is there";
        if (std::string(row.name) == "review") {
            EXPECT_TRUE(static_cast<StarButton*>(find<QAbstractButton>("inbox-star-4"))->isFilled());
        }
        EXPECT_TRUE(find<QAbstractButton>(row.button)->isEnabled());

        // A's own action, held: C opened meanwhile still shows nothing of A and sends nothing.
        backend.script("POST", row.route, Answer::stalled());
        bool finished = false;
        row.send([&] { finished = true; });
        ASSERT_TRUE(backend.waitForHeld(1));
        openDetail(c);
        cShowsNothingOfA("C opened while A's answer is held");
        pressEverythingOnC();
        EXPECT_EQ(posts().size(), postsBefore + 1) << "only A's went out";
        // C gets a draft of its own while A's answer is still out. When that answer comes,
        // clearing whatever the controls show at the moment would wipe C's words, and this text is
        // there to reveal it.
        row.type(cText);
        ASSERT_EQ(row.field(), cText);

        backend.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kAnswerWait));
        QApplication::processEvents();
        EXPECT_EQ(row.field(), cText) << "A's success leaves C's draft";
        const auto sent = posts();
        ASSERT_EQ(sent.size(), postsBefore + 1);
        EXPECT_EQ(sent.back().path, row.sentTo(a, aReview));
        EXPECT_EQ(Json::parse(sent.back().body)["body"], aText.toStdString());
        // Goes through the whole log, earlier rows included: A's words may appear in the last post
        // and in no other.
        for (const auto& post : sent)
            EXPECT_EQ(post.body.find(aText.toStdString()) != std::string::npos,
                      post.index == sent.back().index)
                << "A's words went out once, for A: " << post.path;

        // field() finds the control by name even when its section is hidden, so this also works
        // for the review, where A is completed by now and no longer shows the editor.
        openDetail(a);
        QApplication::processEvents();
        EXPECT_EQ(row.field(), "") << "A's success emptied A's draft";
        openDetail(c);
        QApplication::processEvents();
        EXPECT_EQ(row.field(), cText) << "and only A's";
    }
}

// The discussion shows the shown request's comments only: a request that gains its review after
// another request's discussion was on show starts with its own, empty one.
TEST_F(ReviewerInboxViewTest, AReviewJustPublishedShowsItsOwnDiscussion) {
    // Built by hand because request() has no parameter for comments.
    FakeReviewRequest q;
    q.authorEmail = "ann@x.io";
    q.reviewerUserId = rita;
    q.conceptTitle = "Discussed";
    q.conceptBody = "b";
    q.status = "completed";
    q.review = FakeConceptReview{"rev-d", 4, "Solid."};
    q.comments.push_back({"c1", "Only about the discussed one", "Ann Lee", false});
    const std::string discussed = backend.addReviewRequest(q);
    const std::string writing = request("accepted", "Writing");
    open();
    // Counts the rows that are visible, since a hidden or outdated row may still be among the
    // window's children.
    const auto commentRows = [&] {
        int n = 0;
        for (auto* row : view->findChildren<QWidget*>("inbox-comment")) n += row->isVisibleTo(view) ? 1 : 0;
        return n;
    };
    openDetail(discussed);
    ASSERT_EQ(commentRows(), 1);
    openDetail(writing);
    view->requestModel()->setDraftRating(4);
    view->requestModel()->setDraftBody("A careful and complete review.");
    find<QAbstractButton>("inbox-publish")->click();
    // Waits for the review to appear in the detail and not just for the publish to end, because
    // the discussion is shown only for a request that has a review.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view->requestModel()->publishing() && view->requestModel()->detail()->review; },
        kAnswerWait));
    QApplication::processEvents();
    ASSERT_TRUE(shown("inbox-discussion"));
    EXPECT_EQ(commentRows(), 0) << "none of the other request's comments";
    EXPECT_TRUE(shown("inbox-comments-empty"));
}

// A picked request whose detail failed keeps saying so, with Retry, after the list reloads: the
// pane shows loading only while a load of that request runs.
TEST_F(ReviewerInboxViewTest, AFailedRequestReadsLoadingOnlyWhileItLoads) {
    const std::string a = request("pending", "Alpha");
    open();
    backend.script("GET", "/api/review-requests/{id}/detail", Answer::error(500, "down"));
    view->requestModel()->open(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->requestModel()->detailLoading(); }, 10000));
    // The three signs of a failed request, checked together after each step: the message, no
    // spinner, and Retry on offer.
    const auto failedShown = [&](const char* when) {
        SCOPED_TRACE(when);
        QApplication::processEvents();
        EXPECT_EQ(text("inbox-message-text"), "Couldn't load this request — will retry.");
        EXPECT_FALSE(shown("inbox-request-spinner"));
        EXPECT_TRUE(shown("inbox-retry"));
    };
    failedShown("after the failed load");
    // The reload concerns the list alone. It succeeds here, and its success must not turn the pane
    // back to loading.
    bool reloaded = false;
    view->listModel()->loadInbox([&] { reloaded = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded; }, 10000));
    failedShown("after the list's reload");

    // The poll's retry is a load: its spinner turns until it ends.
    backend.script("GET", "/api/review-requests/{id}/detail", Answer::error(500, "down").held());
    // Failing does not stop the poll: one period later the request is asked for again. The answer
    // is held so the spinner can be seen, and then fails like the first.
    timers.advance(ReviewerInboxRequestModel::kDetailPeriod);
    ASSERT_TRUE(backend.waitForHeld(1));
    QApplication::processEvents();
    EXPECT_TRUE(shown("inbox-request-spinner")) << "a load runs";
    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->requestModel()->detailLoading(); }, 10000));
    failedShown("after the retry failed");
}

// Goes through what the right pane says while no detail is on show: the hint when nothing is
// picked, with nothing to retry, and then the error of a picked request.
TEST_F(ReviewerInboxViewTest, RightPaneShowsHintOrErrorWithRetry) {
    const std::string a = request("pending", "A");
    open();
    EXPECT_EQ(text("inbox-message-text"), "Pick a request on the left.");
    EXPECT_FALSE(shown("inbox-retry"));
    // A failed detail: a message, no detail.
    backend.script("GET", "/api/review-requests/{id}/detail", Answer::error(500, "down"));
    view->requestModel()->open(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->requestModel()->errorMessage().has_value(); }, 10000));
    ASSERT_FALSE(view->requestModel()->detail());
    // The picked request's failure is said whichever tab is shown, its own rows or none.
    for (const char* tab : {"todo", "done"}) {
        clickTab(tab);
        EXPECT_EQ(text("inbox-message-text"), QString::fromStdString(*view->requestModel()->errorMessage()))
            << tab;
        EXPECT_TRUE(shown("inbox-retry")) << tab;
    }
    // Retry reloads the inbox as well as the request, hence four more list requests.
    const std::size_t before = inboxRequests();
    find<QAbstractButton>("inbox-retry")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inboxRequests() == before + 4; }, 10000));
}

TEST_F(ReviewerInboxViewTest, SectionsFollowTheViewerAndTheStatus) {
    request("pending");
    open();
    struct Case {
        const char* name;
        const char* status;
        std::optional<bool> isReviewer;
        bool review;
        bool actions, editor, reviewCard, mine;
    };
    // The columns after the name are the input: status, viewer and whether there is a review. The
    // last four are the sections expected. Actions need a pending request and the editor an
    // accepted one, and both need the viewer to be the reviewer. The review card needs only a
    // review. A missing viewer counts as not the reviewer, and "Pending" with a capital matches no
    // status.
    const Case cases[] = {
        {"pending, reviewer", "pending", true, false, true, false, false, false},
        {"pending, other viewer", "pending", false, false, false, false, false, false},
        {"pending, no viewer", "pending", std::nullopt, false, false, false, false, false},
        {"accepted, reviewer", "accepted", true, false, false, true, false, false},
        {"accepted with review, reviewer", "accepted", true, true, false, true, true, true},
        {"accepted with review, no viewer", "accepted", std::nullopt, true, false, false, true, false},
        {"completed, reviewer", "completed", true, true, false, false, true, true},
        {"other letter case", "Pending", true, false, false, false, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json detail = detailJson(c.status, c.isReviewer);
        detail["request"]["id"] = "r" + std::to_string(++n);
        if (c.review) detail["review"] = Json{{"id", "v1"}, {"rating", 4}, {"body", "Solid."}};
        showDetail(detail);
        EXPECT_EQ(shown("inbox-actions"), c.actions);
        EXPECT_EQ(shown("inbox-editor"), c.editor);
        EXPECT_EQ(shown("inbox-review-card"), c.reviewCard);
        // The discussion has no column of its own, as it comes and goes with the review card.
        EXPECT_EQ(shown("inbox-discussion"), c.reviewCard);
        EXPECT_EQ(shown("inbox-review-mine"), c.mine);
        EXPECT_TRUE(shown("inbox-concept-card"));
    }
}

// Two details in a row, the first nearly complete and the second with pieces missing, check what
// the header puts in place of each piece and what it leaves out.
TEST_F(ReviewerInboxViewTest, HeaderNoteAndMetaPieces) {
    request("pending");
    open();
    Json detail = detailJson("pending", true);
    // Seven domains are sent and five chips appear, a to e in order of arrival, with the dash in
    // the first turned into a space.
    detail["request"]["conceptDomains"] = {"machine-learning", "b", "c", "d", "e", "f", "g"};
    detail["request"]["authorNote"] = "";
    detail["request"]["lifecycleLabel"] = "<b>Waiting</b> on you";
    showDetail(detail);
    EXPECT_FALSE(shown("inbox-note-card")) << "an empty note shows no card";
    const auto chips = view->findChildren<QLabel*>("inbox-domain-chip");
    ASSERT_EQ(chips.size(), 5);
    EXPECT_EQ(chips[0]->text(), "machine learning");
    EXPECT_EQ(chips[4]->text(), "e");
    EXPECT_EQ(text("inbox-detail-chip"), "NEW");
    EXPECT_EQ(text("inbox-detail-lifecycle"), "<b>Waiting</b> on you");
    // The label holds markup sent by the server. Checking the text alone would not show whether Qt
    // renders it; the plain format is what makes the tags appear as characters.
    EXPECT_EQ(find<QLabel>("inbox-detail-lifecycle")->textFormat(), Qt::PlainText);
    EXPECT_EQ(text("inbox-detail-author"), "by Ann Lee");
    EXPECT_EQ(text("inbox-detail-date"), "· 3/1/25");
    EXPECT_EQ(text("inbox-detail-price"), "· $12.50");

    detail["request"]["id"] = "r2";
    // A single blank is not an empty note: the card goes away for "" only, and the blank is shown
    // as it was sent.
    detail["request"]["authorNote"] = " ";
    detail["request"].erase("authorName");
    detail["request"].erase("priceCents");
    detail["request"]["createdAt"] = "yesterday";
    showDetail(detail);
    EXPECT_TRUE(shown("inbox-note-card")) << "a note of one blank shows";
    EXPECT_EQ(find<QTextEdit>("inbox-note-text")->toPlainText(), " ");
    EXPECT_EQ(text("inbox-detail-author"), "by an author");
    // The label must be absent, not just hidden, so the header of the second request was built
    // anew and not filled over the first.
    EXPECT_FALSE(find("inbox-detail-date")) << "an unreadable date is left out";
    EXPECT_EQ(text("inbox-detail-price"), "· $7.99");
}

// Follows a decline from the first click to the declined state, with the answer held in between to
// look at the buttons.
TEST_F(ReviewerInboxViewTest, DeclineTakesTwoStepsAndRespondingDisablesTheActions) {
    const std::string a = request("pending");
    open();
    openDetail(a);
    ASSERT_TRUE(shown("inbox-decline"));
    EXPECT_FALSE(shown("inbox-decline-notice"));
    find<QAbstractButton>("inbox-decline")->click();
    QApplication::processEvents();
    EXPECT_TRUE(backend.requests("POST", "/api/review-requests/" + a + "/respond").empty())
        << "the first step sends nothing";
    EXPECT_FALSE(shown("inbox-decline"));
    ASSERT_TRUE(shown("inbox-really-decline"));
    EXPECT_EQ(find<PlatformButton>("inbox-really-decline")->role(), PlatformButton::Role::destructive);
    EXPECT_EQ(text("inbox-decline-notice"), "Declining returns the author's $7.99 automatically.");
    // With the answer held, the state between click and result stays put. Progress turns on the
    // Accept button even though it is a decline, and both buttons are off so no second answer can
    // be sent.
    backend.script("POST", "/api/review-requests/{id}/respond", Answer::stalled());
    find<QAbstractButton>("inbox-really-decline")->click();
    ASSERT_TRUE(backend.waitForHeld(1));
    EXPECT_TRUE(find<PlatformButton>("inbox-accept")->isBusy());
    for (const char* name : {"inbox-accept", "inbox-really-decline"})
        EXPECT_FALSE(find<QAbstractButton>(name)->isEnabled()) << name;
    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->requestModel()->responding(); }, 10000));
    const auto sent = backend.requests("POST", "/api/review-requests/" + a + "/respond");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find("false"), std::string::npos);
    // The end of the sending and the new status are waited for separately, since the status comes
    // from the detail and may arrive after responding() has ended.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->requestModel()->detail()->request.status == "declined"; }, 10000));
    EXPECT_FALSE(shown("inbox-actions"));
    EXPECT_EQ(text("inbox-detail-chip"), "DECLINED");
}

// The counter and the rule for publishing measure different things: the counter takes the text as
// typed, the rule takes it without the blanks around it.
TEST_F(ReviewerInboxViewTest, EditorCountsAsTypedButPublishNeedsTheRules) {
    const std::string a = request("accepted");
    open();
    openDetail(a);
    ASSERT_TRUE(shown("inbox-editor"));
    auto* draft = find<QPlainTextEdit>("inbox-review-text");
    auto* publish = find<QAbstractButton>("inbox-publish");
    EXPECT_EQ(draft->placeholderText(), "What's right, what's wrong, what to verify…");
    // Six blanks and 19 letters: the counter says 25, past the 20 it asks for, but 19 remain after
    // trimming. The rating is given next, so that the length is the one thing keeping Publish off.
    // Exactly 20 letters are then enough.
    QTest::keyClicks(draft, QStringLiteral("      ") + QString(19, QLatin1Char('x')));
    EXPECT_EQ(text("inbox-review-counter"), "25 chars — at least 20");
    find<QAbstractButton>("inbox-star-3")->click();
    EXPECT_FALSE(publish->isEnabled()) << "19 after trimming";
    draft->clear();
    QTest::keyClicks(draft, QString(20, QLatin1Char('y')));
    EXPECT_EQ(text("inbox-review-counter"), "20 chars — at least 20");
    EXPECT_TRUE(publish->isEnabled());
    // The stars: filled up to the rating, named for assistive technology.
    for (int n = 1; n <= 5; ++n) {
        auto* star = static_cast<StarButton*>(find<QAbstractButton>(QStringLiteral("inbox-star-%1").arg(n)));
        EXPECT_EQ(star->isFilled(), n <= 3) << n;
        EXPECT_EQ(star->accessibleName(), ReviewRequestDetailPane::starName(n));
    }
    EXPECT_EQ(ReviewRequestDetailPane::starName(1), "1 star");
    EXPECT_EQ(ReviewRequestDetailPane::starName(5), "5 stars");
    // Enough text but no rating: still disabled.
    view->requestModel()->setDraftRating(0);
    // A rating of 0 stands for none given; the text alone does not enable Publish.
    EXPECT_FALSE(publish->isEnabled());
    view->requestModel()->setDraftRating(2);
    publish->click();
    // Waits for the request to reach the backend first and for the end of publishing second, so
    // the second wait cannot pass before anything was sent.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !backend.requests("POST", "/api/review-requests/" + a + "/review").empty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->requestModel()->publishing(); }, 10000));
    EXPECT_EQ(draft->toPlainText(), "") << "published: the editor is emptied by the model";
}

// The opened request always shows five signs, filled up to the rating and empty after it, unlike
// the list's rows, which show the filled ones alone. Values below 0 count as 0 and values above 5
// as 5, down to the smallest 64-bit number.
TEST_F(ReviewerInboxViewTest, ReviewCardStarsAreClamped) {
    request("completed");
    open();
    const std::vector<std::pair<std::int64_t, const char*>> table = {
        {0, "☆☆☆☆☆"}, {3, "★★★☆☆"},          {-2, "☆☆☆☆☆"},
        {9, "★★★★★"}, {1000000000, "★★★★★"}, {std::numeric_limits<std::int64_t>::min(), "☆☆☆☆☆"},
    };
    int n = 0;
    for (const auto& [rating, stars] : table) {
        Json detail = detailJson("completed", true);
        detail["request"]["id"] = "r" + std::to_string(++n);
        detail["review"] = Json{{"id", "v1"}, {"rating", rating}};
        showDetail(detail);
        EXPECT_EQ(text("inbox-review-stars"), QString::fromUtf8(stars)) << rating;
        EXPECT_FALSE(shown("inbox-review-body")) << "no body, no text";
    }
}

// Walks through three details: a review with no comments, comments with and without names, and a
// detail that names the reviewer.
TEST_F(ReviewerInboxViewTest, CommentNamesColoursAndTheEmptyDiscussion) {
    request("completed");
    open();
    Json detail = detailJson("completed", true);
    detail["review"] = Json{{"id", "v1"}, {"rating", 4}, {"body", "Fine."}};
    detail["comments"] = Json::array();
    showDetail(detail);
    EXPECT_TRUE(shown("inbox-comments-empty"));
    EXPECT_EQ(text("inbox-comments-empty"),
              "No comments yet — the author can ask follow-ups here and on the site.");
    EXPECT_TRUE(shown("inbox-comment-field"));
    EXPECT_EQ(find<QLineEdit>("inbox-comment-field")->placeholderText(), "Write a comment…");
    // Return on an empty field asks the model, which sends nothing.
    QTest::keyClick(find<QLineEdit>("inbox-comment-field"), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(backend.requests("POST", "/api/reviews/v1/comments").empty());

    detail["request"]["id"] = "r2";
    // The first comment is the reviewer's but neither it nor the detail has a name, so it reads
    // "Reviewer"; the second has nothing to go by and reads "Author"; the third has a name. Of the
    // three dates one is readable, one is not and one is missing, which leaves a single date
    // label.
    detail["comments"] = {
        Json{{"id", "c1"}, {"body", "Thanks"}, {"byReviewer", true}, {"createdAt", "2025-03-01T09:30:00Z"}},
        Json{{"id", "c2"}, {"body", "Why?"}, {"createdAt", "not a date"}},
        Json{{"id", "c3"}, {"body", "<i>x</i>"}, {"authorName", "Ann"}, {"byReviewer", false}},
    };
    showDetail(detail);
    EXPECT_FALSE(shown("inbox-comments-empty"));
    const auto names = view->findChildren<QLabel*>("inbox-comment-name");
    ASSERT_EQ(names.size(), 3);
    const std::pair<const char*, const char*> expected[] = {
        {"Reviewer", "AccentBlue"}, {"Author", "TextSecondary"}, {"Ann", "TextSecondary"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(names[i]->text(), expected[i].first) << i;
        // The label keeps the name of its theme colour in a property, so the test compares names
        // and not colour values that depend on the appearance.
        EXPECT_EQ(names[i]->property("themeColor").toString(), expected[i].second) << i;
    }
    EXPECT_EQ(view->findChildren<QLabel*>("inbox-comment-date").size(), 1) << "only the readable date";
    const auto bodies = view->findChildren<QTextEdit*>("inbox-comment-body");
    ASSERT_EQ(bodies.size(), 3);
    // Markup in a comment comes out as the characters that were sent.
    EXPECT_EQ(bodies[2]->toPlainText(), "<i>x</i>");

    // The reviewer's own name when the detail names the reviewer.
    detail["request"]["id"] = "r3";
    detail["reviewer"] = Json{{"displayName", "Dr. Rita"}};
    showDetail(detail);
    EXPECT_EQ(view->findChildren<QLabel*>("inbox-comment-name")[0]->text(), "Dr. Rita");
}

// The served detail never changes, so the poll brings the same data again. The row counter and the
// header's address are taken before it, and both must be the same afterwards. Rebuilding would
// show as new rows or a different header widget.
TEST_F(ReviewerInboxViewTest, AnUnchangedPollRebuildsNothing) {
    const std::string a = request("completed");
    open();
    Json detail = detailJson("completed", true);
    // The detail takes the id of a request the backend really holds, and detailRequests() below
    // counts the loads for that id.
    detail["request"]["id"] = a;
    detail["review"] = Json{{"id", "v1"}, {"rating", 4}};
    detail["comments"] = {Json{{"id", "c1"}, {"body", "Hi"}}};
    showDetail(detail);
    auto* pane = find<ReviewRequestDetailPane>("inbox-detail");
    QWidget* header = find("inbox-header");
    const int built = pane->commentRowsBuilt();
    timers.advance(std::chrono::seconds(8));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return detailRequests(a) >= 2 && !view->requestModel()->detailLoading(); }, 10000));
    EXPECT_EQ(pane->commentRowsBuilt(), built);
    EXPECT_EQ(find("inbox-header"), header);
}

// Both polls belong to the window. After closing, time moves on by two minutes without a single
// request; a reopened window makes new models, loads once, and has nothing selected.
TEST_F(ReviewerInboxViewTest, ClosingStopsBothPollsAndReopeningStartsOver) {
    const std::string a = request("pending");
    open();
    openDetail(a);
    view->close();
    QApplication::processEvents();
    const std::size_t inbox = inboxRequests(), detail = detailRequests(a);
    timers.advance(std::chrono::minutes(2));
    QApplication::processEvents();
    EXPECT_EQ(inboxRequests(), inbox);
    EXPECT_EQ(detailRequests(a), detail);
    // Deleting on close happens later from the event loop, so the pointer is waited for. open()
    // comes after that, as it stores the new window in the same pointer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isNull(); }, 10000)) << "closing deletes the window";
    open();
    EXPECT_EQ(modelsMade, 2);
    EXPECT_EQ(inboxRequests(), inbox + 4);
    EXPECT_FALSE(view->requestModel()->selectedId()) << "a new model";
    // Activation refreshes the open window's inbox.
    emit events.didBecomeActive();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inboxRequests() == inbox + 8; }, 10000));
}

// The id comes from the server and becomes part of an address. The button keeps its text for each
// id, but a click opens a page only when the id is plain; separators, a query, a blank or a
// percent sign open nothing.
TEST_F(ReviewerInboxViewTest, ThePublicPageTakesOnlyAPlainId) {
    request("pending");
    open();
    const std::vector<std::pair<std::string, std::optional<std::string>>> table = {
        {"abc-123", "https://site.example/reviews/abc-123"},
        {"../admin", std::nullopt},
        {"a/b", std::nullopt},
        {"x?y=1", std::nullopt},
        {"a b", std::nullopt},
        {"%2e%2e", std::nullopt},
    };
    for (const auto& [id, address] : table) {
        Json detail = detailJson("pending", true);
        detail["request"]["id"] = id;
        // Drops the address recorded for the id before, so the check sees this click alone.
        opener->forget();
        serveDetail(detail);
        view->requestModel()->open(id);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return view->requestModel()->detail() && view->requestModel()->detail()->request.id == id;
            },
            10000))
            << id;
        EXPECT_EQ(find<PlatformButton>("inbox-open-page")->text(), "Open on site.example");
        find<QAbstractButton>("inbox-open-page")->click();
        if (address) {
            EXPECT_EQ(opener->opened(), std::vector<std::string>{*address}) << id;
        } else {
            EXPECT_TRUE(opener->opened().empty()) << id;
        }
    }
}

// Very large or strange values must neither be cut nor stretch the window: a concept of one
// mebibyte, a domain made of markup and ten kibibytes of letters, a huge negative price, and a
// thousand comments.
TEST_F(ReviewerInboxViewTest, OddServerValuesAreShownWhole) {
    request("completed");
    open();
    Json detail = detailJson("completed", true);
    std::string body;
    while (body.size() < (1u << 20)) body += "plates drift ";
    // The loop passes the size by up to one phrase, so the text is trimmed to exactly 1048576
    // bytes. It is plain ASCII, so that is also the number of characters the text field must
    // return.
    body.resize(1u << 20);
    detail["request"]["conceptBody"] = body;
    const std::string domain = "<h1 style='color:red'>Big</h1>" + std::string(10 * 1024, 'd');
    detail["request"]["conceptDomains"] = {domain};
    detail["request"]["priceCents"] = -999999999999;
    detail["review"] = Json{{"id", "v1"}, {"rating", 5}};
    Json comments = Json::array();
    for (int i = 0; i < 1000; ++i)
        comments.push_back(Json{{"id", "c" + std::to_string(i)}, {"body", "comment"}});
    detail["comments"] = comments;
    showDetail(detail);
    EXPECT_EQ(find<QTextEdit>("inbox-concept-body")->toPlainText().size(), 1 << 20) << "nothing is cut";
    EXPECT_EQ(view->findChildren<QWidget*>("inbox-comment").size(), 1000);
    EXPECT_EQ(text("inbox-detail-price"), "· $-9999999999.99");
    // The long domain keeps its chip inside the pane.
    auto* chip = find<QLabel>("inbox-domain-chip");
    // 420 is the smallest width the request pane is given, so a chip that wants less fits at any
    // position of the splitter. The full text is moved to the tooltip, of which the first 2000
    // characters are expected, with the markup as plain characters.
    EXPECT_LT(chip->sizeHint().width(), 420);
    EXPECT_EQ(test::shownToolTip(chip->toolTip()).toStdString(), domain.substr(0, 2000)) << "shown as sent";
    EXPECT_LE(view->width(), 860) << "the window keeps its width";
}

// Everything of the opened request stays inside the pane, which stays inside the window: after
// Accept at the larger text scale (the status row's "Open on …", the editor's "Publish review"),
// and with an author's name, a title, a note, a stage label and a comment's name of 150
// characters without a break.
TEST_F(ReviewerInboxViewTest, LongTextsAndLargeTextStayInsideThePane) {
    // Measures right edges in the coordinates of the scroll area's viewport, the part of the pane
    // one can see. Hidden widgets are passed over, and so are those without an object name, since
    // a failure could not say which one it was.
    const auto expectInside = [&](const std::string& what) {
        SCOPED_TRACE(what);
        QApplication::processEvents();
        auto* scroll = find<QScrollArea>("inbox-detail-scroll");
        QWidget* pane = find("inbox-detail");
        ASSERT_TRUE(scroll && pane);
        const int room = scroll->viewport()->width();
        EXPECT_LE(pane->width(), room) << "the pane is wider than its place";
        for (QWidget* w : pane->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(pane) || w->objectName().isEmpty()) continue;
            const int right = w->mapTo(scroll->viewport(), QPoint(w->width(), 0)).x();
            EXPECT_LE(right, room) << w->objectName().toStdString() << " runs past the right edge";
        }
        // (At a large text scale the window is as wide as the tabs' line beside the request pane.)
        EXPECT_LE(view->width(), std::max(860, view->minimumWidth())) << "the window keeps its width";
    };
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        design->accessibility().setTextScale(scale);
        // A new request for each scale, made before the window opens so that the list holds it.
        // The first round accepts its own, so the second needs another that is still pending.
        const std::string a = request("pending", "Why do tectonic plates move at all?");
        open();
        openDetail(a);
        find<QAbstractButton>("inbox-accept")->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The detail is read anew on every try, since the accept replaces it while the
                // test waits.
                const auto& detail = view->requestModel()->detail();
                return detail && detail->request.status == "accepted" && !view->requestModel()->responding();
            },
            10000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return shown("inbox-publish") && shown("inbox-open-page"); }, 10000));
        expectInside("after Accept");
        grabInBothAppearances(*design, view, QStringLiteral("reviewer-inbox-after-accept-%1").arg(scale));
        delete view.data();
    }
    // (The served detail answers for every request from here on.)
    const std::string unbroken(150, 'W');
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        design->accessibility().setTextScale(scale);
        open();
        Json detail = detailJson("accepted", true);
        // Gives long-10 and long-15, so the two rounds open different requests.
        detail["request"]["id"] = "long-" + std::to_string(static_cast<int>(scale * 10));
        detail["request"]["authorName"] = unbroken;
        detail["request"]["conceptTitle"] = unbroken;
        detail["request"]["authorNote"] = unbroken;
        detail["request"]["lifecycleLabel"] = "Waiting for your review " + unbroken;
        detail["review"] = Json{{"id", "v1"}, {"rating", 4}, {"body", unbroken}};
        detail["comments"] = {Json{{"id", "c1"}, {"body", unbroken}, {"authorName", unbroken}}};
        showDetail(detail);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("inbox-comment-name"); }, 10000));
        // The accessible name has to carry the whole author line, whatever the label has room to
        // show.
        ASSERT_EQ(find<QLabel>("inbox-detail-author")->accessibleName().toStdString(), "by " + unbroken);
        expectInside("long texts without a break");
        grabInBothAppearances(*design, view, QStringLiteral("reviewer-inbox-long-texts-%1").arg(scale));
        delete view.data();
    }
}

TEST_F(ReviewerInboxViewTest, MinimumSizeAndPaneLimits) {
    request("pending");
    open();
    // At least 700 wide, and wide enough for the tabs' line beside the request pane.
    const int tabs = find("inbox-tabs")->sizeHint().width();
    auto* split = find<QSplitter>("inbox-split");
    ASSERT_TRUE(split);
    EXPECT_EQ(view->minimumSize(),
              QSize(std::max(700, std::max(250, tabs) + 420 + split->handleWidth()), 560));
    EXPECT_EQ(split->widget(0)->minimumWidth(), std::max(250, tabs));
    EXPECT_EQ(split->widget(0)->maximumWidth(), 340);
    EXPECT_GE(split->widget(1)->minimumWidth(), 420);
    // Asks for far more than the pane may have, and further down for far less; the splitter has to
    // stop at the limits both times.
    split->setSizes({1000, 10});
    QApplication::processEvents();
    EXPECT_EQ(split->widget(0)->width(), 340);
    EXPECT_GE(split->widget(1)->width(), 420);
    split->setSizes({10, 1000});
    QApplication::processEvents();
    EXPECT_EQ(split->widget(0)->width(), std::max(250, tabs));
    // Qt holds a resize to the minimum size, so asking for 300 by 200 must leave the window
    // exactly there.
    view->resize(300, 200);
    EXPECT_EQ(view->size(), view->minimumSize()) << "never smaller than its minimum";
}

// Pictures to look at: light and dark, at text scale 1.0 and 1.5.
class ReviewerInboxPictures : public ReviewerInboxViewTest, public ::testing::WithParamInterface<double> {};

// Brings the window into four states worth looking at and takes a picture of each in both
// appearances. Apart from the waits, the one thing checked is that two pictures were made each
// time.
TEST_P(ReviewerInboxPictures, AcceptedWithReviewAndPendingInConfirmation) {
    design->accessibility().setTextScale(GetParam());
    const std::string scale = GetParam() > 1.0 ? "1.5" : "1.0";
    // Kept for the last part, which opens a request that differs from both of the served ones and
    // so has to load.
    std::string firstPending;
    for (int i = 0; i < 3; ++i) {
        const std::string id = request(
            "pending", "Why do tectonic plates move at all, and what drives them " + std::to_string(i));
        if (firstPending.empty()) firstPending = id;
    }
    const std::string accepted = request("accepted", "Photosynthesis in two steps");
    open();
    Json detail = detailJson("accepted", true);
    detail["request"]["id"] = accepted;
    detail["request"]["conceptDomains"] = {"plant-biology", "chemistry"};
    detail["request"]["authorNote"] = "Please check the light-dependent part.";
    detail["request"]["lifecycleLabel"] = "Review published";
    detail["review"] = Json{
        {"id", "v1"}, {"rating", 4}, {"body", "Clear and mostly right; the Calvin cycle needs a sentence."}};
    detail["reviewer"] = Json{{"displayName", "Dr. Rita"}};
    detail["comments"] = {Json{{"id", "c1"},
                               {"body", "Which sentence?"},
                               {"authorName", "Ann Lee"},
                               {"createdAt", "2025-03-02T10:00:00Z"}},
                          Json{{"id", "c2"}, {"body", "The one on NADPH."}, {"byReviewer", true}}};
    // The accepted request is on the "Writing" tab, so its row is visible in the picture, and the
    // click on row 0 marks it as selected beside its opened detail.
    clickTab("writing");
    showDetail(detail);
    clickRow(0);
    QApplication::processEvents();
    auto pictures =
        grabInBothAppearances(*design, view, QString::fromStdString("reviewer-inbox-accepted-" + scale));
    EXPECT_EQ(pictures.paths.size(), 2u);

    Json pending = detailJson("pending", true);
    pending["request"]["id"] = "p1";
    pending["request"]["conceptTitle"] = "Why do tectonic plates move at all?";
    showDetail(pending);
    // Set through the model, so the picture shows the confirmation step without anything being
    // sent.
    view->requestModel()->setConfirmingDecline(true);
    QApplication::processEvents();
    pictures =
        grabInBothAppearances(*design, view, QString::fromStdString("reviewer-inbox-decline-" + scale));
    EXPECT_EQ(pictures.paths.size(), 2u);

    // Another request picked: its loading, then its failure with Retry.
    backend.script("GET", "/api/review-requests/{id}/detail", Answer::error(500, "down").held());
    view->requestModel()->open(firstPending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 10000));
    QApplication::processEvents();
    pictures = grabInBothAppearances(*design, view,
                                     QString::fromStdString("reviewer-inbox-picked-loading-" + scale));
    EXPECT_EQ(pictures.paths.size(), 2u);
    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->requestModel()->detailLoading(); }, 10000));
    QApplication::processEvents();
    pictures =
        grabInBothAppearances(*design, view, QString::fromStdString("reviewer-inbox-picked-failed-" + scale));
    EXPECT_EQ(pictures.paths.size(), 2u);
}

// Each scale is a test of its own with a fresh fixture, and the scale in the picture's name keeps
// the second run from overwriting the first.
INSTANTIATE_TEST_SUITE_P(Scales, ReviewerInboxPictures, ::testing::Values(1.0, 1.5));

}  // namespace
}  // namespace kelvra::test
