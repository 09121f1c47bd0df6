// The creator profile window, offscreen, over the real backend client against the fake backend:
// which of its three states shows while handles change and answers come late, fail or never
// come; the header, courses and reviews it builds from an answer; the course links; bad answers.

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTest>
#include <QThreadPool>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>
#include "data/backend/account_endpoints.h"
#include "data/backend/backend_api_client.h"
#include "data/backend/curl_backend_transport.h"
#include "data/backend/curl_browser_address_policy.h"
#include "domain/repositories/url_opener.h"
#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/market/creator_profile_handle.h"
#include "presentation/viewmodels/market/creator_profile_view_model.h"
#include "presentation/views/market/creator_profile_view.h"

#include "shared/json.h"
#include "support/fake_backend_server.h"
#include "support/in_memory_key_store.h"
#include "support/png_grab.h"
#include "support/recording_url_opener.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

// Serves both as the route's pattern and as the key for scripted answers, so the two must be the
// same string. The name in braces is what the handler passes to param.
constexpr const char* kRoute = "/api/users/{handleOrId}";

// Every Qt message while it lives (nothing may be logged about a failed load).
class MessageCapture {
public:
    // Empties the shared list first, because it outlives each capture and would still hold the
    // messages of the one before.
    MessageCapture() {
        messages().clear();
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { messages().push_back(text); });
    }
    // Puts the earlier handler back, so captures must end in the reverse order of their start.
    ~MessageCapture() { qInstallMessageHandler(previous_); }
    // Static because Qt takes a plain function pointer as handler: the lambda can't capture an
    // object and needs a list it can reach without one.
    static std::vector<QString>& messages() {
        static std::vector<QString> m;
        return m;
    }

private:
    QtMessageHandler previous_;
};

// The least a course row needs in these tests. Price, rating and category are added by the tests
// that look at them.
Json course(const std::string& id, const std::string& title) {
    return Json{{"id", id}, {"title", title}};
}

// Holds the display name because an answer without one counts as a failed load; "Ann" gives the id
// "u-Ann".
Json profile(const std::string& name) {
    return Json{{"id", "u-" + name}, {"displayName", name}};
}

// Runs the window against a local fake server through the real client. A test stores a body for a
// handle, sets the handle and opens the window; the fetch then runs on the pool, and the test
// waits for the state it expects. The handle, the design and the backend outlive the window, so a
// test can delete the view and open another one.
class CreatorProfileTest : public ::testing::Test {
public:
    CreatorProfileTest() {
        ::setenv("KELVRA_APPEARANCE", "light", 1);
        // Made after the variable is set, so that the process environment already holds the light
        // appearance at this point.
        design = std::make_unique<DesignEnvironment>();
        // The test's own answers per handle; unknown handles are 404 like the server's.
        backend.addRoute(
            "GET", kRoute,
            [this](const HttpRequest& r, const std::optional<std::string>&) {
                // The handler and the test body both use bodies, so each access takes the mutex.
                std::lock_guard lock(mutex);
                // The parameter arrives decoded: a handle sent as "a%2Fb" is looked up as "a/b".
                const auto found = bodies.find(r.param("handleOrId"));
                if (found == bodies.end()) return Answer::error(404, "User not found");
                // The stored text goes out unchanged with status 200, which lets a test send junk
                // as a successful answer.
                return Answer::raw(200, found->second, "application/json");
            },
            RouteAuth::none);
        client = std::make_shared<BackendAPIClient>(backend.baseUrl(), std::make_shared<InMemoryKeyStore>(),
                                                    std::make_shared<CurlBackendTransport>());
    }
    // The view goes first, taking the model with it, while everything they refer to still exists.
    // The backend is stopped before the pool is waited for, because a fetch whose answer is still
    // held could otherwise keep that wait from ending.
    ~CreatorProfileTest() override {
        delete view;
        backend.stop();
        pool.waitForDone();
    }

    void answer(const std::string& handle, const Json& body) { answerRaw(handle, body.dump()); }
    // Takes any bytes, valid JSON or not. A second call for the same handle replaces the body for
    // later requests.
    void answerRaw(const std::string& handle, std::string body) {
        std::lock_guard lock(mutex);
        bodies[handle] = std::move(body);
    }

    // Builds model and view for the current handle, with the fixture's client unless another is
    // passed. It doesn't remove an earlier view: a test that opens twice has to delete the old one
    // first, or that one is lost and keeps reacting to the handle.
    void open(std::shared_ptr<BackendAPIClient> over = nullptr) {
        model = new CreatorProfileViewModel(CreatorProfileViewModel::Dependencies{
            .handle = handle,
            .fetch = CreatorProfileViewModel::backendFetch(
                std::make_shared<AccountEndpoints>(over ? over : client)),
            .pool = &pool});
        view = new CreatorProfileView(*design, *model, opener, std::make_shared<CurlBrowserAddressPolicy>(),
                                      backend.baseUrl());
        // Makes the view the model's owner, so deleting the view is enough and the model must
        // never be deleted on its own.
        model->setParent(view);
        // The width is relied on further down, where a page with overlong words must still fit
        // into 560.
        view->resize(560, 620);
        view->show();
    }

    // Which state is on screen: "loading", "failed" or "profile".
    std::string state() const {
        // The cast isn't checked at run time, so the view's own layout has to remain a
        // QStackedLayout.
        QWidget* current = static_cast<QStackedLayout*>(view->layout())->currentWidget();
        if (current->objectName() == "creator-profile-loading") return "loading";
        if (current->objectName() == "creator-profile-failed") return "failed";
        // Any page without one of the two names above counts as the profile.
        return "profile";
    }
    // Gives an empty string while there is no name label, so it can be polled before the first
    // profile has been built.
    QString shownName() const {
        auto* label = view->findChild<QLabel*>("creator-profile-name");
        return label ? label->text() : QString();
    }
    // Runs the event loop until the condition holds, for at most ten seconds, and returns false
    // after that. Sleeping instead would keep the window from handling the answer.
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }
    // Shows `body` for a fresh handle and waits for it.
    void showProfile(const Json& body) {
        // Always uses the handle "ann", so a second call in one test needs the old view deleted
        // and the handle cleared first. A failed ASSERT leaves only this helper, and the calling
        // test goes on.
        answer("ann", body);
        handle.set("ann");
        open();
        ASSERT_TRUE(waitFor([&] { return state() == "profile"; }));
    }
    // Finds the widgets by object name and sorts them from top to bottom, which lets tests compare
    // them with the order of the JSON. The y position is relative to the parent, so the order
    // means something only for rows under one parent.
    std::vector<QWidget*> rows(const char* name) const {
        // Lets pending layout work finish; before it, the rows may not have their final positions.
        QCoreApplication::processEvents();
        std::vector<QWidget*> out;
        for (QWidget* w : view->findChildren<QWidget*>(QString::fromLatin1(name))) out.push_back(w);
        std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return out;
    }
    static QString textIn(QWidget* row, const char* name) {
        auto* label = row->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    std::size_t profileRequests() const {
        std::size_t n = 0;
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        for (const auto& r : backend.log()) n += r.path.rfind("/api/users/", 0) == 0 ? 1 : 0;
        return n;
    }

    // Declared first and therefore destroyed last, after the client that talks to it.
    FakeBackendServer backend;
    TaskPool pool;
    std::mutex mutex;
    // JSON text by decoded handle, guarded by mutex. A handle missing here is answered with 404.
    std::map<std::string, std::string> bodies;
    std::shared_ptr<BackendAPIClient> client;
    std::unique_ptr<DesignEnvironment> design;
    // Kept outside the view, so the chosen creator stays set when a window is deleted and opened
    // again.
    CreatorProfileHandle handle;
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    // Owned by the view, and dangling once that is deleted until open sets it again.
    CreatorProfileViewModel* model = nullptr;
    // Owned by the fixture. Null before the first open, and deleting null does nothing, so a test
    // may delete it without asking.
    CreatorProfileView* view = nullptr;
};

// ---- states

TEST_F(CreatorProfileTest, WithoutAHandleItStaysLoadingAndAsksNothing) {
    // An absent handle and an empty one must behave alike.
    for (const std::optional<std::string>& none :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        handle.set(none);
        delete view;
        open();
        // Gives a request sent by mistake the chance to finish, so that it would show up in the
        // count below.
        settle(pool);
        EXPECT_EQ(state(), "loading");
        EXPECT_EQ(view->findChild<QLabel*>("creator-profile-loading-text")->text(), "Loading profile…");
    }
    EXPECT_EQ(profileRequests(), 0u);
}

TEST_F(CreatorProfileTest, EveryFailureShowsTheFailureStateAndLogsNothing) {
    ClosedPort closed;
    struct Row {
        const char* name;
        // Runs before the window opens, so the bad answer is in place when the request comes.
        std::function<void(CreatorProfileTest&)> arrange;
        // True sends the request to a port where nobody listens instead of to the fake backend.
        bool refusedPort;
    };
    // The rows break the load in different places: the connection, the status, the size, the JSON
    // and its content. The first one arranges nothing, because with no body stored the route
    // already answers 404. A scripted answer takes the place of the route's handler for one
    // request, while a stored one goes through the handler.
    const std::vector<Row> table{
        {"unknown creator (404)", [](CreatorProfileTest&) {}, false},
        {"not JSON", [](CreatorProfileTest& t) { t.backend.script("GET", kRoute, Answer::notJson()); },
         false},
        {"no display name",
         [](CreatorProfileTest& t) {
             // Valid JSON with an id is not enough: without a display name the load has failed.
             t.answer("ann", Json{{"id", "u1"}});
         },
         false},
        {"server error",
         [](CreatorProfileTest& t) { t.backend.script("GET", kRoute, Answer::serverErrorPage()); }, false},
        {"10 MB of junk", [](CreatorProfileTest& t) { t.answerRaw("ann", std::string(10u << 20, 'x')); },
         false},
        {"nested past the limit",
         [](CreatorProfileTest& t) {
             // The brackets are balanced and both id and displayName are there, so this is
             // well-formed JSON, only 5000 arrays deep.
             t.answerRaw("ann", "{\"id\":\"u\",\"displayName\":\"Ann\",\"about\":" + std::string(5000, '[') +
                                    std::string(5000, ']') + "}");
         },
         false},
        {"refused connection", [](CreatorProfileTest&) {}, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        {
            // The inner block releases the mutex before arrange runs. Some rows store an answer
            // and lock it again there, which would block for good if it were still held.
            std::lock_guard lock(mutex);
            bodies.clear();
        }
        row.arrange(*this);
        delete view;
        // Set to null so that the fixture's destructor can't delete the same view twice if the
        // test ends before open.
        view = nullptr;
        handle.set(std::nullopt);
        handle.set("ann");
        // Starts after the old view is gone and ends with the row, so the messages belong to this
        // load alone.
        MessageCapture capture;
        if (row.refusedPort)
            open(std::make_shared<BackendAPIClient>(closed.baseUrl(), std::make_shared<InMemoryKeyStore>(),
                                                    std::make_shared<CurlBackendTransport>()));
        else
            open();
        ASSERT_TRUE(waitFor([&] { return state() == "failed"; })) << state();
        EXPECT_EQ(view->findChild<QLabel*>("creator-profile-failure-text")->text(),
                  "Couldn't load this profile.");
        // The search covers the whole view, so no page of it may hold a button, whatever its name.
        EXPECT_FALSE(view->findChild<QAbstractButton*>()) << "no retry";
        // GoogleTest evaluates the streamed part only when the check fails, so front is never
        // called on an empty list.
        EXPECT_TRUE(MessageCapture::messages().empty()) << MessageCapture::messages().front().toStdString();
    }
}

TEST_F(CreatorProfileTest, ASecondCreatorReplacesTheFirstOnlyWhenItArrives) {
    answer("ann", profile("Ann"));
    answer("ben", profile("Ben"));
    handle.set("ann");
    open();
    ASSERT_TRUE(waitFor([&] { return shownName() == "Ann"; }));

    // Ben's answer is held: Ann stays on screen meanwhile.
    backend.script("GET", kRoute, Answer::stalled());
    handle.set("ben");
    // Once the backend holds the request, the load has certainly begun and can't finish. What
    // shows after the events are processed is therefore the waiting state and not a lucky moment
    // before it.
    ASSERT_TRUE(backend.waitForHeld(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(state(), "profile");
    EXPECT_EQ(shownName(), "Ann");
    // Release lets the held request carry on to the route's handler, which then sends Ben's stored
    // body.
    backend.release();
    ASSERT_TRUE(waitFor([&] { return shownName() == "Ben"; }));

    // A failing third creator replaces Ben with the failure state; a fourth goes back through
    // loading to its profile.
    backend.script("GET", kRoute, Answer::stalled());
    // No body is stored for this handle, so the released request ends in a 404.
    handle.set("nobody");
    ASSERT_TRUE(backend.waitForHeld(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(shownName(), "Ben");
    backend.release();
    ASSERT_TRUE(waitFor([&] { return state() == "failed"; }));
    backend.script("GET", kRoute, Answer::stalled());
    handle.set("ann");
    ASSERT_TRUE(backend.waitForHeld(1));
    QCoreApplication::processEvents();
    // After a failure there is no profile left to keep on screen, so loading shows here, unlike in
    // the change from Ann to Ben.
    EXPECT_EQ(state(), "loading");
    backend.release();
    ASSERT_TRUE(waitFor([&] { return shownName() == "Ann"; }));
}

TEST_F(CreatorProfileTest, TheNewestHandleWinsOverASlowerAnswer) {
    answer("ann", profile("Ann"));
    answer("ben", profile("Ben"));
    answer("cy", profile("Cy"));
    handle.set("ann");
    open();
    ASSERT_TRUE(waitFor([&] { return shownName() == "Ann"; }));
    // Ben's answer comes only after Cy's.
    backend.script("GET", kRoute, Answer::stalled());
    // The scripted stall is used up by this request, so the one for Cy right after it is answered
    // at once.
    handle.set("ben");
    ASSERT_TRUE(backend.waitForHeld(1));
    handle.set("cy");
    ASSERT_TRUE(waitFor([&] { return shownName() == "Cy"; }));
    backend.release();
    ASSERT_TRUE(backend.waitForEnd(backend.requestCount() - 1));
    // Ben's late answer must have had its chance to reach the window, or the check below would
    // prove nothing.
    settle(pool);
    EXPECT_EQ(shownName(), "Cy");
    std::vector<std::string> asked;
    for (const auto& r : backend.log()) asked.push_back(r.path);
    // All three were sent, once each: the older answer is ignored on arrival, not prevented by
    // leaving out its request.
    EXPECT_EQ(asked, (std::vector<std::string>{"/api/users/ann", "/api/users/ben", "/api/users/cy"}));
}

TEST_F(CreatorProfileTest, TheSameHandleAgainSendsNothing) {
    answer("ann", profile("Ann"));
    handle.set("ann");
    open();
    ASSERT_TRUE(waitFor([&] { return shownName() == "Ann"; }));
    // Opening the window again, and setting the handle it shows.
    view->hide();
    // Showing the same view again is no new load.
    view->show();
    handle.set("ann");
    settle(pool);
    EXPECT_EQ(profileRequests(), 1u);
    // Clearing the handle keeps the profile and asks nothing; the same creator again asks nothing.
    handle.set(std::nullopt);
    // The model still knows whose profile it shows, so going from Ann to none and back to Ann
    // counts as no change.
    handle.set("ann");
    settle(pool);
    EXPECT_EQ(shownName(), "Ann");
    EXPECT_EQ(profileRequests(), 1u);
}

TEST_F(CreatorProfileTest, AHostileHandleTravelsAsOneSegmentOrNotAtAll) {
    answer("a/../../admin?x=1", profile("Odd"));
    // Contains a slash, parent steps and a question mark, which would change the path and add a
    // query if they were pasted in as they are.
    handle.set("a/../../admin?x=1");
    open();
    ASSERT_TRUE(waitFor([&] { return shownName() == "Odd"; }));
    ASSERT_EQ(profileRequests(), 1u);
    // Each "/" became %2F and "?" became %3F, while dots and "=" stay, so the whole handle is one
    // path segment.
    EXPECT_EQ(backend.log().back().path, "/api/users/a%2F..%2F..%2Fadmin%3Fx=1");
    EXPECT_TRUE(backend.log().back().query.empty());
    // A handle that would name another resource is refused before any request: the failure state.
    for (const char* refused : {"..", "."}) {
        // Encoding can't help with these two: dots are left as they are, and a segment of one or
        // two dots means the current or the parent path in a URL.
        handle.set(std::string(refused));
        ASSERT_TRUE(waitFor([&] { return state() == "failed"; })) << refused;
    }
    // Still the one request from the first handle, so the refusals came before anything was sent.
    EXPECT_EQ(profileRequests(), 1u);
}

// ---- texts

TEST(CreatorProfileTexts, RatingLine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        std::optional<double> average;
        std::optional<std::int64_t> count;
        std::optional<std::string> line;
    };
    // The average is limited to 0 to 5 and shown with one decimal, so 3.96 reads 4.0 and 1e300
    // reads 5.0. Only a count of exactly 1 takes the singular. There is no line at all if either
    // value is missing, the count is not above zero or the average is not a number.
    const std::vector<Row> table{
        {4.24, 1, "★ 4.2 · 1 review"},
        {4.0, 2, "★ 4.0 · 2 reviews"},
        {3.96, 1000000, "★ 4.0 · 1000000 reviews"},
        {4.5, 0, std::nullopt},
        {4.5, -3, std::nullopt},
        {std::nullopt, 3, std::nullopt},
        {4.5, std::nullopt, std::nullopt},
        {nan, 3, std::nullopt},
        {1e300, 2, "★ 5.0 · 2 reviews"},
        {-2.0, 2, "★ 0.0 · 2 reviews"},
    };
    // In the failure message -99 stands for a missing value.
    for (const auto& row : table)
        EXPECT_EQ(CreatorProfileViewModel::ratingLine(row.average, row.count), row.line)
            << row.average.value_or(-99) << " " << row.count.value_or(-99);
}

TEST(CreatorProfileTexts, StarsAvatarAndNames) {
    // Filled and empty stars, which must add up to five for any rating. The two extremes of the
    // 64-bit range have to be limited before the value becomes an int: cut down to 32 bits, the
    // largest would turn into -1 and lose all its stars.
    const std::vector<std::pair<std::int64_t, std::pair<int, int>>> stars{
        {3, {3, 2}},
        {5, {5, 0}},
        {1, {1, 4}},
        {0, {0, 5}},
        {-4, {0, 5}},
        {7, {5, 0}},
        {std::numeric_limits<std::int64_t>::max(), {5, 0}},
        {std::numeric_limits<std::int64_t>::min(), {0, 5}}};
    for (const auto& [rating, split] : stars)
        EXPECT_EQ(CreatorProfileViewModel::stars(rating), split) << rating;

    // The avatar shows the first character as a reader sees it, in upper case. That can be several
    // code points, as with the scientist emoji or an "e" with a combining accent, and upper case
    // can lengthen it: "ß" becomes "SS". An empty name gives an empty letter.
    const std::vector<std::pair<std::string, std::string>> letters{{"ann lee", "A"},
                                                                   {"éva", "É"},
                                                                   {"ßtraße", "SS"},
                                                                   {"🎨 Studio", "🎨"},
                                                                   {"👩‍🔬 Lab", "👩‍🔬"},
                                                                   {"e\u0301mile", "E\u0301"},
                                                                   {"", ""}};
    for (const auto& [name, letter] : letters)
        EXPECT_EQ(CreatorProfileViewModel::avatarLetter(name), letter) << name;

    CreatorProfile::ReviewItem review;
    EXPECT_EQ(CreatorProfileViewModel::reviewerName(review), "Someone");
    review.reviewerName = "Ben";
    EXPECT_EQ(CreatorProfileViewModel::reviewerName(review), "Ben");
}

TEST(CreatorProfileTexts, CourseAddress) {
    struct Row {
        const char* base;
        const char* id;
        std::optional<std::string> address;
    };
    // The id must consist of letters, digits and marks such as "-", "_", "." and "~". Others are
    // refused and not encoded, so even "a%2Fb" gives no address, and neither does an id of only
    // one or two dots. A slash at the end of the base isn't doubled. The base must be https, or
    // http on the local machine.
    const std::vector<Row> table{
        {"https://kelvra.example", "c-123_x.y~z", "https://kelvra.example/market/c-123_x.y~z"},
        {"https://kelvra.example/", "abc", "https://kelvra.example/market/abc"},
        {"http://127.0.0.1:8080", "abc", "http://127.0.0.1:8080/market/abc"},
        {"http://kelvra.example", "abc", std::nullopt},  // plain http only on this computer
        {"https://kelvra.example", "", std::nullopt},
        {"https://kelvra.example", "..", std::nullopt},
        {"https://kelvra.example", ".", std::nullopt},
        {"https://kelvra.example", "../admin", std::nullopt},
        {"https://kelvra.example", "a/b", std::nullopt},
        {"https://kelvra.example", "a?b=1", std::nullopt},
        {"https://kelvra.example", "a#top", std::nullopt},
        {"https://kelvra.example", "a%2Fb", std::nullopt},
        {"https://kelvra.example", "a b", std::nullopt},
        {"https://kelvra.example", "ünï", std::nullopt},
        {"javascript:alert(1)//", "abc", std::nullopt},
    };
    const CurlBrowserAddressPolicy addresses;
    for (const auto& row : table)
        EXPECT_EQ(CreatorProfileViewModel::courseAddress(addresses, row.base, row.id), row.address)
            << row.base << " " << row.id;
}

// ---- content

TEST_F(CreatorProfileTest, HeaderAboutAndRatingLine) {
    Json body = profile("ann lee");
    // The markup must appear literally, since the text comes from the creator.
    body["about"] = "Rivers <b>and</b> rocks.";
    body["avgRating"] = 4.5;
    body["reviewCount"] = 2;
    showProfile(body);
    EXPECT_EQ(view->findChild<QLabel*>("creator-profile-avatar")->text(), "A");
    EXPECT_EQ(shownName(), "ann lee");
    EXPECT_EQ(view->findChild<QLabel*>("creator-profile-rating")->text(), "★ 4.5 · 2 reviews");
    auto* about = view->findChild<QLabel*>("creator-profile-about");
    ASSERT_TRUE(about);
    EXPECT_EQ(about->text(), "Rivers <b>and</b> rocks.");
    // The text alone doesn't show how it is drawn: a QLabel left on automatic detection would
    // return the same string and yet display it as rich text.
    for (QLabel* label : view->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST_F(CreatorProfileTest, EmptyOrAbsentListsLeaveOutTheirSection) {
    struct Row {
        const char* name;
        // Laid over the minimal profile key by key, so each row names only what it adds.
        Json extra;
    };
    const std::vector<Row> table{
        {"absent lists", Json::object()},
        {"empty lists", Json{{"courses", Json::array()}, {"recentReviews", Json::array()}}},
        {"empty about", Json{{"about", ""}, {"courses", Json::array()}}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        delete view;
        view = nullptr;
        handle.set(std::nullopt);
        Json body = profile("Ann");
        for (const auto& [key, value] : row.extra.items()) body[key] = value;
        showProfile(body);
        // Headings are looked for as well as rows, because an empty section must not leave its
        // title behind.
        for (const char* absent :
             {"creator-profile-courses-heading", "creator-profile-reviews-heading", "creator-profile-course",
              "creator-profile-review", "creator-profile-about"})
            EXPECT_FALSE(view->findChild<QWidget*>(absent)) << absent;
        // The rating label stays when there is nothing to rate and carries this sentence instead.
        EXPECT_EQ(view->findChild<QLabel*>("creator-profile-rating")->text(), "No reviews yet");
    }
}

TEST_F(CreatorProfileTest, CourseRows) {
    struct Row {
        const char* name;
        Json item;
        QString price, rating, category;
    };
    // Prices come in cents: 1999 gives "$19.99", 0 gives "Free", and -500 is shown as "$-5.00". A
    // missing price leaves the label out. An average needs a count above zero to appear, and an
    // empty category is treated like a missing one.
    const std::vector<Row> table{
        {"free", Json{{"priceCents", 0}, {"category", "Art"}}, "Free", "<none>", "Art"},
        {"whole dollars", Json{{"priceCents", 1900}}, "$19.00", "<none>", "<none>"},
        {"cents", Json{{"priceCents", 1999}, {"category", ""}}, "$19.99", "<none>", "<none>"},
        {"no price", Json::object(), "<none>", "<none>", "<none>"},
        {"rated", Json{{"avgRating", 4.26}, {"reviewCount", 3}}, "<none>", "★ 4.3 (3)", "<none>"},
        {"no reviews", Json{{"avgRating", 4.25}, {"reviewCount", 0}}, "<none>", "<none>", "<none>"},
        {"average without count", Json{{"avgRating", 4.25}}, "<none>", "<none>", "<none>"},
        {"negative price", Json{{"priceCents", -500}}, "$-5.00", "<none>", "<none>"},
        {"huge price", Json{{"priceCents", 900000000000000LL}}, "$9000000000000.00", "<none>", "<none>"},
    };
    Json courses = Json::array();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The row's name doubles as the course title, so a wrong order shows up as a wrong title.
        Json item = course("c" + std::to_string(i), table[i].name);
        for (const auto& [key, value] : table[i].item.items()) item[key] = value;
        courses.push_back(item);
    }
    Json body = profile("Ann");
    body["courses"] = courses;
    showProfile(body);
    EXPECT_EQ(view->findChild<QLabel*>("creator-profile-courses-heading")->text(),
              QStringLiteral("Courses (%1)").arg(table.size()));
    const auto shown = rows("creator-profile-course");
    // Stops the test before the loop indexes into a shorter list. Rows are built as the page
    // scrolls, so the table has to stay short enough to be built without scrolling.
    ASSERT_EQ(shown.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(shown[i]->findChild<QAbstractButton*>("creator-profile-course-link")->text(),
                  table[i].name);
        EXPECT_EQ(textIn(shown[i], "creator-profile-course-price"), table[i].price);
        EXPECT_EQ(textIn(shown[i], "creator-profile-course-rating"), table[i].rating);
        EXPECT_EQ(textIn(shown[i], "creator-profile-course-category"), table[i].category);
    }
}

TEST_F(CreatorProfileTest, ReviewBoxes) {
    struct Row {
        Json item;
        QString filled, empty, name, course, comment;
    };
    // Filled and empty stars are separate labels, and one with no stars is left out: a rating of 5
    // has no empty label and 0 no filled one. Ratings outside the range are drawn as 0 or 5. The
    // largest value still fits a signed 64-bit integer.
    const std::vector<Row> table{
        {Json{{"rating", 3}, {"reviewerName", "Ben"}, {"comment", "Clear."}, {"courseTitle", "Rocks"}}, "★★★",
         "★★", "Ben", "Rocks", "Clear."},
        {Json{{"rating", 5}}, "★★★★★", "<none>", "Someone", "<none>", "<none>"},
        {Json{{"rating", 9}}, "★★★★★", "<none>", "Someone", "<none>", "<none>"},
        {Json{{"rating", 0}}, "<none>", "★★★★★", "Someone", "<none>", "<none>"},
        {Json{{"rating", -7}}, "<none>", "★★★★★", "Someone", "<none>", "<none>"},
        {Json{{"rating", 9000000000000000000LL}}, "★★★★★", "<none>", "Someone", "<none>", "<none>"},
    };
    Json reviews = Json::array();
    for (std::size_t i = 0; i < table.size(); ++i) {
        Json item{{"id", "r" + std::to_string(i)}};
        for (const auto& [key, value] : table[i].item.items()) item[key] = value;
        reviews.push_back(item);
    }
    Json body = profile("Ann");
    body["recentReviews"] = reviews;
    showProfile(body);
    // The body has no courses, so the reviews must stand without the other section's heading.
    EXPECT_FALSE(view->findChild<QWidget*>("creator-profile-courses-heading"));
    EXPECT_EQ(view->findChild<QLabel*>("creator-profile-reviews-heading")->text(), "Recent reviews");
    const auto shown = rows("creator-profile-review");
    ASSERT_EQ(shown.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(textIn(shown[i], "creator-profile-review-stars"), table[i].filled);
        EXPECT_EQ(textIn(shown[i], "creator-profile-review-empty-stars"), table[i].empty);
        EXPECT_EQ(textIn(shown[i], "creator-profile-review-name"), table[i].name);
        EXPECT_EQ(textIn(shown[i], "creator-profile-review-course"), table[i].course);
        EXPECT_EQ(textIn(shown[i], "creator-profile-review-comment"), table[i].comment);
    }
}

TEST_F(CreatorProfileTest, ACourseTitleOpensItsMarketPageAndAHostileIdNothing) {
    Json body = profile("Ann");
    body["courses"] = Json::array({course("c-42", "Rocks"), course("../admin", "Odd"), course("", "Blank")});
    showProfile(body);
    const auto shown = rows("creator-profile-course");
    ASSERT_EQ(shown.size(), 3u);
    // Courses with an unusable id are still listed and can be clicked; the click just has no
    // effect.
    for (QWidget* row : shown) row->findChild<QAbstractButton*>("creator-profile-course-link")->click();
    // Exactly one address after three clicks. It starts with the fake backend's own base address
    // because open passes that to the view.
    EXPECT_EQ(opener->opened(), std::vector<std::string>{backend.baseUrl() + "/market/c-42"});
}

TEST_F(CreatorProfileTest, LongListsAreBuiltAsTheReaderScrolls) {
    Json body = profile("Ann");
    Json courses = Json::array(), reviews = Json::array();
    for (int i = 0; i < 300; ++i) {
        courses.push_back(course("c" + std::to_string(i), "Course " + std::to_string(i)));
        reviews.push_back(Json{{"id", "r" + std::to_string(i)}, {"rating", 4}});
    }
    body["courses"] = courses;
    body["recentReviews"] = reviews;
    showProfile(body);
    // Read before any scrolling: some of the 300 courses and 300 reviews must still be waiting to
    // be built.
    EXPECT_LT(view->builtRows(), 600u);
    EXPECT_EQ(view->findChild<QLabel*>("creator-profile-courses-heading")->text(), "Courses (300)");
    // Scrolling to the end again and again builds every row, in order, with both headings once.
    auto* bar = view->findChild<QScrollArea*>("creator-profile-scroll")->verticalScrollBar();
    // The limit of 100 rounds lets a view that stops building fail the check below instead of
    // looping forever.
    for (int i = 0; i < 100 && view->builtRows() < 600; ++i) {
        QCoreApplication::processEvents();
        // The maximum grows as rows are added, so it is read afresh each time, after the events
        // that update it.
        bar->setValue(bar->maximum());
    }
    EXPECT_EQ(view->builtRows(), 600u);
    EXPECT_EQ(rows("creator-profile-course").size(), 300u);
    EXPECT_EQ(rows("creator-profile-review").size(), 300u);
    EXPECT_EQ(view->findChildren<QLabel*>("creator-profile-reviews-heading").size(), 1);
    const auto courseRows = rows("creator-profile-course");
    EXPECT_EQ(courseRows.back()->findChild<QAbstractButton*>()->text(), "Course 299");
    // Even the last course, built late, must be placed above the first review.
    EXPECT_LT(courseRows.back()->y(), rows("creator-profile-review").front()->y());
}

TEST_F(CreatorProfileTest, BadAnswersStillShowAProfile) {
    // An empty display name is accepted, while an absent one makes the load fail.
    Json body = profile("");
    // With no space to wrap at, the word could push the page wider than the window.
    body["about"] = std::string(100 * 1024, 'w');  // one 100 KB word
    body["avgRating"] = 1e308;
    body["reviewCount"] = std::numeric_limits<std::int64_t>::max();
    body["courses"] =
        Json::array({Json{{"id", "c1"}, {"title", std::string(10000, 'T')}, {"priceCents", -1}}});
    showProfile(body);
    EXPECT_EQ(view->findChild<QLabel*>("creator-profile-avatar")->text(), "");
    EXPECT_EQ(view->findChild<QLabel*>("creator-profile-rating")->text(),
              QStringLiteral("★ 5.0 · %1 reviews").arg(std::numeric_limits<std::int64_t>::max()));
    // Nothing widens the page past the window.
    QCoreApplication::processEvents();
    auto* scroll = view->findChild<QScrollArea*>("creator-profile-scroll");
    // The inner page may be no wider than the visible part, or the reader would have to scroll
    // sideways.
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    // The size that open gave the window; a large minimum width of the content would have enlarged
    // it.
    EXPECT_LE(view->width(), 560);
}

// ---- pictures

TEST_F(CreatorProfileTest, Pictures) {
    Json body = profile("ann lee");
    body["about"] = "Geologist and river guide. I teach how landscapes form, one layer at a time.";
    body["avgRating"] = 4.6;
    body["reviewCount"] = 2;
    body["courses"] = Json::array({
        Json{{"id", "c1"}, {"title", "Reading rocks"}, {"priceCents", 0}, {"category", "Science"}},
        Json{{"id", "c2"}, {"title", "Rivers and their valleys"}, {"priceCents", 1999}},
        Json{{"id", "c3"},
             {"title", "Glaciers"},
             {"priceCents", 1200},
             {"category", "Geography"},
             {"avgRating", 4.6},
             {"reviewCount", 2}},
    });
    // The second review has neither name nor comment, so the picture also shows a box with its
    // optional parts missing.
    body["recentReviews"] = Json::array({
        Json{{"id", "r1"},
             {"rating", 5},
             {"reviewerName", "Ben"},
             {"courseTitle", "Glaciers"},
             {"comment", "The clearest course on ice I have taken."}},
        Json{{"id", "r2"}, {"rating", 3}, {"courseTitle", "Glaciers"}},
    });
    answer("ann", body);
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        // Set before the window is opened. The design environment outlives the views, so the scale
        // stays until it is set again.
        design->accessibility().setTextScale(scale);
        // Gives each scale its own file name, so the second picture doesn't overwrite the first.
        // Both scales are exact in binary, which makes the comparison with 1.0 reliable.
        const QString suffix = scale == 1.0 ? QString() : QStringLiteral("-scale15");
        delete view;
        view = nullptr;
        handle.set(std::nullopt);
        handle.set("ann");
        open();
        ASSERT_TRUE(waitFor([&] { return state() == "profile"; }));
        QCoreApplication::processEvents();
        // One picture for each of the two appearances, hence two paths.
        EXPECT_EQ(grabInBothAppearances(*design, view, "creator-profile" + suffix).paths.size(), 2u);
    }
    design->accessibility().setTextScale(1.0);
    delete view;
    view = nullptr;
    handle.set(std::nullopt);
    // With no handle set the window stays in its loading state, so that picture needs no held
    // answer.
    open();
    settle(pool);
    EXPECT_EQ(grabInBothAppearances(*design, view, QStringLiteral("creator-profile-loading")).paths.size(),
              2u);
    delete view;
    view = nullptr;
    handle.set("nobody");
    open();
    ASSERT_TRUE(waitFor([&] { return state() == "failed"; }));
    EXPECT_EQ(grabInBothAppearances(*design, view, QStringLiteral("creator-profile-failed")).paths.size(),
              2u);
}

}  // namespace
}  // namespace kelvra::test
